// Speed and memory of the DOS file layer next to the Unix tools doing the
// same work on the same files:
//   reading a large DOS text file line by line    vs  wc -l
//   loading a PATHS.ZEV of the same size           vs  wc -l
//     (80-byte lines, 17-byte lines, 1 MiB lines, carriage returns only)
//   an existence search with no match among many   vs  find -maxdepth 1 -iname
//   a new batch file in a large folder (its probe,
//   create, line and close)                        vs  one find -quit over it
// and the peak memory of reading a 1 KiB file and the large one.
//
// Usage: dos_files_bench [MiB of text, default 1024] [files, default 100000] [runs, default 5]
//                        [folder entries for the new batch file, default 200000]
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

#include "config/configurator.hpp"
#include "kit/kit.hpp"
#include "platform/console_device.hpp"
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

// A console nobody types at: loading the settings shows nothing and reads no key.
class SilentDevice : public zev::ConsoleDevice {
 public:
  void present(const zev::Screen&) override {}
  zev::Key waitForKey() override { return zev::Key::ctrlBreak(); }
  zev::Key readKey() override { return zev::Key::ctrlBreak(); }
  void dropTypeAhead() override {}
};

// A PATHS.ZEV as large as asked for: the six tools' lines in either case,
// and lines of other keys between them, about 80 bytes a line.
void writePathsFile(const std::string& path, std::size_t bytes) {
  static const char* const kKeys[] = {"ARJ", "zip", "Lha", "FPR", "tba", "NSC", "XYZ", "rem", "   "};
  std::string block;
  for (int i = 0; block.size() < (1u << 20); ++i) {
    std::string line = std::string(kKeys[i % 9]) + "=c:\\tools\\dir" + std::to_string(i) + "\\";
    line.resize(78, static_cast<char>('a' + i % 26));
    block += line + "\r\n";
  }
  block.resize(1u << 20);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  for (std::size_t written = 0; written < bytes; written += block.size())
    std::fwrite(block.data(), 1, std::min(block.size(), bytes - written), out);
  std::fclose(out);
}

double timeSettingsLoad(const zev::dos::FileSystem& fs, bool holdsTools = true) {
  SilentDevice device;
  zev::kit::Kit kit(device, zev::config::kConfigKit);
  zev::config::Configurator conf(kit, fs);
  const auto start = Clock::now();
  const int status = zev::kit::runDialogue(kit, [&] { conf.loadSettings(); });
  const double elapsed = secondsSince(start);
  if (status != 0 || conf.pathsFileFound != holdsTools) {
    std::fprintf(stderr, "PATHS.ZEV did not load (status %d)\n", status);
    std::exit(1);
  }
  return elapsed;
}

// The probe, the create it leads to, one line and the close, as zevbatch
// writes a new batch file; the file is removed again for the next run.
double timeNewBatchFile(const zev::dos::FileSystem& fs, const std::string& folder) {
  const auto start = Clock::now();
  zev::dos::FoundFile probe;
  zev::dos::AppendFile file;
  const bool found = fs.findFile("HUGE\\NEW.BAT", probe);
  if (found || file.create(probe) != zev::dos::DosError::kOk ||
      file.writeLine("ZEV D C: A W B ") != zev::dos::DosError::kOk || file.close() != zev::dos::DosError::kOk) {
    std::fprintf(stderr, "cannot create HUGE\\NEW.BAT\n");
    std::exit(1);
  }
  const double elapsed = secondsSince(start);
  unlink((folder + "/NEW.BAT").c_str());
  return elapsed;
}

