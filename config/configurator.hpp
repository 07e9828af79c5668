// zevconf: the configuration program's state for one run and its dialogue
// steps. Everything the steps share lives in one Configurator, so a test can
// run any step, or the whole program, from a fresh start.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "kit/kit.hpp"
#include "platform/console_device.hpp"
#include "platform/dos_files.hpp"

namespace zev::config {

// The value of a tool entry or of the netmail path that is not to be used.
inline constexpr std::string_view kDisabled = "DISABLED";

// The six tool entries in the order the scanner's own tables declare them.
// Everything the user sees, and PATHS.ZEV, takes them in another order (see
// kToolScreens).
enum class ToolSlot : std::size_t { ARJ, ZIP, LHA, FPR, TBA, NSC };
inline constexpr std::size_t kToolCount = 6;

struct ToolPathTable {
  std::array<std::string, kToolCount> entries;

  std::string& operator[](ToolSlot slot) { return entries[static_cast<std::size_t>(slot)]; }
  const std::string& operator[](ToolSlot slot) const {
    return entries[static_cast<std::size_t>(slot)];
  }
};

struct NetmailSettings {
  std::string sysopName;
  std::string nodeNumber;
  std::string netmailPath;
};

// One entry screen of the tool-path dialogue, and the entry's line in PATHS.ZEV.
struct ToolScreen {
  ToolSlot slot;
  std::string_view key;         // the three letters PATHS.ZEV stores it under
  std::string_view heading;
  std::string_view executable;  // appended to a typed directory
  std::string_view warning;
  std::string_view summaryLabel;  // 26 characters, so the values line up
};

// Screen order, which is also the order of the summary and of PATHS.ZEV: the
// three archivers, then McAfee's Scan, Thunderbyte and F-Protection.
inline constexpr std::array<ToolScreen, kToolCount> kToolScreens{{
    {ToolSlot::ARJ, "ARJ", "Enter below the path of the ARJ-archiver.", "\\ARJ.EXE",
     "Warning ! File ARJ.EXE has not been found in directory...",
     "ARJ-archiver            - "},
    {ToolSlot::ZIP, "ZIP", "Enter below the path of the PKZIP-archiver.", "\\PKUNZIP.EXE",
     "Warning ! File PKUNZIP.EXE has not been found in directory...",
     "ZIP-archiver            - "},
    {ToolSlot::LHA, "LHA", "Enter below the path of the LHA-archiver.", "\\LHA.EXE",
     "Warning ! File LHA.EXE has not been found in directory...",
     "LHA-archiver            - "},
    {ToolSlot::NSC, "NSC",
     "Enter below the path of the McAfee's Scan virusscanner version 2.00+.", "\\SCAN.EXE",
     "Warning ! File SCAN.EXE has not been found in directory...",
     "McAfee's Scan           - "},
    {ToolSlot::TBA, "TBA", "Enter below the path of the Thunderbyte virusscanner.",
     "\\TBSCAN.EXE", "Warning ! File TBSCAN.EXE has not been found in directory...",
     "Thunderbyte Anti-virus  - "},
    {ToolSlot::FPR, "FPR", "Enter below the path of the F-Protection virusscanner.",
     "\\F-PROT.EXE", "Warning ! File F-PROT.EXE has not been found in directory...",
     "F-Protection Anti-virus - "},
}};

// How zevconf's frame and pauses behave.
// How a newly typed path is tested before it settles. `suffix` turns the
// typed directory into the name the probe looks for; a tool entry keeps it
// (PATHS.ZEV holds the executable's full name, found or not), the netmail
// path does not (its pattern only serves the test).
struct PathTest {
  std::string_view suffix;
  bool entryKeepsSuffix;
  std::string_view warning;  // shown when nothing matches
};

// What a reply at the path prompt did to the entry: settled it (the previous
// value kept, or the entry disabled), or gave it a new path, in capitals,
// that still has to be tested.
enum class PathReply { Settled, NewPath };

inline constexpr kit::Behaviour kConfigKit{kit::FrameColours::OnBlack, kit::PauseKey::LeftWaiting};

inline constexpr std::string_view kTitle =
    "Zevrak - Configuration - Copyright (c) The Zevrak Tools authors";

class Configurator {
 public:
  Configurator(kit::Kit& kit, const dos::FileSystem& files) : kit_(kit), files_(files) {}

  // The whole program: welcome, loading, both dialogues, the closing line.
  void run();

  void showWelcomeScreen();
  void loadSettings();
  void savePathsFile();
  void saveNetmailFile();
  // Shows what `entry` holds and how to answer, reads the reply into it and
  // judges it.
  [[nodiscard]] PathReply promptForPath(std::string& entry);
  // Whether an ordinary file matches `name`.
  [[nodiscard]] bool probeFile(std::string_view name);
  // Prompts for `entry` until it is settled: kept, disabled, found by the
  // probe, or accepted unverified at the retry question.
  void settleEntry(std::string& entry, const PathTest& test);
  void editToolPaths();
  void editNetmailSettings();

  // --- the program-wide state; texts start empty, flags false ---
  ToolPathTable toolPathTable;
  NetmailSettings netmailSettings;
  bool pathsFileFound = false;
  bool netmailFileValid = false;
  char yesNoAnswer = ' ';

 private:
  kit::Kit& kit_;
  const dos::FileSystem& files_;
};

// Runs zevconf on `device` with the settings files in `files`' current
// directory, and returns the exit status.
int runConfigurator(ConsoleDevice& device, const dos::FileSystem& files);

}  // namespace zev::config
