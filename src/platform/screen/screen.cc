#include "platform/screen/screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/text/cp437.h"

namespace tessivar {

namespace {

constexpr unsigned char kBackspace = 8;

Cell& CellRef(Screen& screen, int column, int row) {
  return screen.cells[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))];
}

/// The piece that text written before the first clear goes on: the last one, unless its line has
/// ended.
PlainText& OpenPlainText(Screen& screen) {
  if (screen.plain.empty() || screen.plain.back().line_end) screen.plain.emplace_back();
  return screen.plain.back();
}

/// Moves every row up by one and blanks the bottom row in the current colours.
void ScrollUp(Screen& screen) {
  std::copy(screen.cells.begin() + kScreenColumns, screen.cells.end(), screen.cells.begin());
  for (int column = 1; column <= kScreenColumns; ++column) {
    CellRef(screen, column, kScreenRows) = Cell{' ', screen.foreground, screen.background};
  }
}

/// Cursor to column 1 of the next row, scrolling at the bottom row.
void NextRow(Screen& screen) {
  screen.column = 1;
  if (screen.row < kScreenRows) {
    ++screen.row;
    return;
  }
  ScrollUp(screen);
  ++screen.revision;
}

/// PutChar of a glyph, in the cells alone.
void PutCell(Screen& screen, unsigned char c) {
  CellRef(screen, screen.column, screen.row) = Cell{c, screen.foreground, screen.background};
  ++screen.revision;
  if (screen.column < kScreenColumns) {
    ++screen.column;
  } else {
    NextRow(screen);
  }
}

}  // namespace

void PutChars(Screen& screen, std::string_view text) {
  if (!Cleared(screen)) {
    for (char c : text) PutChar(screen, static_cast<unsigned char>(c));
    return;
  }
  // A cell as a word: the glyph in the low byte, then the colours, then the spare 0.
  const Cell coloured{0, screen.foreground, screen.background};
  uint32_t colours;
  std::memcpy(&colours, &coloured, sizeof colours);
  uint32_t changed = 0;
  size_t at = 0;
  while (at < text.size()) {
    // The glyphs up to the row's end or the next backspace, straight into the row's cells.
    size_t room = static_cast<size_t>(kScreenColumns - screen.column + 1);
    std::string_view run = text.substr(at, room);
    run = run.substr(0, run.find(static_cast<char>(kBackspace)));
    Cell* cells = &CellRef(screen, screen.column, screen.row);
    for (size_t i = 0; i < run.size(); ++i) {
      uint32_t wanted = colours | static_cast<unsigned char>(run[i]);
      uint32_t held;
      std::memcpy(&held, cells + i, sizeof held);
      changed |= held ^ wanted;
      std::memcpy(static_cast<void*>(cells + i), &wanted, sizeof wanted);
    }
    screen.column += static_cast<int>(run.size());
    at += run.size();
    if (screen.column > kScreenColumns) {
      // Past column 80, as PutCell goes on.
      screen.column = kScreenColumns;
      NextRow(screen);
    } else if (at < text.size()) {
      PutChar(screen, kBackspace);
      ++at;
    }
  }
  if (changed != 0) ++screen.revision;
}

void PutCells(Screen& screen, const Cell* cells, size_t count) {
  Cell* at = &CellRef(screen, screen.column, screen.row);
  if (std::memcmp(at, cells, count * sizeof(Cell)) != 0) {
    std::memcpy(static_cast<void*>(at), cells, count * sizeof(Cell));
    ++screen.revision;
  }
  screen.column += static_cast<int>(count);
}

void ClearScreen(Screen& screen) {
  for (Cell& cell : screen.cells) cell = Cell{' ', screen.foreground, screen.background};
  screen.column = 1;
  screen.row = 1;
  ++screen.clears;
  screen.clear_foreground = screen.foreground;
  screen.clear_background = screen.background;
  ++screen.revision;
}

void MoveCursor(Screen& screen, int column, int row) {
  screen.column = std::clamp(column, 1, kScreenColumns);
  screen.row = std::clamp(row, 1, kScreenRows);
}

void SetColours(Screen& screen, int foreground, int background) {
  screen.foreground =
      static_cast<int8_t>(foreground == kStartupColour ? kStartupColour : foreground & 0x0F);
  screen.background =
      static_cast<int8_t>(background == kStartupColour ? kStartupColour : background & 0x07);
}

void PutChar(Screen& screen, unsigned char c) {
  if (c == kBackspace) {
    if (screen.column > 1) --screen.column;
    return;
  }
  PutCell(screen, c);
  if (!Cleared(screen)) OpenPlainText(screen).glyphs += static_cast<char>(c);
}

void EndLine(Screen& screen) {
  NextRow(screen);
  if (!Cleared(screen)) OpenPlainText(screen).line_end = true;
}

void WritePlainLine(Screen& screen, std::string_view text) {
  for (char c : text) PutChar(screen, static_cast<unsigned char>(c));
  EndLine(screen);
}

void WritePlainHostLine(Screen& screen, std::string_view text) {
  std::string glyphs = HostTextToCp437(text);
  // A backspace among the bytes would step back over the line.
  std::replace(glyphs.begin(), glyphs.end(), '\b', '?');
  for (char c : glyphs) PutCell(screen, static_cast<unsigned char>(c));
  NextRow(screen);
  if (!Cleared(screen)) {
    screen.plain.push_back(PlainText{std::move(glyphs), std::string(text), true});
  }
}

}  // namespace tessivar