void makeEmptyFiles(const std::string& folder, std::size_t count) {
  stdfs::create_directory(folder);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = folder + "/file" + std::to_string(i) + ".txt";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const std::size_t fileCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::size_t hugeCount = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 200000;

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

  stdfs::remove(big);

  // --- settings load -------------------------------------------------------
  const std::string settingsFolder = folder + "/settings";
  stdfs::create_directory(settingsFolder);
  const std::string paths = settingsFolder + "/paths.zev";
  writePathsFile(paths, mebibytes << 20);
  const zev::dos::FileSystem settingsFs(settingsFolder, [](const std::string&) { return std::nullopt; });
  timeSettingsLoad(settingsFs);  // warms the cache
  std::vector<double> loadTimes;
  std::vector<double> loadWcTimes;
  for (int i = 0; i < runs; ++i) {
    loadTimes.push_back(timeSettingsLoad(settingsFs));
    loadWcTimes.push_back(timeCommand({"wc", "-l", paths}));
  }
  // The same size in hostile shapes: the shortest lines a settings file
  // holds in practice (17 bytes each: the cost per line rather than per
  // byte), lines of 1 MiB (cut at 255, the rest passed over), and nothing
  // but carriage returns (a line per byte).
  struct Shape {
    const char* label;
    std::string block;  // repeated up to the size
    bool holdsTools;
  };
  std::vector<Shape> shapes;
  {
    std::string shortLines;
    static const char* const kShort[] = {"ARJ=C:\\AR\\A.EXE", "zip=C:\\PK\\P.EXE", "XYZ=C:\\XY\\X.EXE"};
    for (int i = 0; shortLines.size() + 17 <= (1u << 20); ++i) shortLines += std::string(kShort[i % 3]) + "\r\n";
    shapes.push_back({"17-byte lines ", shortLines, true});
    std::string longLine = "ARJ=" + std::string((1u << 20) - 6, 'x') + "\r\n";
    shapes.push_back({"1 MiB lines   ", longLine, true});
    shapes.push_back({"only CRs      ", std::string(1u << 20, '\r'), false});
  }
  std::vector<double> shapeTimes;
  std::vector<double> shapeWcTimes;
  long loadPeak = 0;
  for (const Shape& shape : shapes) {
    std::FILE* out = std::fopen(paths.c_str(), "wb");
    for (std::size_t written = 0; written < (mebibytes << 20); written += shape.block.size())
      std::fwrite(shape.block.data(), 1, std::min(shape.block.size(), (mebibytes << 20) - written), out);
    std::fclose(out);
    timeSettingsLoad(settingsFs, shape.holdsTools);  // warms the cache
    resetPeak();
    std::vector<double> times;
    std::vector<double> shapeWc;
    for (int i = 0; i < runs; ++i) {
      times.push_back(timeSettingsLoad(settingsFs, shape.holdsTools));
      shapeWc.push_back(timeCommand({"wc", "-l", paths}));
    }
    loadPeak = std::max(loadPeak, peakKilobytes());
    shapeTimes.push_back(median(times));
    shapeWcTimes.push_back(median(shapeWc));
  }
  stdfs::remove(paths);

  // --- search --------------------------------------------------------------
  const std::string many = folder + "/many";
  makeEmptyFiles(many, fileCount);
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
  stdfs::remove_all(many);

  // --- a new batch file in a large folder ----------------------------------
  const std::string huge = folder + "/huge";
  makeEmptyFiles(huge, hugeCount);
  const std::vector<std::string> findQuit = {"find", huge, "-maxdepth", "1", "-iname", "NEW.BAT", "-print", "-quit"};
  timeNewBatchFile(fs, huge);
  timeCommand(findQuit);
  std::vector<double> createTimes;
  std::vector<double> findQuitTimes;
  for (int i = 0; i < runs; ++i) {
    createTimes.push_back(timeNewBatchFile(fs, huge));
    findQuitTimes.push_back(timeCommand(findQuit));
  }

  const double read = median(readTimes);
  const double wc = median(wcTimes);
  const double search = median(searchTimes);
  const double find = median(findTimes);
  const double load = median(loadTimes);
  const double loadWc = median(loadWcTimes);
  const double create = median(createTimes);
  const double findQuitTime = median(findQuitTimes);
  std::printf("text file        %zu MiB, %zu lines, median of %d warm runs\n", mebibytes, lines, runs);
  std::printf("  TextReader     %.3f s  (%.0f MiB/s)\n", read, static_cast<double>(mebibytes) / read);
  std::printf("  wc -l          %.3f s\n", wc);
  std::printf("  ratio          %.2f  (goal <= 1.5)\n", read / wc);
  std::printf("search           *.EXE among %zu files, no match (%s)\n", fileCount, found ? "FOUND?" : "none found");
  std::printf("  findFile       %.4f s\n", search);
  std::printf("  find -iname    %.4f s\n", find);
  std::printf("  ratio          %.2f  (goal <= 1.5)\n", search / find);
  std::printf("PATHS.ZEV load   %zu MiB, median of %d warm runs\n", mebibytes, runs);
  std::printf("  loadSettings   %.3f s\n", load);
  std::printf("  wc -l          %.3f s\n", loadWc);
  std::printf("  ratio          %.2f  (goal <= 10)\n", load / loadWc);
  for (std::size_t i = 0; i < shapes.size(); ++i)
    std::printf("  %s %.3f s, wc -l %.3f s, ratio %.2f  (goal <= 10)\n", shapes[i].label, shapeTimes[i],
                shapeWcTimes[i], shapeTimes[i] / shapeWcTimes[i]);
  std::printf("  peak memory of the hostile loads  %ld KiB\n", loadPeak);
  std::printf("new batch file   probe, create, one line, close among %zu files\n", hugeCount);
  std::printf("  AppendFile     %.4f s\n", create);
  std::printf("  find -quit     %.4f s\n", findQuitTime);
  std::printf("  ratio          %.2f  (goal <= 1)\n", create / findQuitTime);
  std::printf("peak memory      (VmHWM%s; %ld KiB before)\n", peakReset ? ", reset before each read" : ", not resettable", before);
  std::printf("  1 KiB file     %ld KiB\n", smallPeak);
  std::printf("  %zu MiB file  %ld KiB\n", mebibytes, bigPeak);

  std::error_code ignored;
  stdfs::remove_all(folder, ignored);
  return 0;
}
