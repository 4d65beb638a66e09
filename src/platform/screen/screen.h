// The 80x25 text screen as the program writes it: a cell grid with a cursor and current colours.
// Every operation changes this model only; the console (console.h) draws it on the terminal at a
// flush, as the difference from what the terminal shows.
//
// Only the backspace (8) is interpreted. Every other byte, control bytes included, is a CP437
// glyph on the screen, so no byte of a user record can drive the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
/// The colour of a cell the program never coloured: the console's colours at start-up.
inline constexpr int8_t kStartupColour = -1;

struct Cell {
  unsigned char glyph = ' ';
  int8_t foreground = kStartupColour;  ///< 0-15, or kStartupColour
  int8_t background = kStartupColour;  ///< 0-7, or kStartupColour
  /// Always 0: a cell is four bytes, so that a run of glyphs is compared and written a cell a
  /// word.
  uint8_t spare = 0;
};
static_assert(sizeof(Cell) == 4);

inline bool SameCell(const Cell& a, const Cell& b) {
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background;
}

/// A piece of what was written before the first clear (the message lines before the status
/// screen), which goes out as lines as it comes, not as cells.
struct PlainText {
  std::string glyphs;     ///< CP437 bytes
  std::string host_line;  ///< a line about the host as it has it (then `glyphs` in CP437)
  bool line_end = false;  ///< the piece ends its line; nothing is added to it after
};

struct Screen {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int column = 1;  ///< cursor, 1-80
  int row = 1;     ///< cursor, 1-25
  int8_t foreground = kStartupColour;
  int8_t background = kStartupColour;
  /// How often the screen was cleared, and the colours of the latest clear: a terminal that has
  /// seen fewer clears is erased in those colours before its cells are drawn.
  int clears = 0;
  int8_t clear_foreground = kStartupColour;
  int8_t clear_background = kStartupColour;
  /// Counts every change of a cell, so that a flush with nothing new compares no cells.
  uint64_t revision = 0;
  /// Before the first clear, what is written in order: the console sends it as lines.
  std::vector<PlainText> plain;
};

/// Whether the screen was ever cleared: before that, text goes out as plain lines.
inline bool Cleared(const Screen& screen) {
  return screen.clears > 0;
}

/// Clears the whole screen in the current colours and puts the cursor at column 1, row 1.
void ClearScreen(Screen& screen);
/// Moves the cursor; column and row are clamped to the screen.
void MoveCursor(Screen& screen, int column, int row);
inline int CursorColumn(const Screen& screen) {
  return screen.column;
}
inline int CursorRow(const Screen& screen) {
  return screen.row;
}
/// Sets the colours of the characters written from now on.
void SetColours(Screen& screen, int foreground, int background);
/// Writes one byte at the cursor in the current colours and advances: past column 80 to column 1
/// of the next row, scrolling up at the bottom row. Backspace (8) moves one column left, never
/// past column 1, and erases nothing.
void PutChar(Screen& screen, unsigned char c);
/// PutChar of each byte of `text` in turn, the same cells, cursor and plain text, but a run of
/// glyphs within a row is compared with the cells it lands on and only the cells that change are
/// written (a write that changes nothing leaves the revision as it was).
void PutChars(Screen& screen, std::string_view text);
/// Puts `cells` at the cursor as they are, the cursor after them, in the cleared screen; they
/// must end before column 80. Only a run that differs from the cells there is written. For a
/// constant text made into its cells once (the writer's prepared texts).
void PutCells(Screen& screen, const Cell* cells, size_t count);
/// Ends the line: the cursor goes to column 1 of the next row, scrolling at the bottom row.
void EndLine(Screen& screen);
/// Plain line output in the current colours, then a line end (the message lines written before
/// the status screen is drawn).
void WritePlainLine(Screen& screen, std::string_view text);
/// WritePlainLine for a line about the host (a drive table entry, a host directory): the screen
/// holds it as CP437 ('?' where CP437 has none, and for a backspace); written before the first
/// clear, it goes out in the host's own characters in a UTF-8 locale.
void WritePlainHostLine(Screen& screen, std::string_view text);

}  // namespace tessivar
