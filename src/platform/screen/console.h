// The 80x25 text console: a cell grid in memory with a cursor and current colours, and how it
// reaches the user. On a terminal every operation is mirrored at once with ANSI sequences;
// otherwise nothing is written while the run goes on and the final screen is printed as text.
//
// Only the backspace (8) is interpreted. Every other byte, control bytes included, is a CP437
// glyph on the screen, so no byte of a user record can drive the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/screen/cp437.h"

namespace tessivar {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
/// The colour of a cell the program never coloured: the console's colours at start-up.
inline constexpr int8_t kStartupColour = -1;

struct Cell {
  unsigned char glyph = ' ';
  int8_t foreground = kStartupColour;  ///< 0-15, or kStartupColour
  int8_t background = kStartupColour;  ///< 0-7, or kStartupColour
};

enum class ConsoleMode {
  kTerminal,  ///< mirror every operation with ANSI sequences; one flush per writer call
  kText,      ///< write nothing during the run; print the final screen as text at the end
};

struct Console {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int column = 1;  ///< cursor, 1-80
  int row = 1;     ///< cursor, 1-25
  int8_t foreground = kStartupColour;
  int8_t background = kStartupColour;
  /// False until the first ClearScreen: text before it (plain message lines) goes out as it
  /// comes, in both modes, and the text dump at the end is left out.
  bool cleared = false;

  ConsoleMode mode = ConsoleMode::kText;
  bool utf8 = true;  ///< glyphs as UTF-8; otherwise as `locale_glyphs` has them
  /// The glyphs in the character set of a locale that is not UTF-8 ('?' where it has none);
  /// null: ASCII alone, as in the C locale.
  std::shared_ptr<const GlyphTable> locale_glyphs;
  /// Text mode on a terminal that cannot place the cursor (TERM=dumb): the final screen goes out
  /// in the console's glyphs, not in UTF-8, as it is read there and then.
  bool text_on_terminal = false;
  bool colour = true;  ///< false under NO_COLOR: positions only, no colour sequences
  /// Receives every flushed block of bytes. Empty: output is discarded (tests of the model).
  std::function<void(std::string_view)> sink;
  std::string pending;  ///< bytes for the sink not yet flushed
  /// On a terminal, the least time between two flushes of FlushWhenDue; 0: every writer call
  /// flushes. A run whose screen changes many thousand times a second would spend more on the
  /// terminal than on its work, while no eye follows more than a frame every 1/60 s.
  /// With a frame rate, the cells are drawn only when a frame goes out: each flush draws the
  /// cells that differ from what the terminal shows, so a count that changes a thousand times
  /// between two frames costs the terminal one change.
  int64_t frame_interval_ns = 0;
  int64_t last_flush_ns = 0;  ///< on the clock of Sys().realtime_ns
  /// What the terminal shows, cell by cell (with a frame rate), and whether any cell of the
  /// model has changed since the last frame.
  std::array<Cell, kScreenRows * kScreenColumns> shown{};
  bool behind = false;

  // What the renderer knows of the terminal, so that it sends no sequence that changes nothing.
  int terminal_column = 0;  ///< 0: unknown
  int terminal_row = 0;
  int terminal_foreground = -2;  ///< -2: unknown
  int terminal_background = -2;
};

/// Clears the whole screen in the current colours and puts the cursor at column 1, row 1.
void ClearScreen(Console& console);
/// Moves the cursor; column and row are clamped to the screen.
void MoveCursor(Console& console, int column, int row);
inline int CursorColumn(const Console& console) {
  return console.column;
}
inline int CursorRow(const Console& console) {
  return console.row;
}
/// Sets the colours of the characters written from now on.
void SetColours(Console& console, int foreground, int background);
/// Writes one byte at the cursor in the current colours and advances: past column 80 to column 1
/// of the next row, scrolling up at the bottom row. Backspace (8) moves one column left, never
/// past column 1, and erases nothing.
void PutChar(Console& console, unsigned char c);
/// Ends the line: the cursor goes to column 1 of the next row, scrolling at the bottom row.
void EndLine(Console& console);
/// Plain line output in the current colours, then a line end (the message lines written before
/// the status screen is drawn).
void WritePlainLine(Console& console, std::string_view text);
/// WritePlainLine for a line about the host (a drive table entry, a host directory): its UTF-8
/// characters go out as they are in a UTF-8 locale; the model holds them as CP437 ('?' where
/// CP437 has none), and every other byte is a CP437 glyph as always.
void WritePlainHostLine(Console& console, std::string_view text);
/// Sends the pending bytes to the sink in one write.
void FlushConsole(Console& console);
/// FlushConsole when a new frame is due (FrameDue) or no frame rate is set; otherwise the bytes
/// wait for a later flush. The screen model is current either way.
void FlushWhenDue(Console& console);
/// True on a terminal when a flush now would keep to the frame rate (always, without one);
/// false in text mode, where nothing is shown before the end.
bool FrameDue(const Console& console);
/// End of the run. Terminal: attributes reset, the cursor where the model has it. Text mode:
/// the final screen, if it was ever cleared, as ScreenText. Flushes.
void FinishConsole(Console& console);

/// The bytes that CP437 byte `c` goes out as on this console: its glyph in UTF-8 or in the
/// locale's character set, never a control character.
const std::string& GlyphBytes(const Console& console, unsigned char c);
/// CP437 text as the console's character set sends it, each byte as GlyphBytes. For a line that
/// goes elsewhere than the screen (standard error).
std::string GlyphText(const Console& console, std::string_view cp437);

/// Gives the terminal back for a while (a stop, the end of an interrupted run): attributes
/// reset, the cursor shown and put on the line below the screen, so the shell's prompt follows in
/// its own colours. Nothing in text mode. Flushes.
void RestoreTerminal(Console& console);
/// Paints the whole screen again on a terminal that others may have used meanwhile (after a
/// stop): cleared, every cell from the model, the cursor where the model has it. Nothing in text
/// mode. Flushes.
void RepaintTerminal(Console& console);
/// End of a run that a signal interrupted. Terminal: RestoreTerminal. Text mode: the screen as
/// it stood, if it was ever cleared, as ScreenText, then `line` (CP437) and a line end. Flushes.
void FinishInterrupted(Console& console, std::string_view line);

/// Row `row` (1-25) as its 80 CP437 bytes.
std::string ScreenRow(const Console& console, int row);
/// The cell at column, row (both from 1).
const Cell& CellAt(const Console& console, int column, int row);
/// The screen as text: rows 1-25, each without trailing blanks, trailing empty rows left out,
/// glyphs in UTF-8 (in the console's glyphs when `text_on_terminal`), each row ended by LF.
std::string ScreenText(const Console& console);

}  // namespace tessivar
