// The console dialogue kit: the screen frame, the yes/no question, the pause,
// line input and up-casing, colours and Ctrl-Break, with the two ways the
// programs differ in them. Every frame, question, pause and text entry of both
// programs goes through here; nothing below it is touched by the dialogue code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console_device.hpp"
#include "platform/dos_error.hpp"
#include "platform/screen.hpp"

namespace zev::kit {

// How the frame sets its colours: by text colour alone, keeping whatever
// background it finds (zevbatch), or as whole attributes on black (zevconf).
enum class FrameColours { KeepBackground, OnBlack };

// What "Press a key to continue..." does with its key: reads it and leaves a
// blank line (zevbatch), or only waits, so that the key stays in the input
// for whoever reads next (zevconf). A Ctrl-Break at a pause that only waits
// is acted on at the next output or key read.
enum class PauseKey { Taken, LeftWaiting };

struct Behaviour {
  FrameColours frameColours;
  PauseKey pauseKey;
};

// Thrown to end the program from anywhere inside a dialogue. It unwinds to the
// runner, so the terminal is restored by ordinary cleanup.
struct ProgramEnd {
  int status;
};

// The colours in use: ordinary text, the title, the scanner command line,
// and the one emphasised word of a prompt (white, blinking).
inline constexpr int kTextColour = 7;
inline constexpr int kTitleColour = 11;
inline constexpr int kCommandLineColour = 14;
inline constexpr int kEmphasisColour = 31;

inline constexpr std::size_t kMaxText = 255;  // every text of both programs
inline constexpr std::size_t kMaxTypedLine = 126;  // what the line editor holds

// Stores `value` into a text: whatever goes into a text is cut at 255.
inline void assignText(std::string& text, std::string_view value) {
  text.assign(value.substr(0, kMaxText));
}
inline void appendText(std::string& text, std::string_view value) {
  text.append(value.substr(0, kMaxText - std::min(text.size(), kMaxText)));
}

class Kit {
 public:
  Kit(ConsoleDevice& device, Behaviour behaviour);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // --- console output; each first ends the program on a pending Ctrl-Break
  // or an ending from outside (checkForEnding) ---
  void write(std::string_view text);
  void writeLine(std::string_view text = {});  // text, then a line break
  void lineBreak();
  void clearWindow();
  void setTextColor(int c);        // zevbatch's rule (c >= 16 blinks)
  void setAttribute(Attribute a);  // zevconf's whole attribute
  void gotoXY(int x, int y) { screen_.gotoXY(x, y); }
  int whereX() const { return screen_.whereX(); }
  int whereY() const { return screen_.whereY(); }

  // --- the kit ---
  void openScreenFrame(std::string_view title);
  // Waits for Y or N (either case, unechoed), stores it in `answer`, then two
  // line breaks. zevbatch passes its program-wide answer as zevconf does.
  void askYesNo(char& answer);
  // "Press a key to continue..."; the key is taken or left as the behaviour says.
  void waitForKey();
  // Waits for one key and takes it, unechoed (a pause written by hand).
  void readKey() { nextKey(); }
  // One edited line, echoed; the text gets at most `maximum` of its characters.
  void readLine(std::string& text, std::size_t maximum);
  static void upcaseInPlace(std::string& text);

  // --- endings ---
  // Ends the program when an ending has come that nothing has acted on yet:
  // Ctrl-Break (zevconf's pause, a Ctrl-C while no key was awaited) writes
  // "^C" and a line break and ends with 255, an ending from outside ends
  // with its status and writes nothing. Cheap when nothing came: the file
  // layer asks between two blocks and between two directory entries.
  void checkForEnding();
  [[noreturn]] void endProgram(int status);
  // The check after a console or file step that has no handling of its own:
  // a failure ends the program with "Runtime error NNN at PLACE." and a line
  // break, exit status NNN; a step that worked goes on.
  void checkIo(dos::DosError outcome, std::string_view place);
  // Shows the last screen and returns the exit status of the run: `status`,
  // or, when that is 0, the status of an ending that came while the screen
  // was being shown (a terminal that stopped reading holds the program
  // there). The runner calls it once the dialogue has ended.
  int finish(int status);

 private:
  Key nextKey();
  void checkBreak();
  [[noreturn]] void ctrlBreak();
  [[noreturn]] void runtimeError(dos::DosError error, std::string_view place);

  ConsoleDevice& device_;
  Behaviour behaviour_;
  Screen screen_;
  // A pause that only waits ends on Ctrl-Break without acting on it; the
  // program then ends at its next output or key read.
  bool breakPending_ = false;
};

// Runs one dialogue to its end and returns the exit status: 0 when it returns,
// or the status of the ending it threw. The last screen is shown either way.
int runDialogue(Kit& kit, const std::function<void()>& dialogue);

}  // namespace zev::kit
