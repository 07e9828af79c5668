// zevbatch, the batch-file creator: a fixed series of yes/no questions and
// short entries builds one scanner command line per pass, which is shown in
// yellow while it grows, reviewed, and written into a batch file on request.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/kit.hpp"
#include "platform/console_device.hpp"
#include "platform/dos_files.hpp"

namespace zev::batch {

// How zevbatch's frame and pauses behave.
inline constexpr kit::Behaviour kCreatorKit{kit::FrameColours::KeepBackground,
                                            kit::PauseKey::Taken};

// The title on screen row 1.
inline constexpr std::string_view kCreatorTitle =
    "Zevrak Batch-File Creator - Copyright (c) The Zevrak Tools authors";

// The program-wide state of one run and the dialogue's operations over it.
// One record per run, so that a test process can run many dialogues from a
// fresh start.
class Creator {
 public:
  Creator(kit::Kit& kit, const dos::FileSystem& files);

  // The whole dialogue, from the frame to the thank-you line. Returns only by
  // one of the kit's endings (kit::ProgramEnd).
  [[noreturn]] void run();

  // --- main flow ---
  void showWelcomeScreens();
  void askCreateBatchFile();
  [[noreturn]] void finishCreator();

  // --- the command line under construction ---
  void resetCommandLine();
  void appendToken(std::string_view token);
  void showCommandLine();

  // --- the question blocks of a pass ---
  void askScanTargets();
  void askScanOptions();
  void askListCommands();

  // --- review and batch-file writer ---
  void reviewAndWriteBatchFile();
  [[noreturn]] void reportBatchFileError();

  // --- program-wide state ---
  std::string CommandLine = "ZEV ";
  bool hackScanChosen = false;
  bool archiveScanChosen = false;
  bool diskOutputChosen = false;
  char yesNoAnswer = ' ';
  // The name the last review formed; reportBatchFileError names it.
  std::string batchFileName;

 private:
  void askYesNo() { kit_.askYesNo(yesNoAnswer); }
  bool answeredYes() const { return yesNoAnswer == 'Y'; }
  void writeLines(std::initializer_list<std::string_view> lines);
  // One option screen: help lines, the question, and the token on Y. The
  // question ends with a line break when `answerOnNextLine` is set.
  void askOption(std::initializer_list<std::string_view> help, std::string_view question,
                 bool answerOnNextLine, std::string_view token);
  char readDriveCharacter();

  kit::Kit& kit_;
  const dos::FileSystem& files_;
};

// Runs zevbatch on `device` with `files` as the DOS file layer and returns the
// exit status.
int runCreator(ConsoleDevice& device, const dos::FileSystem& files);

}  // namespace zev::batch
