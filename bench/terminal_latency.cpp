// Runs zevbatch, zevconf and an ncurses program drawing the same screens on a
// pseudo-terminal (TERM=xterm-256color, 80x25, C.UTF-8) and prints, as p50
// and p90 over many runs and as the ratio to ncurses: the time from fork to
// the first whole screen, from a key to its whole answer on the screen (a
// yes/no answer, a typed character), the CPU time and the peak memory of a
// scripted run; then the time a long paste into the batch-file name takes.
//
//   build-release/terminal_latency [options] [DIR...]
//
// Each DIR holds a zevbatch and a zevconf (default: the folder of this
// benchmark, or ZEV_BENCH_PROGRAMS, DIRs separated by ':'); the ncurses
// peer is ncurses_peer beside this benchmark. Beside it runs floor_peer,
// which sends key for key the bytes our writer sends and does nothing else:
// its figures are what any program pays on this machine to start, wait for
// a key and have its bytes carried (the pty round trip alone is most of a
// key's time), so a ratio to ncurses below the floor's cannot be had here.
// Every program of every DIR and the peers run each script in one shuffled
// order per round, so that a change in the machine's load during the run
// falls on all of them alike.
//
// The screens are recorded first by running the dialogues in this process
// on a scripted device; the peer gets them as a file of frames. A key's time
// ends when the bytes read from the terminal, fed to a small terminal model,
// show exactly the recorded screen and cursor: the clock is read as read()
// returns, and the model's work comes after it. The benchmark waits in
// poll(), never spins, pins nothing, and sends a key only after the screen
// before it is whole and the terminal has been quiet for a moment, as a
// person types. The programs are forked by pty_spawner, a small process of
// its own, since a child's ru_maxrss starts at its forker's size.
//
// The parts, in bench/latency/: the screens expected and the model read
// (screens), the scripts, their recording (recording), the spawner's end
// (spawner), one run on a pseudo-terminal (pty_run) and the figures
// (figures); here the command line and the rounds.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/latency/figures.hpp"
#include "bench/latency/pty_run.hpp"
#include "bench/latency/recording.hpp"
#include "bench/latency/scripts.hpp"
#include "bench/latency/spawner.hpp"

namespace {

using namespace zev::latency;

void usage() {
  std::fprintf(stderr,
               "usage: terminal_latency [--samples N] [--warmup N] [--paste-samples N] [--no-paste]\n"
               "                        [--gap MS] [--paste-timeout S] [--seed N] [--peer PATH]\n"
               "                        [--maps] [--verbose]\n"
               "                        [DIR...]\n"
               "Each DIR holds zevbatch and zevconf (default: ZEV_BENCH_PROGRAMS, DIRs separated\n"
               "by ':', or this benchmark's own folder).\n");
}

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The command line; nothing where it is not understood.
struct CommandLine {
  Options options;
  std::string peer;
  std::vector<std::string> dirs;
};

// The number after option `i`, 0 to 1,000,000; -1 where there is none.
long numberAfter(int& i, int argc, char** argv) {
  if (i + 1 >= argc) return -1;
  char* end = nullptr;
  const long v = std::strtol(argv[++i], &end, 10);
  return *end != '\0' || v < 0 || v > 1000000 ? -1 : v;
}

// An option with a number; false where the number does not fit it.
bool numberOption(const std::string& a, long n, Options& options) {
  const int v = static_cast<int>(n);
  if (a == "--samples" && v > 0) options.samples = v;
  else if (a == "--warmup") options.warmup = v;
  else if (a == "--paste-samples") options.pasteSamples = v;
  else if (a == "--gap" && v > 0) options.gapMs = v;
  else if (a == "--paste-timeout" && v > 0) options.pasteTimeoutS = v;
  else if (a == "--seed") { options.seed = static_cast<unsigned>(v); options.seedGiven = true; }
  else return false;
  return true;
}

bool flagOption(const std::string& a, Options& options) {
  if (a == "--no-paste") options.paste = false;
  else if (a == "--verbose") options.verbose = true;
  else if (a == "--maps") options.maps = true;
  else return false;
  return true;
}

std::optional<CommandLine> parse(int argc, char** argv) {
  constexpr std::string_view kNumbered[] = {"--samples", "--warmup", "--paste-samples",
                                            "--gap", "--paste-timeout", "--seed"};
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (flagOption(a, line.options)) continue;
    if (std::find(std::begin(kNumbered), std::end(kNumbered), a) != std::end(kNumbered)) {
      const long n = numberAfter(i, argc, argv);
      if (n < 0 || !numberOption(a, n, line.options)) return std::nullopt;
    } else if (a == "--peer" && i + 1 < argc) {
      line.peer = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      // Each run starts in a fresh folder of its own, so a relative DIR
      // is taken from where the benchmark was started.
      line.dirs.push_back(std::filesystem::absolute(a).string());
    } else {
      return std::nullopt;
    }
  }
  return line;
}

