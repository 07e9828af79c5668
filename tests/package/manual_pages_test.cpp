// The manual pages: groff renders them without a warning, they carry the
// version, and whatever the README's tables list (keys, environment
// variables, exit statuses, files) the matching section of each page names too.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/package/package_support.hpp"

namespace zev::test {
namespace {

const std::string kPages[] = {"zevbatch", "zevconf"};

std::string pagePath(const std::string& program) {
  return std::string(ZEV_BINARY_DIR) + "/man/" + program + ".1";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first-column entries of the README table that follows the line
// `caption`, each with the rest of its row. Where a cell quotes names in
// backticks the names are the entries (`Y`, `N` (either case) gives Y and N);
// otherwise the cell's text is, split at ", " (129, 131, 143).
struct Entry {
  std::string name;
  std::vector<std::string> row;
};

std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 1;
  for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
    std::string cell = line.substr(start, bar - start);
    const auto first = cell.find_first_not_of(' ');
    const auto last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

std::vector<Entry> readmeTable(const std::string& caption) {
  std::istringstream readme(readFile(std::string(ZEV_SOURCE_DIR) + "/README.md"));
  std::string line;
  while (std::getline(readme, line) && line != caption) {
  }
  std::vector<Entry> entries;
  int row = 0;
  while (std::getline(readme, line)) {
    if (line.empty() && row == 0) continue;
    if (line.empty() || line[0] != '|') break;
    if (row++ < 2) continue;  // the heading and the rule below it
    const std::vector<std::string> cells = cellsOf(line);
    if (cells.empty()) continue;
    const std::string& cell = cells[0];
    std::vector<std::string> names;
    for (std::size_t open = cell.find('`'); open != std::string::npos;
         open = cell.find('`', open + 1)) {
      const std::size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      names.push_back(cell.substr(open + 1, close - open - 1));
      open = close;
    }
    if (names.empty()) {
      std::size_t from = 0;
      for (std::size_t comma; (comma = cell.find(", ", from)) != std::string::npos; from = comma + 2)
        names.push_back(cell.substr(from, comma - from));
      names.push_back(cell.substr(from));
    }
    for (const std::string& name : names) entries.push_back({name, cells});
  }
  return entries;
}

// A page as plain text, one blank between words, cut into its sections.
std::map<std::string, std::string> renderedSections(const std::string& program) {
  const Finished rendered = runShell("LC_ALL=C groff -man -Tascii -P-cbou -rHY=0 -rLL=200n " +
                                     shellWord(pagePath(program)));
  EXPECT_EQ(rendered.status, 0) << rendered.output;
  std::map<std::string, std::string> sections;
  std::istringstream lines(rendered.output);
  std::string line, heading = "(header)";
  while (std::getline(lines, line)) {
    const bool isHeading = !line.empty() && std::isupper(static_cast<unsigned char>(line[0])) &&
                           line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ ") == std::string::npos;
    if (isHeading) {
      heading = line;
      continue;
    }
    std::string& text = sections[heading];
    std::istringstream words(line);
    for (std::string word; words >> word;) text += word + ' ';
  }
  return sections;
}

// Whether `text` holds `name` as a whole word: an edge of the name that is a
// letter or digit must not run on into another one.
bool holdsWord(const std::string& text, const std::string& name) {
  const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool startsClean = at == 0 || !isWordChar(name.front()) || !isWordChar(text[at - 1]);
    const std::size_t end = at + name.size();
    const bool endsClean = end == text.size() || !isWordChar(name.back()) || !isWordChar(text[end]);
    if (startsClean && endsClean) return true;
  }
  return false;
}

class ManualPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("groff")) GTEST_SKIP() << "groff is not installed (Debian: groff-base)";
  }
};

TEST_F(ManualPages, RenderWithoutAWarning) {
  for (const std::string& program : kPages) {
    const Finished check = runShell("groff -man -ww -z " + shellWord(pagePath(program)));
    EXPECT_EQ(check.status, 0) << program;
    EXPECT_EQ(check.output, "") << program;
  }
}

TEST_F(ManualPages, CarryTheVersion) {
  for (const std::string& program : kPages) {
    const auto sections = renderedSections(program);
    std::string all;
    for (const auto& [heading, text] : sections) all += text;
    EXPECT_TRUE(holdsWord(all, std::string("zevrak-tools ") + ZEV_VERSION)) << program;
  }
}

TEST_F(ManualPages, NameEverythingTheReadmeLists) {
  const struct {
    const char* caption;
    const char* section;
  } tables[] = {
      {"Keys:", "KEYS"},
      {"Environment variables:", "ENVIRONMENT"},
      {"Exit statuses:", "EXIT STATUS"},
  };
  for (const std::string& program : kPages) {
    const auto sections = renderedSections(program);
    for (const auto& table : tables) {
      const std::vector<Entry> entries = readmeTable(table.caption);
      ASSERT_GE(entries.size(), 2u) << "no table after \"" << table.caption << "\" in the README";
      ASSERT_TRUE(sections.count(table.section)) << program << " has no " << table.section;
      for (const Entry& entry : entries)
        EXPECT_TRUE(holdsWord(sections.at(table.section), entry.name))
            << program << "(1), " << table.section << ": no \"" << entry.name << "\"";
    }
    // A file belongs in the page of the program the README names beside it.
    ASSERT_TRUE(sections.count("FILES")) << program;
    for (const Entry& entry : readmeTable("Files:")) {
      if (entry.row.size() < 2 || entry.row[1] != program) continue;
      EXPECT_TRUE(holdsWord(sections.at("FILES"), entry.name))
          << program << "(1), FILES: no \"" << entry.name << "\"";
    }
  }
}

}  // namespace
}  // namespace zev::test
