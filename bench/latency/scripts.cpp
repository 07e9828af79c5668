/*
 * Builds the key sequences as lists of steps, one key to a step except for the paste. The keys
 * answer the dialogue's questions purely by their order, so a question added or removed there
 * shifts every answer after it.
 */
#include "bench/latency/scripts.hpp"

#include <string_view>
#include <utility>

namespace zev::latency {

namespace {

// One step for each character means a screen is recorded for each key, not just for the word.
void add(std::vector<Step>& steps, std::string_view keys, Kind kind) {
  for (const char c : keys) steps.push_back(Step{std::string(1, c), kind});
}

// The typical run up to the batch-file name: a hack scan to disk with archives
// of c:, the empty-report and archive-bit options.
std::vector<Step> typicalUpToName() {
  std::vector<Step> s;
  add(s, "x ", Kind::Other);
  add(s, "yyny", Kind::Answer);
  add(s, "c:", Kind::Typed);
  add(s, "\r", Kind::Enter);
  add(s, "n", Kind::Answer);
  add(s, "x", Kind::Other);
  add(s, "nnny", Kind::Answer);
  add(s, " ", Kind::Other);
  add(s, "ynnny", Kind::Answer);
  return s;
}

}  // namespace

Script typical() {
  Script s{"typical zevbatch run", Program::Batch, typicalUpToName()};
  add(s.steps, "night", Kind::Typed);
  add(s.steps, "\r", Kind::Enter);
  add(s.steps, " ", Kind::Other);
  add(s.steps, "n", Kind::Answer);
  return s;
}

Script declined() {
  Script s{"zevbatch declined at the first question", Program::Batch, {}};
  add(s.steps, "x ", Kind::Other);
  add(s.steps, "n", Kind::Answer);
  return s;
}

Script allEnter() {
  Script s{"zevconf, Enter everywhere, empty folder", Program::Config, {}};
  add(s.steps, "y", Kind::Answer);
  add(s.steps, "\r\r\r\r\r\r", Kind::Enter);
  add(s.steps, "yy", Kind::Answer);
  add(s.steps, "\r\r\r", Kind::Enter);
  add(s.steps, "n", Kind::Answer);
  return s;
}

Script paste(std::size_t characters, const std::string& name) {
  Script s{name, Program::Batch, typicalUpToName()};
  std::string text;
  text.reserve(characters + 1);
  // The letters run from a to z and start again, so 28 characters end in "ab". With the Enter they
  // form a single step, and only the screen after its last byte is kept.
  for (std::size_t i = 0; i < characters; ++i) text.push_back(static_cast<char>('a' + i % 26));
  text.push_back('\r');
  s.steps.push_back(Step{std::move(text), Kind::Paste});
  add(s.steps, " ", Kind::Other);
  add(s.steps, "n", Kind::Answer);
  return s;
}

}  // namespace zev::latency
