// The figures: p50 and p90 of each measure, by program, with the ratio to
// the ncurses peer, printed as a table.
#pragma once

#include <string>
#include <vector>

#include "bench/latency/pty_run.hpp"

namespace zev::latency {

double percentile(std::vector<double> v, double p);

struct Samples {
  std::vector<double> start, answer, typed, enter, cpu, rss, paste;
  int failures = 0;
  std::string firstError;
  std::string maps;  // of the first run that had them
};

void collect(Samples& s, const RunResult& r);
// Adds the samples of one script to those of all: every key, start and
// memory; the CPU time of a round's runs added up, round for round.
void pool(Samples& to, const Samples& from, bool first);

struct Row {
  const char* name;
  std::vector<double> Samples::*field;
  double scale;  // to the printed unit
  const char* unit;
};

void printTable(const std::vector<Variant>& variants, const std::vector<Samples>& samples,
                const std::vector<Row>& rows);

}  // namespace zev::latency
