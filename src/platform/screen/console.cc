// The terminal output: what each flush sends, as ANSI/VT sequences gathered in `pending` and
// handed to the sink in one write. It keeps what the terminal shows (its cells, cursor and
// colours) and sends only what changes it: the cells of the screen that differ from what is
// shown. It places the cursor itself after column 80, so it never depends on the terminal's width
// or its autowrap, and a scroll of the screen is drawn as the cells it changed.
#include "platform/screen/console.h"

#include <algorithm>

#include "platform/os/run_acts.h"
#include "platform/os/syscalls.h"
#include "platform/text/cp437.h"

namespace tessivar {

namespace {

constexpr int kUnknownPosition = 0;
constexpr int8_t kUnknownColour = -2;

/// ANSI colour number of each DOS colour 0-7: DOS counts blue, green, red; ANSI red, green, blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

size_t CellIndex(int column, int row) {
  return static_cast<size_t>((row - 1) * kScreenColumns + (column - 1));
}

const std::string& OutputGlyph(const TerminalOutput& output, unsigned char c) {
  if (output.utf8) return Cp437ToUtf8(c);
  return output.locale_glyphs ? (*output.locale_glyphs)[c] : AsciiGlyphs()[c];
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
void SyncColours(TerminalOutput& output, int foreground, int background) {
  if (!output.colour) return;
  bool new_foreground = output.terminal_foreground != foreground;
  bool new_background = output.terminal_background != background;
  if (!new_foreground && !new_background) return;
  std::string& out = output.pending;
  out += "\x1b[";
  if (new_foreground) AppendNumber(out, ForegroundSgr(foreground));
  if (new_foreground && new_background) out += ';';
  if (new_background) AppendNumber(out, BackgroundSgr(background));
  out += 'm';
  output.terminal_foreground = foreground;
  output.terminal_background = background;
}

/// Where the terminal's cursor stands is not known (a resize may have moved it): the next draw
/// places it.
void ForgetCursor(TerminalOutput& output) {
  output.terminal_column = kUnknownPosition;
  output.terminal_row = kUnknownPosition;
}

/// What the renderer knew of the terminal's cursor and colours no longer holds (others may have
/// written to it): the next draw sends both.
void ForgetTerminal(TerminalOutput& output) {
  ForgetCursor(output);
  output.terminal_foreground = kUnknownColour;
  output.terminal_background = kUnknownColour;
}

bool TooSmall(const TerminalOutput& output) {
  return output.terminal_width > 0 && output.terminal_height > 0 &&
         (output.terminal_width < kScreenColumns || output.terminal_height < kScreenRows);
}

/// The device's size, when it tells one.
void ReadSize(TerminalOutput& output) {
  int columns = 0;
  int rows = 0;
  if (output.device != nullptr && output.device->size(columns, rows)) {
    output.terminal_width = columns;
    output.terminal_height = rows;
  }
}

/// Echo and line mode off while the screen is shown, when the run is in the terminal's
/// foreground: a run started with `&` leaves them as the shell has them.
void QuietInput(TerminalOutput& output) {
  if (output.device == nullptr || output.input_quiet || !output.device->in_foreground()) return;
  output.input_quiet = output.device->quiet_input();
}

void RestoreInput(TerminalOutput& output) {
  if (!output.input_quiet) return;
  output.device->restore_input();
  output.input_quiet = false;
}

/// Back to the terminal's own colours (and no other attribute), unless it is known to be there.
void ResetAttributes(TerminalOutput& output) {
  if (output.terminal_foreground == kStartupColour &&
      output.terminal_background == kStartupColour) {
    return;
  }
  output.pending += "\x1b[0m";
  output.terminal_foreground = kStartupColour;
  output.terminal_background = kStartupColour;
}

/// Puts the terminal's cursor at column, row unless it stands there already.
void SyncCursor(TerminalOutput& output, int column, int row) {
  if (output.terminal_column == column && output.terminal_row == row) return;
  std::string& out = output.pending;
  out += "\x1b[";
  if (column != 1 || row != 1) {
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
  output.terminal_column = column;
  output.terminal_row = row;
}

/// Erases the terminal in the given colours, its cursor at home: it shows blanks in them.
void EraseTerminal(TerminalOutput& output, int8_t foreground, int8_t background) {
  ResetAttributes(output);
  // The erase paints in the terminal's current background, so that must be the screen's first.
  SyncColours(output, foreground, background);
  SyncCursor(output, 1, 1);
  output.pending += "\x1b[2J";
  output.shown.fill(Cell{' ', foreground, background});
}

/// On a terminal too small for the screen: erased, and one line at its top left saying what it
/// needs, cut to its width so that it never wraps.
void DrawSizeNote(TerminalOutput& output) {
  ResetAttributes(output);
  SyncCursor(output, 1, 1);
  output.pending += "\x1b[2J";
  std::string note = "Tessivar needs " + std::to_string(kScreenColumns) + "x" +
                     std::to_string(kScreenRows) + "; this terminal is " +
                     std::to_string(output.terminal_width) + "x" +
                     std::to_string(output.terminal_height);
  note.resize(std::min(note.size(), static_cast<size_t>(output.terminal_width)));
  output.pending += note;
  ForgetCursor(output);
  output.size_note_shown = true;
}

/// Draws the screen's cell at column, row on the terminal.
void DrawCell(TerminalOutput& output, const Screen& screen, int column, int row) {
  const Cell& cell = screen.cells[CellIndex(column, row)];
  SyncCursor(output, column, row);
  SyncColours(output, cell.foreground, cell.background);
  output.pending += OutputGlyph(output, cell.glyph);
  output.shown[CellIndex(column, row)] = cell;
  // After column 80 terminals differ (pending wrap, wider screens): the cursor's place is
  // unknown until the next CUP.
  output.terminal_column = column < kScreenColumns ? column + 1 : kUnknownPosition;
}

/// Draws every cell of the screen that differs from what the terminal shows. A few unchanged
/// cells between two changed ones in a row are drawn again: fewer bytes than a cursor move.
void DrawChangedCells(TerminalOutput& output, const Screen& screen) {
  constexpr int kLongestRedrawnGap = 4;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      size_t at = CellIndex(column, row);
      if (SameCell(screen.cells[at], output.shown[at])) continue;
      if (output.terminal_row == row && output.terminal_column != kUnknownPosition &&
          output.terminal_column < column &&
          column - output.terminal_column <= kLongestRedrawnGap) {
        for (int gap = output.terminal_column; gap < column; ++gap) {
          DrawCell(output, screen, gap, row);
        }
      }
      DrawCell(output, screen, column, row);
    }
  }
  output.revision_shown = screen.revision;
}

/// The screen's plain text not yet sent: the lines written before the first clear.
void AppendPlainText(Console& console) {
  TerminalOutput& output = console.output;
  const std::vector<PlainText>& plain = console.screen.plain;
  while (output.plain_sent < plain.size()) {
    const PlainText& piece = plain[output.plain_sent];
    if (!piece.host_line.empty() && output.utf8) {
      // A line about the host goes out in the host's own characters, not in the nearest CP437
      // glyphs.
      output.pending += HostTextToUtf8(piece.host_line);
    } else {
      for (size_t i = output.plain_glyphs_sent; i < piece.glyphs.size(); ++i) {
        output.pending += OutputGlyph(output, static_cast<unsigned char>(piece.glyphs[i]));
      }
    }
    if (!piece.line_end) {
      output.plain_glyphs_sent = piece.glyphs.size();
      return;
    }
    output.pending += '\n';
    ++output.plain_sent;
    output.plain_glyphs_sent = 0;
  }
}

/// Brings the terminal to the screen: erased if the screen was cleared since, then the cells
/// that changed; every cell on an erased terminal when a repaint is due. A terminal too small
/// gets its line instead, once.
void DrawScreen(Console& console) {
  TerminalOutput& output = console.output;
  const Screen& screen = console.screen;
  if (!output.input_seen_to) {
    output.input_seen_to = true;
    QuietInput(output);
  }
  if (TooSmall(output)) {
    if (!output.size_note_shown) DrawSizeNote(output);
    return;
  }
  if (output.size_note_shown) {
    // It fits again: the line goes, the screen comes back whole.
    output.size_note_shown = false;
    output.repaint_due = true;
  }
  if (output.repaint_due) {
    output.repaint_due = false;
    ResetAttributes(output);
    SyncCursor(output, 1, 1);
    output.pending += "\x1b[2J";
    // What the erase left is not known (the terminal's own colours): every cell is drawn.
    output.shown.fill(Cell{' ', kUnknownColour, kUnknownColour});
    output.clears_shown = screen.clears;
    DrawChangedCells(output, screen);
    return;
  }
  if (output.clears_shown != screen.clears) {
    EraseTerminal(output, screen.clear_foreground, screen.clear_background);
    output.clears_shown = screen.clears;
  }
  if (output.revision_shown != screen.revision) DrawChangedCells(output, screen);
}

/// The screen as text, rows ended by LF: glyphs in UTF-8, or in the console's own.
std::string ScreenLines(const Console& console, bool console_glyphs) {
  std::string text;
  size_t end_of_last_filled_row = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    for (int column = 1; column <= kScreenColumns; ++column) {
      unsigned char glyph = console.screen.cells[CellIndex(column, row)].glyph;
      line += console_glyphs ? OutputGlyph(console.output, glyph) : Cp437ToUtf8(glyph);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
    if (!line.empty()) end_of_last_filled_row = text.size();
  }
  text.resize(end_of_last_filled_row);
  return text;
}

/// On a terminal too small at the end: its line, then below it the screen as the text output
/// has it, in the terminal's glyphs.
void AppendHeldScreen(Console& console) {
  DrawScreen(console);
  ResetAttributes(console.output);
  console.output.pending += "\r\n";
  console.output.pending += ScreenLines(console, true);
}

/// Hands the pending bytes to the sink in one write.
void SendPending(TerminalOutput& output) {
  if (output.pending.empty()) return;
  // What the terminal shows is an act another program's user can see (run_acts.h).
  NoteRunAct();
  if (output.sink) output.sink(output.pending);
  output.pending.clear();
}

}  // namespace

bool DrawsOnTerminal(const Console& console) {
  return Cleared(console.screen) && console.output.mode == ConsoleMode::kTerminal;
}

void SetTerminalSize(Console& console, int columns, int rows) {
  console.output.terminal_width = std::max(columns, 0);
  console.output.terminal_height = std::max(rows, 0);
}

void TerminalResized(Console& console) {
  TerminalOutput& output = console.output;
  ReadSize(output);
  ForgetCursor(output);
  output.repaint_due = true;
  output.size_note_shown = false;
}

bool TerminalTooSmall(const Console& console) {
  return TooSmall(console.output);
}

void FlushConsole(Console& console) {
  AppendPlainText(console);
  if (DrawsOnTerminal(console)) {
    DrawScreen(console);
    // The terminal's cursor is left where the model has it, so the screen is current.
    if (!TerminalTooSmall(console)) {
      SyncCursor(console.output, console.screen.column, console.screen.row);
    }
  }
  if (console.output.frame_interval_ns > 0) console.output.last_flush_ns = Sys().realtime_ns();
  SendPending(console.output);
}

bool FrameDue(const Console& console) {
  if (!DrawsOnTerminal(console)) return false;
  // Held, a frame is due only to show the terminal's line.
  if (TerminalTooSmall(console)) return !console.output.size_note_shown;
  if (console.output.frame_interval_ns <= 0) return true;
  // A clock set back counts as a frame due, so the screen never stops.
  int64_t since = Sys().realtime_ns() - console.output.last_flush_ns;
  return since >= console.output.frame_interval_ns || since < 0;
}

namespace {

/// Whether a flush would send nothing and change nothing, the screen not being drawn on a
/// terminal: no bytes wait, the plain text is all sent, no frame rate keeps a time.
bool NothingToFlush(const Console& console) {
  const TerminalOutput& output = console.output;
  const std::vector<PlainText>& plain = console.screen.plain;
  if (!output.pending.empty() || output.frame_interval_ns > 0) return false;
  if (output.plain_sent == plain.size()) return true;
  // A last piece whose line has not ended, sent as far as it goes.
  return output.plain_sent + 1 == plain.size() && !plain.back().line_end &&
         plain.back().host_line.empty() && output.plain_glyphs_sent == plain.back().glyphs.size();
}

}  // namespace

void FlushWhenDue(Console& console) {
  if (DrawsOnTerminal(console)) {
    if (FrameDue(console)) FlushConsole(console);
  } else if (!NothingToFlush(console)) {
    // Millions of writes to the screen between two frames, or in text mode, cost no flush.
    FlushConsole(console);
  }
}

void FinishConsole(Console& console) {
  AppendPlainText(console);
  if (DrawsOnTerminal(console) && TerminalTooSmall(console)) {
    AppendHeldScreen(console);
  } else if (DrawsOnTerminal(console)) {
    // The last frame first; then the shell's prompt follows at the model's cursor in the
    // shell's own colours.
    DrawScreen(console);
    ResetAttributes(console.output);
  } else if (Cleared(console.screen) && console.output.mode == ConsoleMode::kText) {
    console.output.pending += ScreenText(console);
  }
  FlushConsole(console);
  RestoreInput(console.output);
}

const std::string& GlyphBytes(const Console& console, unsigned char c) {
  return OutputGlyph(console.output, c);
}

std::string GlyphText(const Console& console, std::string_view cp437) {
  std::string text;
  for (char c : cp437) text += GlyphBytes(console, static_cast<unsigned char>(c));
  return text;
}

void RestoreTerminal(Console& console) {
  if (!DrawsOnTerminal(console)) return;
  TerminalOutput& output = console.output;
  // The frame that was due next first, so the terminal keeps the screen as it stood.
  AppendPlainText(console);
  DrawScreen(console);
  ResetAttributes(output);
  // The cursor may have been hidden by whatever ran before; it is shown whatever the case.
  output.pending += "\x1b[?25h";
  // Below the screen; on a terminal too small, below its line.
  if (!TooSmall(output)) SyncCursor(output, 1, kScreenRows);
  output.pending += "\r\n";
  // Where the shell leaves it is unknown from now on.
  ForgetTerminal(output);
  SendPending(output);
  RestoreInput(output);
}

void RepaintTerminal(Console& console) {
  if (!DrawsOnTerminal(console)) return;
  TerminalOutput& output = console.output;
  // The terminal may have been resized meanwhile; a resize told to a stopped run is lost.
  ReadSize(output);
  ForgetTerminal(output);
  output.repaint_due = true;
  output.size_note_shown = false;
  QuietInput(output);
  FlushConsole(console);
}

void FinishInterrupted(Console& console, std::string_view line) {
  if (DrawsOnTerminal(console) && !TerminalTooSmall(console)) {
    RestoreTerminal(console);
    return;
  }
  AppendPlainText(console);
  if (DrawsOnTerminal(console)) {
    AppendHeldScreen(console);
  } else if (Cleared(console.screen) && console.output.mode == ConsoleMode::kText) {
    console.output.pending += ScreenText(console);
  }
  console.output.pending += GlyphText(console, line);
  console.output.pending += '\n';
  FlushConsole(console);
  RestoreInput(console.output);
}

void StartTextBelowScreen(Console& console) {
  TerminalOutput& output = console.output;
  // The terminal's cursor is known only where FinishConsole left it, at the model's cursor.
  if (!DrawsOnTerminal(console) || output.terminal_column == kUnknownPosition ||
      output.terminal_column == 1) {
    return;
  }
  output.pending += "\r\n";
  // Sent as it is: a flush would put the cursor back at the model's.
  ForgetTerminal(output);
  SendPending(output);
}

std::string ScreenText(const Console& console) {
  return ScreenLines(console, console.output.text_on_terminal);
}

}  // namespace tessivar
