// How to say a change to the terminal: cursor moves, colours, erases, the
// clear and the scroll, in the shortest form the terminal's capabilities
// allow. It keeps what the terminal has been told (where the cursor stands,
// which colours are in force) and appends sequences to a frame; which cells
// changed is the terminal writer's say, how to bring them up to date is
// this one's: a move or the cells between sent again, a repeat, an erase of
// the tail, the pen for each run. Every sequence is one the capabilities
// name.
//
// The words used here and in the terminal writer:
//   pen      the colours and modes in force on the terminal, as sent.
//   look     how a cell shows: its glyph and the part of its pen that shows
//            with that glyph (a blank shows no foreground and no bold).
//   blank    a cell whose glyph shows nothing, the space and what shows as
//            one.
//   paint    send a terminal row's cells so that it shows the looks wanted.
//   cost     what a way of saying something takes, in bytes sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp437.hpp"
#include "platform/screen.hpp"
#include "platform/terminal_caps.hpp"

namespace zev {

class AnsiWriter {
 public:
  // The colours and modes in force on the terminal, as sent.
  struct Pen {
    int fg = -1;  // ANSI colour (0-15 with sixteen colours), -1 the default
    int bg = -1;
    bool bold = false;
    bool blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  // How a cell looks on the terminal: its glyph and, unless it is a blank,
  // its pen; a blank shows what of a pen can show without a glyph (the
  // background, and blink, which some terminals show as a bright
  // background), never its foreground or bold. The glyph is a number of its
  // bytes' own, the same for every byte that shows as they do and 0 for the
  // blank, so a look fits in four bytes and a row of them in five lines of
  // the cache.
  using Look = std::uint32_t;
  static constexpr Look kUnknown = ~Look{0};

  AnsiWriter(const TerminalCaps& caps, const cp437::GlyphSet& glyphs, int columns, int rows);

