// Speed and memory of the DOS file layer next to the Unix tools doing the
// same work on the same files:
//   reading a large DOS text file line by line    vs  wc -l
//   an existence search with no match among many   vs  find -maxdepth 1 -iname
// and the peak memory of reading a 1 KiB file and the large one.
//
// Usage: dos_files_bench [MiB of text, default 1024] [files, default 100000] [runs, default 5]
// The files go to a fresh folder under $TMPDIR (or /tmp), removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_files.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a command with its output thrown away and returns its wall time.
double timeCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double elapsed = secondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}

long peakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Lets the next peak start from what the process holds now (Linux 4.0+).
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

void writeTextFile(const std::string& path, std::size_t bytes) {
  // 78 characters and CR LF: 80 bytes a line, like a DOS listing.
  std::string block;
  for (int i = 0; block.size() < (1u << 20); ++i) {
    std::string line = "LINE " + std::to_string(i) + " ";
    line.resize(78, static_cast<char>('A' + i % 26));
    block += line + "\r\n";
  }
  block.resize(1u << 20);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::size_t written = 0;
  while (written < bytes) {
    const std::size_t chunk = std::min(block.size(), bytes - written);
    std::fwrite(block.data(), 1, chunk, out);
    written += chunk;
  }
  std::fclose(out);
}

std::size_t readAllLines(const zev::dos::FileSystem& fs, const std::string& name) {
  zev::dos::TextReader reader;
  if (reader.open(fs, name) != zev::dos::DosError::kOk) {
    std::fprintf(stderr, "cannot open %s\n", name.c_str());
    std::exit(1);
  }
  std::size_t lines = 0;
  std::string line;
  for (;;) {
    bool atEnd = false;
    if (reader.endOfFile(atEnd) != zev::dos::DosError::kOk || atEnd) break;
    if (reader.readLine(line) != zev::dos::DosError::kOk) break;
    ++lines;
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const std::size_t fileCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/dos-files-bench-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const zev::dos::FileSystem fs(folder, [](const std::string&) { return std::nullopt; });

  // --- reading -------------------------------------------------------------
  const std::string big = folder + "/big.txt";
  writeTextFile(big, mebibytes << 20);
  writeTextFile(folder + "/small.txt", 1024);
  std::size_t lines = readAllLines(fs, "BIG.TXT");  // warms the cache
  timeCommand({"wc", "-l", big});
  std::vector<double> readTimes;
  std::vector<double> wcTimes;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    lines = readAllLines(fs, "BIG.TXT");
    readTimes.push_back(secondsSince(start));
    wcTimes.push_back(timeCommand({"wc", "-l", big}));
  }

  // --- memory --------------------------------------------------------------
  const long before = peakKilobytes();
  const bool peakReset = resetPeak();
  readAllLines(fs, "SMALL.TXT");
  const long smallPeak = peakKilobytes();
  resetPeak();
  readAllLines(fs, "BIG.TXT");
  const long bigPeak = peakKilobytes();

  // --- search --------------------------------------------------------------
  const std::string many = folder + "/many";
  stdfs::create_directory(many);
  for (std::size_t i = 0; i < fileCount; ++i) {
    const std::string name = many + "/file" + std::to_string(i) + ".txt";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
  }
  bool found = fs.findFile("MANY\\*.EXE");
  const std::vector<std::string> findCommand = {"find", many, "-maxdepth", "1", "-iname", "*.exe", "-print", "-quit"};
  timeCommand(findCommand);
  std::vector<double> searchTimes;
  std::vector<double> findTimes;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    found = fs.findFile("MANY\\*.EXE") || found;
    searchTimes.push_back(secondsSince(start));
    findTimes.push_back(timeCommand(findCommand));
  }

  const double read = median(readTimes);
  const double wc = median(wcTimes);
  const double search = median(searchTimes);
  const double find = median(findTimes);
  std::printf("text file        %zu MiB, %zu lines, median of %d warm runs\n", mebibytes, lines, runs);
  std::printf("  TextReader     %.3f s  (%.0f MiB/s)\n", read, static_cast<double>(mebibytes) / read);
  std::printf("  wc -l          %.3f s\n", wc);
  std::printf("  ratio          %.2f  (goal <= 1.5)\n", read / wc);
  std::printf("search           *.EXE among %zu files, no match (%s)\n", fileCount, found ? "FOUND?" : "none found");
  std::printf("  findFile       %.4f s\n", search);
  std::printf("  find -iname    %.4f s\n", find);
  std::printf("  ratio          %.2f  (goal <= 1.5)\n", search / find);
  std::printf("peak memory      (VmHWM%s; %ld KiB before)\n", peakReset ? ", reset before each read" : ", not resettable", before);
  std::printf("  1 KiB file     %ld KiB\n", smallPeak);
  std::printf("  %zu MiB file  %ld KiB\n", mebibytes, bigPeak);

  std::error_code ignored;
  stdfs::remove_all(folder, ignored);
  return 0;
}
