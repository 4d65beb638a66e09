// The console in two halves:
//   - the model: the 80x25 cells, the cursor and the current colours, which every operation
//     changes first and which tests examine;
//   - the renderer: what each operation sends to the terminal, as ANSI/VT sequences gathered in
//     `pending` and handed to the sink by FlushConsole.
// The renderer keeps what the terminal shows (its cursor and colours) and sends only what
// changes it. It places the cursor itself after column 80 and repaints after a scroll, so it
// never depends on the terminal's width or its autowrap.
#include "platform/screen/console.h"

#include <algorithm>

#include "platform/files/syscalls.h"
#include "platform/screen/cp437.h"

namespace tessivar {

namespace {

constexpr unsigned char kBackspace = 8;
constexpr int kUnknownPosition = 0;

/// ANSI colour number of each DOS colour 0-7: DOS counts blue, green, red; ANSI red, green, blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Cell& CellRef(Console& console, int column, int row) {
  return console.cells[(row - 1) * kScreenColumns + (column - 1)];
}

// Before the first clear the console writes plain text as it comes, in both modes.
bool WritesPlain(const Console& console) {
  return !console.cleared;
}

// After the first clear only a terminal hears of each operation.
bool Mirrors(const Console& console) {
  return console.cleared && console.mode == ConsoleMode::kTerminal;
}

void AppendGlyph(Console& console, unsigned char c) {
  console.pending += GlyphBytes(console, c);
}

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

int ForegroundSgr(int colour) {
  if (colour == kStartupColour) return 39;
  return colour < 8 ? 30 + kAnsiColour[colour] : 90 + kAnsiColour[colour - 8];
}

int BackgroundSgr(int colour) {
  if (colour == kStartupColour) return 49;
  return 40 + kAnsiColour[colour];
}

/// Brings the terminal's colours to foreground on background, with one SGR naming only what
/// differs. Under NO_COLOR nothing is sent.
void SyncColours(Console& console, int foreground, int background) {
  if (!console.colour) return;
  bool new_foreground = console.terminal_foreground != foreground;
  bool new_background = console.terminal_background != background;
  if (!new_foreground && !new_background) return;
  std::string& out = console.pending;
  out += "\x1b[";
  if (new_foreground) AppendNumber(out, ForegroundSgr(foreground));
  if (new_foreground && new_background) out += ';';
  if (new_background) AppendNumber(out, BackgroundSgr(background));
  out += 'm';
  console.terminal_foreground = foreground;
  console.terminal_background = background;
}

/// What the renderer knew of the terminal's cursor and colours no longer holds (others may have
/// written to it): the next draw sends both.
void ForgetTerminal(Console& console) {
  console.terminal_column = kUnknownPosition;
  console.terminal_row = kUnknownPosition;
  console.terminal_foreground = -2;
  console.terminal_background = -2;
}

/// Back to the terminal's own colours (and no other attribute), unless it is known to be there.
void ResetAttributes(Console& console) {
  if (console.terminal_foreground == kStartupColour &&
      console.terminal_background == kStartupColour) {
    return;
  }
  console.pending += "\x1b[0m";
  console.terminal_foreground = kStartupColour;
  console.terminal_background = kStartupColour;
}

/// Puts the terminal's cursor at column, row unless it stands there already.
void SyncCursor(Console& console, int column, int row) {
  if (console.terminal_column == column && console.terminal_row == row) return;
  std::string& out = console.pending;
  out += "\x1b[";
  if (column != 1 || row != 1) {
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
  console.terminal_column = column;
  console.terminal_row = row;
}

/// Draws the model's cell at column, row on the terminal.
void DrawCell(Console& console, int column, int row) {
  const Cell& cell = CellRef(console, column, row);
  SyncCursor(console, column, row);
  SyncColours(console, cell.foreground, cell.background);
  AppendGlyph(console, cell.glyph);
  console.shown[(row - 1) * kScreenColumns + (column - 1)] = cell;
  // After column 80 terminals differ (pending wrap, wider screens): the cursor's place is
  // unknown until the next CUP.
  console.terminal_column = column < kScreenColumns ? column + 1 : kUnknownPosition;
}

void RepaintScreen(Console& console) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) DrawCell(console, column, row);
  }
}

