#include "kit/kit.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/ascii.hpp"

namespace zev::kit {

Kit::Kit(ConsoleDevice& device, Behaviour behaviour) : device_(device), behaviour_(behaviour) {}

void Kit::checkBreak() {
  if (breakPending_) ctrlBreak();
  checkForEnding();
}

void Kit::checkForEnding() {
  const std::optional<Key> ending = device_.pendingEnding();
  if (!ending) return;
  if (ending->kind == Key::Kind::Break) ctrlBreak();
  if (ending->kind == Key::Kind::Terminate) endProgram(ending->status);
}

void Kit::write(std::string_view text) {
  checkBreak();
  screen_.write(text);
}

void Kit::writeLine(std::string_view text) {
  checkBreak();
  screen_.write(text);
  screen_.lineBreak();
}

void Kit::lineBreak() {
  checkBreak();
  screen_.lineBreak();
}

void Kit::clearWindow() {
  checkBreak();
  screen_.clearWindow();
}

void Kit::setTextColor(int c) { screen_.setTextColor(c); }
void Kit::setAttribute(Attribute a) { screen_.setAttribute(a); }

void Kit::openScreenFrame(std::string_view title) {
  // Before the frame the window is the whole screen.
  clearWindow();
  const auto useColour = [this](int colour) {
    if (behaviour_.frameColours == FrameColours::KeepBackground)
      setTextColor(colour);
    else
      setAttribute(makeAttribute(colour, 0));
  };
  useColour(kTitleColour);
  write(title);
  lineBreak();
  lineBreak();
  useColour(kTextColour);
  screen_.setWindow(1, 3, kScreenColumns, kScreenRows);
  clearWindow();
}

Key Kit::nextKey() {
  checkBreak();
  device_.present(screen_);
  const Key key = device_.readKey();
  if (key.kind == Key::Kind::Break) ctrlBreak();
  if (key.kind == Key::Kind::Terminate) endProgram(key.status);
  return key;
}

void Kit::askYesNo(char& answer) {
  answer = ' ';
  while (answer != 'N' && answer != 'Y') {
    const Key key = nextKey();
    // A key without a character answers nothing.
    if (key.kind != Key::Kind::Char) continue;
    answer = ascii::upcase(static_cast<char>(key.ch));
  }
  lineBreak();
  lineBreak();
}

void Kit::waitForKey() {
  writeLine("Press a key to continue...");
  if (behaviour_.pauseKey == PauseKey::Taken) {
    lineBreak();
    nextKey();  // read and discarded
    return;
  }
  // Only waiting: the key stays in the input, and the next question (or, at
  // the end, the shell) reads it.
  checkBreak();
  device_.present(screen_);
  const Key key = device_.waitForKey();
  if (key.kind == Key::Kind::Break) breakPending_ = true;
  if (key.kind == Key::Kind::Terminate) endProgram(key.status);
}

void Kit::readLine(std::string& text, std::size_t maximum) {
  // Where each echoed character stands, so that Backspace can take it back
  // even after the line wrapped and the window scrolled under it.
  struct Echo {
    int x, y;
    std::uint64_t scrolls;
  };
  std::string line;
  std::vector<Echo> echoes;

  const auto eraseLast = [&] {
    const Echo echo = echoes.back();
    echoes.pop_back();
    line.pop_back();
    const auto scrolled = static_cast<int>(screen_.scrollCount() - echo.scrolls);
    const int y = echo.y - scrolled;
    if (y < 1) return;  // scrolled out of the window already
    screen_.putAt(echo.x, y, ' ');
    screen_.gotoXY(echo.x, y);
  };

  for (;;) {
    const Key key = nextKey();
    if (key.kind != Key::Kind::Char) continue;
    const std::uint8_t ch = key.ch;
    if (ch == kEnter) break;
    if (ch == kBackspace || ch == 127) {
      if (!line.empty()) eraseLast();
    } else if (ch == kEsc) {
      while (!line.empty()) eraseLast();
    } else if (ch >= 32 && line.size() < kMaxTypedLine) {
      echoes.push_back(Echo{screen_.whereX(), screen_.whereY(), screen_.scrollCount()});
      line.push_back(static_cast<char>(ch));
      write(std::string_view(&line.back(), 1));
    }
  }
  lineBreak();
  text.assign(line, 0, std::min(maximum, line.size()));
}

void Kit::upcaseInPlace(std::string& text) { ascii::upcaseInPlace(text); }

void Kit::endProgram(int status) { throw ProgramEnd{status}; }

void Kit::ctrlBreak() {
  breakPending_ = false;
  device_.dropTypeAhead();
  screen_.write("^C");
  screen_.lineBreak();
  endProgram(255);
}

void Kit::checkIo(dos::DosError outcome, std::string_view place) {
  if (outcome != dos::DosError::kOk) runtimeError(outcome, place);
}

void Kit::runtimeError(dos::DosError error, std::string_view place) {
  const int code = dos::number(error);
  char number[8];
  std::snprintf(number, sizeof number, "%03d", code);
  screen_.write("Runtime error ");
  screen_.write(number);
  screen_.write(" at ");
  screen_.write(place);
  screen_.write(".");
  screen_.lineBreak();
  endProgram(code);
}

int Kit::finish(int status) {
  device_.present(screen_);
  if (status != 0) return status;
  const std::optional<Key> ending = device_.pendingEnding();
  if (!ending) return status;
  return ending->kind == Key::Kind::Terminate ? ending->status : 255;
}

int runDialogue(Kit& kit, const std::function<void()>& dialogue) {
  int status = 0;
  try {
    try {
      dialogue();
    } catch (const ProgramEnd& end) {
      if (end.status != 0) throw;
    }
    // An ending that came during the last step (a save, the thank-you line)
    // is still acted on, also when the program would have ended with 0.
    kit.checkForEnding();
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  return kit.finish(status);
}

}  // namespace zev::kit
