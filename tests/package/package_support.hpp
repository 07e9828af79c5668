// What the install and package tests share: running a command line and
// reading what it printed, the file list of a folder, and the declined run
// of an installed zevbatch in a real terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/wait.h>

#include "tests/support/tmux.hpp"

namespace zev::test {

// A word for /bin/sh, whatever it holds (blanks, quotes).
inline std::string shellWord(std::string_view text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

struct Finished {
  int status = -1;
  std::string output;  // standard output and standard error, as they came
};

// Runs `commandLine` with /bin/sh, input from /dev/null.
inline Finished runShell(const std::string& commandLine) {
  Finished finished;
  FILE* pipe = ::popen(("exec </dev/null 2>&1; " + commandLine).c_str(), "r");
  if (pipe == nullptr) return finished;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) finished.output.append(buffer, n);
  const int status = ::pclose(pipe);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

inline bool haveProgram(const std::string& name) {
  return runShell("command -v " + shellWord(name)).status == 0;
}

// Every file and folder below `root`, as paths relative to it; folders end in '/'.
inline std::set<std::string> treeOf(const std::filesystem::path& root) {
  std::set<std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory() && !entry.is_symlink()) name += '/';
    tree.insert(name);
  }
  return tree;
}

// Starts `program` from a shell in tmux, in `directory`, and answers N at the
// first question: the thank-you line, exit status 0, the terminal's modes as
// before.
inline void expectDeclinedRun(const std::string& program, const std::string& directory) {
  ShellSession shell(80, 25, directory);
  ASSERT_TRUE(shell.started());
  shell.run(shellWord(program));
  TmuxSession& tmux = shell.tmux();
  ASSERT_TRUE(tmux.waitForText("Press a key to continue..."));
  tmux.type("x");
  ASSERT_TRUE(tmux.waitForText("ZEV has several main objectives :"));
  tmux.type(" ");
  ASSERT_TRUE(tmux.waitForText("Do you want to create a batch-file ? <Y,N>"));
  tmux.type("n");
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  EXPECT_TRUE(tmux.waitForText("Thank you for using Zevrak Batch-File Creator !"));
}

}  // namespace zev::test