bool SameCell(const Cell& a, const Cell& b) {
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background;
}

/// With a frame rate, cells are drawn a frame at a time (DrawFrameCells), not as they change.
bool DrawsByFrame(const Console& console) {
  return console.frame_interval_ns > 0;
}

/// Draws every cell of the model that differs from what the terminal shows. A few unchanged
/// cells between two changed ones in a row are drawn again: fewer bytes than a cursor move.
void DrawFrameCells(Console& console) {
  constexpr int kLongestRedrawnGap = 4;
  console.behind = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      size_t at = static_cast<size_t>((row - 1) * kScreenColumns + (column - 1));
      if (SameCell(console.cells[at], console.shown[at])) continue;
      if (console.terminal_row == row && console.terminal_column != kUnknownPosition &&
          console.terminal_column < column &&
          column - console.terminal_column <= kLongestRedrawnGap) {
        for (int gap = console.terminal_column; gap < column; ++gap) DrawCell(console, gap, row);
      }
      DrawCell(console, column, row);
    }
  }
}

/// Moves every row up by one and blanks the bottom row in the current colours.
void ScrollUp(Console& console) {
  std::copy(console.cells.begin() + kScreenColumns, console.cells.end(), console.cells.begin());
  for (int column = 1; column <= kScreenColumns; ++column) {
    CellRef(console, column, kScreenRows) = Cell{' ', console.foreground, console.background};
  }
}

/// Cursor to column 1 of the next row, scrolling at the bottom row. True when it scrolled.
bool NextRow(Console& console) {
  console.column = 1;
  if (console.row < kScreenRows) {
    ++console.row;
    return false;
  }
  ScrollUp(console);
  return true;
}

}  // namespace

void ClearScreen(Console& console) {
  for (Cell& cell : console.cells) cell = Cell{' ', console.foreground, console.background};
  console.column = 1;
  console.row = 1;
  console.cleared = true;
  if (!Mirrors(console)) return;
  ResetAttributes(console);
  // The erase paints in the terminal's current background, so that must be the model's first.
  SyncColours(console, console.foreground, console.background);
  SyncCursor(console, 1, 1);
  console.pending += "\x1b[2J";
  // The erase leaves the terminal as the cleared model: blanks in its background.
  console.shown = console.cells;
}

void MoveCursor(Console& console, int column, int row) {
  // The terminal follows when the next glyph is drawn or the console is flushed, so moves that
  // draw nothing in between cost no bytes.
  console.column = std::clamp(column, 1, kScreenColumns);
  console.row = std::clamp(row, 1, kScreenRows);
}

void SetColours(Console& console, int foreground, int background) {
  // Sent to the terminal with the next glyph, so colours that draw nothing cost no bytes.
  console.foreground =
      static_cast<int8_t>(foreground == kStartupColour ? kStartupColour : foreground & 0x0F);
  console.background =
      static_cast<int8_t>(background == kStartupColour ? kStartupColour : background & 0x07);
}

void PutChar(Console& console, unsigned char c) {
  if (c == kBackspace) {
    if (console.column > 1) --console.column;
    return;
  }
  int column = console.column;
  int row = console.row;
  CellRef(console, column, row) = Cell{c, console.foreground, console.background};
  bool scrolled = false;
  if (column < kScreenColumns) {
    ++console.column;
  } else {
    scrolled = NextRow(console);
  }

  if (WritesPlain(console)) {
    AppendGlyph(console, c);
  } else if (Mirrors(console)) {
    if (DrawsByFrame(console)) {
      console.behind = true;
    } else if (scrolled) {
      RepaintScreen(console);
    } else {
      DrawCell(console, column, row);
    }
  }
}

void EndLine(Console& console) {
  bool scrolled = NextRow(console);
  if (WritesPlain(console)) {
    console.pending += '\n';
  } else if (Mirrors(console) && scrolled) {
    if (DrawsByFrame(console)) {
      console.behind = true;
    } else {
      RepaintScreen(console);
    }
  }
}

void WritePlainLine(Console& console, std::string_view text) {
  for (char c : text) PutChar(console, static_cast<unsigned char>(c));
  EndLine(console);
}

