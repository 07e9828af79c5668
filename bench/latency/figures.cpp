/*
 * Turns the results of single runs into the figures of the printed table. collect gathers runs
 * into a Samples, pool merges one Samples into another, and printTable reduces them to p50 and p90
 * through percentile. The samples stay raw until printing, so a percentile is taken over the
 * merged values and is not an average of percentiles.
 */
#include "bench/latency/figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zev::latency {

// Nearest rank on a sorted copy, without interpolation: for five values p50 gives ceil(2.5) = 3,
// so index 2, and p90 gives ceil(4.5) = 5, so index 4. An empty list gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// A failed run adds only to the failure count. Its cpu list then stays shorter, which is how pool
// notices that the rounds no longer match.
void collect(Samples& s, const RunResult& r) {
  if (!r.ok) {
    if (s.failures++ == 0) s.firstError = r.error;
    return;
  }
  if (s.maps.empty()) s.maps = r.maps;
  s.start.push_back(r.startUs);
  s.answer.insert(s.answer.end(), r.answerUs.begin(), r.answerUs.end());
  s.typed.insert(s.typed.end(), r.typedUs.begin(), r.typedUs.end());
  s.enter.insert(s.enter.end(), r.enterUs.begin(), r.enterUs.end());
  s.cpu.push_back(r.cpuUs);
  s.rss.push_back(r.maxRssKiB);
  s.paste.push_back(r.pasteUs);
}

void pool(Samples& to, const Samples& from, bool first) {
  for (auto field : {&Samples::start, &Samples::answer, &Samples::typed, &Samples::enter, &Samples::rss})
    (to.*field).insert((to.*field).end(), (from.*field).begin(), (from.*field).end());
  // Rounds are paired by index: {10, 12} and {3, 4} give {13, 16}.
  if (first) to.cpu = from.cpu;
  else if (to.cpu.size() == from.cpu.size())
    for (std::size_t i = 0; i < to.cpu.size(); ++i) to.cpu[i] += from.cpu[i];
  else to.cpu.clear();  // a failed run leaves no comparable round
  to.failures += from.failures;
  if (to.firstError.empty()) to.firstError = from.firstError;
}

void printTable(const std::vector<Variant>& variants, const std::vector<Samples>& samples,
                const std::vector<Row>& rows) {
  std::printf("  %-24s", "");
  for (std::size_t i = 0; i < variants.size(); ++i)
    std::printf(" | %9s p50 %9s%s", variants[i].label.c_str(), "p90", i > 0 ? "   /peer" : "");
  std::printf("\n");
  for (const Row& row : rows) {
    bool any = false;
    for (const Samples& s : samples) any = any || !(s.*row.field).empty();
    if (!any) continue;
    std::printf("  %-24s", row.name);
    // Entry 0 is the peer the others are divided by; a peer median of 0 prints as 0.00x.
    const double peer50 = percentile(samples[0].*row.field, 50);
    for (std::size_t i = 0; i < variants.size(); ++i) {
      const auto& v = samples[i].*row.field;
      const double p50 = percentile(v, 50);
      std::printf(" | %9.3f %-3s %9.3f", p50 * row.scale, row.unit, percentile(v, 90) * row.scale);
      if (i > 0) std::printf(" %6.2fx", peer50 > 0 ? p50 / peer50 : 0.0);
    }
    std::printf("\n");
  }
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (samples[i].failures > 0)
      std::printf("  %s: %d failed runs, the first: %s\n", variants[i].label.c_str(),
                  samples[i].failures, samples[i].firstError.c_str());
}

}  // namespace zev::latency