// The folders of the programs when none is named: ZEV_BENCH_PROGRAMS, or
// the benchmark's own.
std::vector<std::string> defaultDirs(const std::filesystem::path& self) {
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("ZEV_BENCH_PROGRAMS"); env != nullptr && *env != '\0') {
    const std::string list = env;
    for (std::size_t from = 0; from <= list.size();) {
      const std::size_t to = std::min(list.find(':', from), list.size());
      if (to > from) dirs.push_back(std::filesystem::absolute(list.substr(from, to - from)).string());
      from = to + 1;
    }
  } else {
    dirs.push_back(self.string());
  }
  return dirs;
}

// The peers first, then a variant for each folder; nothing where one is
// missing, said on stderr.
std::optional<std::vector<Variant>> variantsOf(const CommandLine& line,
                                               const std::filesystem::path& self) {
  if (!isExecutable(line.peer)) {
    std::fprintf(stderr, "terminal_latency: no ncurses peer at %s\n", line.peer.c_str());
    return std::nullopt;
  }
  std::vector<Variant> variants{{"ncurses", "", "", line.peer}};
  // The floor goes beside the peer where it was built; without it the
  // figures are the same, only the floor row is missing.
  if (const std::string floor = (self / "floor_peer").string(); isExecutable(floor))
    variants.push_back({"floor", "", "", floor, true});
  for (std::size_t i = 0; i < line.dirs.size(); ++i) {
    Variant v{std::string(1, static_cast<char>('A' + i)), line.dirs[i] + "/zevbatch",
              line.dirs[i] + "/zevconf", ""};
    if (!isExecutable(v.batch) || !isExecutable(v.config)) {
      std::fprintf(stderr, "terminal_latency: no zevbatch and zevconf in %s\n", line.dirs[i].c_str());
      return std::nullopt;
    }
    variants.push_back(v);
  }
  return variants;
}