  const TerminalCaps& caps() const { return caps_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  void resize(int columns, int rows);
  void setLineFeedReturns(bool returns) { lineFeedReturns_ = returns; }
  // The terminal shows something unknown: cursor and colours are sent whole.
  void forget();

  // --- looks, from tables made once for the capabilities ---
  Pen penOf(Attribute attribute) const { return pens_[attribute]; }
  Look lookOf(const Cell& cell) const {
    const Glyph& glyph = glyphLooks_[cell.ch];
    return glyph.look | penLooks_[glyph.pens + cell.attr];
  }
  // A blank in `background` and nothing else: what a clear, an erase and
  // the lines a scroll brings in leave.
  static Look blankLook(int background) {
    return static_cast<Look>(background + 1) << kBackgroundShift;
  }
  static bool isBlank(Look look) { return (look & kGlyphBits) == 0; }
  // Whether an erase can leave `look`: a blank that does not blink.
  static bool erasable(Look look) { return (look & (kGlyphBits | kBlinkBit)) == 0; }
  // Whether a glyph sent with the pen in force shows as `look`: a blank by
  // the part of the pen that shows on it, anything else by the whole pen
  // (never the unknown look, whose pen bits no pen has).
  bool penShows(Look look) const {
    if (!penKnown_) return false;
    return isBlank(look) ? ((look ^ penLook_) & kBlankPenBits) == 0
                         : (look >> kPenShift) == (penLook_ >> kPenShift);
  }
  // Whether the glyph of `byte` may be repeated by REP: only one of a
  // single ASCII byte, since tmux and others repeat nothing else.
  bool repeatable(std::uint8_t byte) const {
    const std::string_view bytes = glyphs_.glyph(byte);
    return bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80;
  }
  std::string_view glyph(std::uint8_t byte) const { return glyphs_.glyph(byte); }
  // Whether erasing leaves blanks that show as the screen's.
  bool canErase() const;

  // --- the terminal's state as sent ---
  bool penKnown() const { return penKnown_; }
  const Pen& pen() const { return pen_; }

  // --- a row painted, the cursor brought ---
  // One terminal row as it is painted: what it showed, what it is to show
  // (each of `width` looks, column 1 first) and the screen's cells behind
  // the looks, whose glyphs are sent. Columns outside first..last show what
  // they are to show already.
  struct RowPaint {
    int row = 1;
    const Look* was = nullptr;
    const Look* is = nullptr;
    const Cell* cells = nullptr;
    int first = 1, last = 0, width = 0;
  };
  // Paints the columns of `paint` whose looks differ; the cells sent.
  int paintRow(std::string& out, const RowPaint& paint);
  // Brings the cursor to `column` of the row: a move, or the cells between
  // sent again where that is shorter (the cells up to `column` show `is`).
  void reach(std::string& out, const RowPaint& paint, int column);

  // --- costs, for the terminal writer to weigh a scroll against repaints ---
  // What repainting a row that shows `now` as `target` costs, about.
  int repaintCost(const Look* now, const Look* target, int width) const;
  // What repainting costs at least for two rows that differ, known only by
  // how many glyphs that are no blank each shows.
  int leastRepaintCost(int glyphsNow, int glyphsTarget) const;
  // What moving the rows of the window up by `lines` costs, about.
  static int scrollCost(int lines, bool byDeleting);

  // --- sequences, appended to `out` ---
  void setPen(std::string& out, const Pen& pen);
  void moveTo(std::string& out, int row, int column);
  // Home and clear, the terminal filled with `fill`'s background where it
  // keeps the colours in force in erases; without a fill, in the default
  // colours, after which the next colour is sent whole: after a clear some
  // terminals keep attributes a plain change would not undo.
  void clear(std::string& out, const Pen* fill);
  // The rows top..bottom move up by `lines`, by deleting lines when
  // `byDeleting`, by a scroll region otherwise.
  void scrollUp(std::string& out, int top, int bottom, int lines, bool byDeleting);
  // Default colours; the cursor stays.
  void release(std::string& out);

 private:
  void penFor(std::string& out, const Cell& cell) {
    const Look look = lookOf(cell);
    if (!penShows(look)) changePenFor(out, cell, look);
  }
  // Glyphs sent at the cursor moved it on by `columns`.
  void advance(int columns) {
    cursorColumn_ += columns;
    // In the last column the terminal holds a pending wrap: where the
    // cursor stands now differs between terminals.
    if (cursorColumn_ > columns_) cursorKnown_ = false;
  }
  // What moveTo would send, in bytes.
  std::size_t moveCost(int row, int column) const { return move(row, column).cost; }
  // Down to column 1 of `row`, below the cursor's, by line feeds.
  void lineDown(std::string& out, int row);
  std::size_t lineDownCost(int row) const {
    return (lineFeedReturns_ ? 0 : 1) + static_cast<std::size_t>(row - cursorRow_);
  }
  // The cursor stands at `row`, `column` by what the caller sent.
  void placed(int row, int column);
  // Erases from the cursor to the end of the row (`toEnd`) or `count` cells.
  static void erase(std::string& out, bool toEnd, int count);
  // The glyph just sent, `count` times more.
  static void repeat(std::string& out, int count);
  static std::size_t repeatCost(int count);

  // A move, chosen by what it costs before anything is sent: within the
  // row, and to anywhere.
  struct Horizontal {
    enum class Way : std::uint8_t { None, Absolute, Right, Left, Backspaces, Return, ReturnRight };
    Way way = Way::None;
    std::size_t cost = 0;
  };
  struct Move {
    enum class Way : std::uint8_t { None, Address, Along, Vertical, LineFeeds };
    Way way = Way::None;
    std::size_t cost = 0;
    Horizontal then;  // after a vertical move or the line feeds, or along the row
  };
  Horizontal horizontal(int from, int to) const;
  // The pen for a cell the pen in force does not show.
  void changePenFor(std::string& out, const Cell& cell, Look look);
  // setPen's two ways: from the default after a reset, or by the changes.
  void appendPenFromReset(std::string& out, const Pen& pen) const;
  void appendPenChanges(std::string& out, const Pen& pen) const;
  // The parts of paintRow: where an erase of the row's tail starts (0 for
  // none), one run of a look sent, and the cells between sent again in
  // place of a move, along the row or from column 1 of a row below.
  int tailErase(const RowPaint& paint) const;
  int sendRun(std::string& out, const RowPaint& paint, int column, int paintEnd);
  bool bridgeAlong(std::string& out, const RowPaint& paint, int column);
  bool bridgeDown(std::string& out, const RowPaint& paint, int column);
  // What sending `paint`'s cells from..to-1 again costs, none when one of
  // them does not show in the pen in force.
  std::optional<std::size_t> bridgeCost(const RowPaint& paint, int from, int to) const;
  static Look lookOfPen(const Pen& pen);
  void appendHorizontal(std::string& out, const Horizontal& move, int from, int to) const;
  Move move(int row, int column) const;

  TerminalCaps caps_;
  cp437::GlyphSet glyphs_;
  std::array<Pen, 256> pens_{};
  // A glyph as a look, and where its pens start in penLooks_: those of a
  // blank show only the background.
  struct Glyph {
    Look look = 0;
    std::uint32_t pens = 0;
  };
  std::array<Glyph, 256> glyphLooks_{};
  std::array<Look, 512> penLooks_{};  // the pens of glyphs, then those of blanks
  int columns_;
  int rows_;
  bool lineFeedReturns_ = false;
  bool cursorKnown_ = false;
  int cursorRow_ = 1, cursorColumn_ = 1;
  bool penKnown_ = false;
  Pen pen_;
  Look penLook_ = 0;  // pen_ as a look's pen bits
  // A look's fields: the glyph's number in 12 bits (256 glyphs at most),
  // then the pen: foreground and background each one more than the colour
  // in 8 bits, bold, blink.
  static constexpr int kPenShift = 12, kBackgroundShift = 20;
  static constexpr int kBoldShift = kBackgroundShift + 8, kBlinkShift = kBoldShift + 1;
  static constexpr Look kGlyphBits = (Look{1} << kPenShift) - 1;
  static constexpr Look kBackgroundBits = Look{0xFF} << kBackgroundShift;
  static constexpr Look kBlinkBit = Look{1} << kBlinkShift;
  // What of a pen shows on a blank.
  static constexpr Look kBlankPenBits = kBackgroundBits | kBlinkBit;
};

}  // namespace zev
