// The scripted runs: the keys a user types, step by step, each of a kind
// whose time from key to screen is reported on its own row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zev::latency {

enum class Kind { Answer, Typed, Enter, Other, Paste };

struct Step {
  std::string bytes;
  Kind kind;
};

enum class Program { Batch, Config };

struct Script {
  std::string name;
  Program program;
  std::vector<Step> steps;
};

Script typical();
Script declined();
Script allEnter();
// A paste into the batch-file name, Enter at its end: the entry keeps what
// it holds, the name is cut to 8 characters, and the next question comes
// only once every pasted key has been taken.
Script paste(std::size_t characters, const std::string& name);

}  // namespace zev::latency