// A folder of its own, removed on every way out, the runs' folders and the
// frame files with it.
class TempFolder {
 public:
  bool make() {
    std::error_code noTemp;
    std::string folderTemplate =
        (std::filesystem::temp_directory_path(noTemp) / "zev-terminal-latency-XXXXXX").string();
    if (noTemp) folderTemplate = "/tmp/zev-terminal-latency-XXXXXX";
    if (::mkdtemp(folderTemplate.data()) == nullptr) return false;
    path_ = folderTemplate;
    return true;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every script recorded into the folder, numbered from `index` on; the
// recordings point at the scripts.
std::optional<std::vector<Recorded>> recordAll(const std::vector<Script>& scripts,
                                               const std::string& folder, int& index) {
  std::vector<Recorded> recorded;
  for (const Script& s : scripts) {
    auto r = record(s, folder, index++);
    if (!r) return std::nullopt;
    recorded.push_back(std::move(*r));
  }
  return recorded;
}

// The runs, round by round; every program of every folder and the peers run
// each script in one shuffled order per round, so that a change in the
// machine's load during the run falls on all of them alike.
class Rounds {
 public:
  Rounds(Spawner& spawner, const std::vector<Variant>& variants, const std::string& folder,
         const Options& options)
      : spawner_(spawner), variants_(variants), folder_(folder), options_(options),
        random_(options.seed) {}

  // [script][variant]
  std::vector<std::vector<Samples>> run(const std::vector<Recorded>& recs, int rounds, int warmup) {
    std::vector<std::vector<Samples>> all(recs.size(), std::vector<Samples>(variants_.size()));
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t s = 0; s < recs.size(); ++s)
      for (std::size_t v = 0; v < variants_.size(); ++v) order.emplace_back(s, v);
    for (int round = 0; round < warmup + rounds; ++round) {
      std::shuffle(order.begin(), order.end(), random_);
      for (const auto& [s, v] : order) {
        PtyRun one(spawner_, variants_[v], recs[s], folder_, options_);
        const RunResult r = one.go();
        if (options_.verbose && !r.ok)
          std::fprintf(stderr, "%s, %s: %s\n", variants_[v].label.c_str(),
                       recs[s].script->name.c_str(), r.error.c_str());
        if (round >= warmup) collect(all[s][v], r);
        failed_ = failed_ || !r.ok;
      }
    }
    return all;
  }

  bool failed() const { return failed_; }

 private:
  Spawner& spawner_;
  const std::vector<Variant>& variants_;
  const std::string& folder_;
  const Options& options_;
  std::mt19937 random_;
  bool failed_ = false;
};

void printHeading(const std::vector<Variant>& variants, const Options& options) {
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("terminal_latency: %ld cores online, load %.2f; TERM=xterm-256color 80x25 C.UTF-8; "
              "%d samples after %d warm-up rounds, %d ms between keys, seed %u\n",
              ::sysconf(_SC_NPROCESSORS_ONLN), load[0], options.samples, options.warmup,
              options.gapMs, options.seed);
  for (const Variant& v : variants)
    std::printf("  %-8s %s\n", v.label.c_str(), v.peer.empty() ? (v.batch + ", " + v.config).c_str() : v.peer.c_str());
  std::fflush(stdout);
}

// The scripted runs, each and all together: every key of the three runs;
// the CPU time of the three runs of one round added up; start and memory
// over all runs.
void printScripted(const std::vector<Variant>& variants, const std::vector<Recorded>& recorded,
                   const std::vector<std::vector<Samples>>& results, const Options& options) {
  const std::vector<Row> rows{
      {"start to first frame", &Samples::start, 1e-3, "ms"},
      {"key to screen, yes/no", &Samples::answer, 1e-3, "ms"},
      {"key to screen, typed", &Samples::typed, 1e-3, "ms"},
      {"key to screen, Enter", &Samples::enter, 1e-3, "ms"},
      {"CPU of the run", &Samples::cpu, 1e-3, "ms"},
      {"peak memory", &Samples::rss, 1.0 / 1024, "MiB"},
  };
  std::vector<Samples> pooled(variants.size());
  for (std::size_t s = 0; s < recorded.size(); ++s) {
    std::printf("\n%s (%zu keys)\n", recorded[s].script->name.c_str(), recorded[s].script->steps.size());
    printTable(variants, results[s], rows);
    for (std::size_t v = 0; v < variants.size(); ++v) pool(pooled[v], results[s][v], s == 0);
  }
  if (options.maps)
    for (std::size_t s = 0; s < recorded.size(); ++s)
      for (std::size_t v = 0; v < variants.size(); ++v)
        if (!results[s][v].maps.empty())
          std::printf("\n%s, %s\n%s", variants[v].label.c_str(), recorded[s].script->name.c_str(),
                      results[s][v].maps.c_str());
  std::printf("\nall three runs together (CPU: the three runs of a round added up)\n");
  printTable(variants, pooled, rows);
  std::fflush(stdout);
}

void printPastes(const std::vector<Variant>& variants, const std::vector<Recorded>& recorded,
                 const std::vector<std::vector<Samples>>& pasted, const Options& options) {
  for (std::size_t s = 0; s < recorded.size(); ++s) {
    std::printf("\n%s, %d samples: from the first pasted byte to the next question\n",
                recorded[s].script->name.c_str(), options.pasteSamples);
    printTable(variants, pasted[s],
               {{"paste to screen", &Samples::paste, 1e-6, "s"},
                {"CPU of the run", &Samples::cpu, 1e-6, "s"},
                {"peak memory", &Samples::rss, 1.0 / 1024, "MiB"}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::optional<CommandLine> line = parse(argc, argv);
  if (!line) {
    usage();
    return 2;
  }
  Options& options = line->options;
  const std::filesystem::path self = std::filesystem::absolute(argv[0]).parent_path();
  if (line->dirs.empty()) line->dirs = defaultDirs(self);
  if (line->peer.empty()) line->peer = (self / "ncurses_peer").string();
  // Started first, while this process is small, though the spawner's own
  // size counts in no figure.
  Spawner spawner;
  if (!isExecutable((self / "pty_spawner").string()) || !spawner.start((self / "pty_spawner").string())) {
    std::fprintf(stderr, "terminal_latency: cannot start %s\n", (self / "pty_spawner").c_str());
    return 2;
  }
  const std::optional<std::vector<Variant>> variants = variantsOf(*line, self);
  if (!variants) return 2;
  if (!options.seedGiven) options.seed = std::random_device{}();

  TempFolder folder;
  if (!folder.make()) {
    std::perror("terminal_latency: mkdtemp");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<Script> pastes;
  if (options.paste && options.pasteSamples > 0) {
    pastes.push_back(paste(100000, "paste of 100,000 characters into the batch-file name"));
    pastes.push_back(paste(2000000, "paste of 2 MB into the batch-file name"));
  }
  // Kept while the recordings point at them.
  const std::vector<Script> scripts{typical(), declined(), allEnter()};
  int index = 0;
  const auto recorded = recordAll(scripts, folder.path(), index);
  if (!recorded) return 1;
  const auto pasteRecorded = recordAll(pastes, folder.path(), index);
  if (!pasteRecorded) return 1;

  printHeading(*variants, options);
  Rounds rounds(spawner, *variants, folder.path(), options);
  printScripted(*variants, *recorded, rounds.run(*recorded, options.samples, options.warmup),
                options);
  if (!pasteRecorded->empty())
    printPastes(*variants, *pasteRecorded, rounds.run(*pasteRecorded, options.pasteSamples, 0),
                options);
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("\nload at the end %.2f\n", load[0]);
  return rounds.failed() ? 1 : 0;
}