void WritePlainHostLine(Console& console, std::string_view text) {
  size_t start = console.pending.size();
  // A backspace among the bytes would step back over the line.
  for (char c : HostTextToCp437(text))
    PutChar(console, c == '\b' ? '?' : static_cast<unsigned char>(c));
  // Written before the screen is cleared, the line goes out as it comes: then in the host's own
  // characters, not in the nearest CP437 glyphs.
  if (WritesPlain(console) && console.utf8) {
    console.pending.resize(start);
    console.pending += HostTextToUtf8(text);
  }
  EndLine(console);
}

void FlushConsole(Console& console) {
  // The terminal's cursor is left where the model has it, so the screen is current.
  if (Mirrors(console) && console.behind) DrawFrameCells(console);
  if (Mirrors(console)) SyncCursor(console, console.column, console.row);
  if (console.frame_interval_ns > 0) console.last_flush_ns = Sys().realtime_ns();
  if (console.pending.empty()) return;
  if (console.sink) console.sink(console.pending);
  console.pending.clear();
}

bool FrameDue(const Console& console) {
  if (!Mirrors(console)) return false;
  if (console.frame_interval_ns <= 0) return true;
  // A clock set back counts as a frame due, so the screen never stops.
  int64_t since = Sys().realtime_ns() - console.last_flush_ns;
  return since >= console.frame_interval_ns || since < 0;
}

void FlushWhenDue(Console& console) {
  if (!Mirrors(console) || FrameDue(console)) FlushConsole(console);
}

void FinishConsole(Console& console) {
  if (Mirrors(console)) {
    // The last frame first; then the shell's prompt follows at the model's cursor in the
    // shell's own colours.
    if (console.behind) DrawFrameCells(console);
    ResetAttributes(console);
  } else if (console.cleared && console.mode == ConsoleMode::kText) {
    console.pending += ScreenText(console);
  }
  FlushConsole(console);
}

const std::string& GlyphBytes(const Console& console, unsigned char c) {
  if (console.utf8) return Cp437ToUtf8(c);
  return console.locale_glyphs ? (*console.locale_glyphs)[c] : AsciiGlyphs()[c];
}

std::string GlyphText(const Console& console, std::string_view cp437) {
  std::string text;
  for (char c : cp437) text += GlyphBytes(console, static_cast<unsigned char>(c));
  return text;
}

void RestoreTerminal(Console& console) {
  if (!Mirrors(console)) return;
  // The frame that was due next first, so the terminal keeps the screen as it stood.
  if (console.behind) DrawFrameCells(console);
  ResetAttributes(console);
  // The cursor may have been hidden by whatever ran before; it is shown whatever the case.
  console.pending += "\x1b[?25h";
  SyncCursor(console, 1, kScreenRows);
  console.pending += "\r\n";
  // Where the shell leaves it is unknown from now on.
  ForgetTerminal(console);
  if (console.sink) console.sink(console.pending);
  console.pending.clear();
}

void RepaintTerminal(Console& console) {
  if (!Mirrors(console)) return;
  ForgetTerminal(console);
  ResetAttributes(console);
  SyncCursor(console, 1, 1);
  console.pending += "\x1b[2J";
  RepaintScreen(console);
  FlushConsole(console);
}

void FinishInterrupted(Console& console, std::string_view line) {
  if (Mirrors(console)) {
    RestoreTerminal(console);
    return;
  }
  if (console.cleared && console.mode == ConsoleMode::kText) console.pending += ScreenText(console);
  console.pending += GlyphText(console, line);
  console.pending += '\n';
  FlushConsole(console);
}

std::string ScreenRow(const Console& console, int row) {
  std::string text;
  text.reserve(kScreenColumns);
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(CellAt(console, column, row).glyph);
  }
  return text;
}

const Cell& CellAt(const Console& console, int column, int row) {
  return console.cells[(row - 1) * kScreenColumns + (column - 1)];
}

std::string ScreenText(const Console& console) {
  std::string text;
  size_t end_of_last_filled_row = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    for (int column = 1; column <= kScreenColumns; ++column) {
      unsigned char glyph = CellAt(console, column, row).glyph;
      line += console.text_on_terminal ? GlyphBytes(console, glyph) : Cp437ToUtf8(glyph);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
    if (!line.empty()) end_of_last_filled_row = text.size();
  }
  text.resize(end_of_last_filled_row);
  return text;
}

}  // namespace tessivar
