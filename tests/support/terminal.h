// Helpers for tests of the console: rows and cells of the screen model, the colours of a column
// range, and a strict terminal that replays the renderer's byte stream.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/console.h"

/// Skips a test that runs the program on a pseudo-terminal: Windows has none (nor has Wine), and
/// its console is reached through the console API, not a byte stream a test can read back.
#ifdef _WIN32
#define TESSIVAR_NEEDS_PSEUDO_TERMINAL() \
  GTEST_SKIP() << "needs a pseudo-terminal, which Windows does not have"
#else
#define TESSIVAR_NEEDS_PSEUDO_TERMINAL() static_cast<void>(0)
#endif

namespace tessivar::testing {

/// Row `row` (1-25) of the model as its 80 CP437 bytes.
std::string ScreenRow(const Console& console, int row);
/// Row `row` of the model as CP437 bytes, without its trailing blanks.
std::string RowText(const Console& console, int row);
/// The cell of the model at column, row (both from 1).
const Cell& CellAt(const Console& console, int column, int row);

/// Whether every cell of `row` from column `from` to `to` is foreground on background.
::testing::AssertionResult ColoursAre(const Console& console, int row, int from, int to,
                                      int foreground, int background);

/// Whether the cursor stands at column, row.
::testing::AssertionResult CursorAt(const Console& console, int column, int row);

/// Whether the current colours are foreground on background.
::testing::AssertionResult CurrentColoursAre(const Console& console, int foreground,
                                             int background);

/// A console drawn on a terminal whose bytes are collected, counting the sink's calls. It has no
/// frame rate: every flush is due.
struct TerminalConsole {
  Console console;
  std::string stream;
  int flushes = 0;
  explicit TerminalConsole(bool utf8 = true, bool colour = true);
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;
};

/// A terminal device of the test's own for a console's output: the size it tells, whether the run
/// is in its foreground, and a log of what was asked of its input modes ("quiet ", "restore ").
/// One for the whole test program: a test sets what it needs and calls Reset first.
struct TestTerminal {
  static inline int columns = kScreenColumns;
  static inline int rows = kScreenRows;
  static inline bool foreground = true;
  static inline std::string input_calls;
  static void Reset();
  static const TerminalDevice device;
};

/// What a strict 80x25 terminal shows after a byte stream. It knows only the sequences the
/// renderer may send (CUP "ESC[r;cH", "ESC[H", "ESC[2J", SGR with 0, 30-37, 39, 40-47, 49,
/// 90-97, "ESC[?25h" that shows the cursor), "\n" before the first erase and, after it, CR LF
/// from column 1 of row 25 (the screen left to the shell: it scrolls one row). Everything else is
/// recorded as a fault: any other control byte (C0, DEL or C1, also as UTF-8), a malformed or
/// unknown sequence, a glyph written past column 80 (leaning on autowrap), an SGR or CUP that
/// changes nothing.
struct TerminalReplay {
  struct Cell {
    std::string glyph = " ";  ///< the glyph's bytes as sent
    int foreground = kStartupColour;
    int background = kStartupColour;
  };
  std::array<Cell, kScreenRows * kScreenColumns> cells;
  int column = 0;  ///< 1-81 (81: after a glyph in column 80); 0 unknown
  int row = 0;
  int foreground = -2;  ///< DOS colour, kStartupColour, or -2 unknown
  int background = -2;
  bool erased = false;
  bool left_screen = false;            ///< a CR LF from row 25 was seen
  std::string plain;                   ///< what came before the first erase
  std::vector<std::string> sequences;  ///< every escape sequence, without its ESC
  std::vector<std::string> faults;

  const Cell& At(int column, int row) const;
};

TerminalReplay ReplayTerminal(std::string_view stream, bool utf8 = true);

/// Whether the replayed terminal shows exactly the model: every glyph (as the console's
/// character set sends it), the colours (unless the console is without colour) and the cursor;
/// and the stream had no fault.
::testing::AssertionResult ShowsModel(const TerminalReplay& replay, const Console& console);
/// ShowsModel for glyphs alone: for a stream replayed from a repaint on, which draws every cell
/// but sends only the colours that the terminal did not have.
::testing::AssertionResult ShowsGlyphsOf(const TerminalReplay& replay, const Console& console);

}  // namespace tessivar::testing
