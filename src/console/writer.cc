#include "console/writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/run_end.h"
#include "console/colour_table.h"
#include "platform/text/cp437.h"

namespace tessivar {

namespace {

constexpr unsigned char kColourCode = 3;  // ^C

unsigned char FoldCodeCharacter(unsigned char k) {
  return (k >= 'a' && k <= 'z') ? static_cast<unsigned char>(k - 'a' + 'A') : k;
}

/// Writes a coded text that may come in pieces, on the screen alone, so that each writer call
/// flushes once. A ^C waits for its code character, which may be the next piece's first byte.
struct CodedTextWriter {
  Screen& screen;
  bool code_pending = false;

  void Put(std::string_view text) {
    while (!text.empty()) {
      if (code_pending) {
        const ColourPair& entry =
            ColourTable[FoldCodeCharacter(static_cast<unsigned char>(text[0]))];
        SetColours(screen, entry.foreground, entry.background);
        code_pending = false;
        text.remove_prefix(1);
        continue;
      }
      // The glyphs up to the next ^C in one go.
      size_t code = text.find(static_cast<char>(kColourCode));
      PutChars(screen, text.substr(0, code));
      if (code == std::string_view::npos) return;
      code_pending = true;
      text.remove_prefix(code + 1);
    }
  }
  // A ^C in the last place has no code character: it shows nothing and the colours in force
  // stay, so a code still pending at the end is dropped.
};

/// The prepared text's cells where they fit, else its bytes; the writer then goes on after it.
void PutPrepared(CodedTextWriter& writer, const PreparedText& text) {
  Screen& screen = writer.screen;
  if (text.cells.empty() || !Cleared(screen) ||
      CursorColumn(screen) + static_cast<int>(text.cells.size()) > kScreenColumns) {
    writer.Put(text.coded);
    return;
  }
  PutCells(screen, text.cells.data(), text.cells.size());
  SetColours(screen, text.foreground, text.background);
}

/// WriteCodedAt of `first` (none when null) and `pieces` at `column`, `row` as cells made in one
/// go, where that is what writing them glyph by glyph would leave: on the cleared screen, with no
/// backspace, `first` prepared and in place, and the whole text ending before the row's end. The
/// cells are compared with the screen's and written only where they differ; the colours are left
/// at 7 on 0, the cursor where it was. False, with nothing changed, where it cannot be.
bool PutRowAt(Screen& screen, int row, int column, const PreparedText* first,
              std::initializer_list<std::string_view> pieces) {
  if (!Cleared(screen)) return false;
  column = std::clamp(column, 1, kScreenColumns);
  row = std::clamp(row, 1, kScreenRows);
  const int8_t foreground = screen.foreground;
  const int8_t background = screen.background;
  // The cells as words, as PutChars writes them: the glyph in the low byte, then the colours.
  auto colours_now = [&screen] {
    const Cell coloured{0, screen.foreground, screen.background};
    uint32_t colours;
    std::memcpy(&colours, &coloured, sizeof colours);
    return colours;
  };
  uint32_t words[kScreenColumns];
  size_t end = static_cast<size_t>(column - 1);  // the cells made go from column - 1 to here
  if (first != nullptr) {
    // As PutPrepared: the prepared cells where they fit, else the text as its bytes.
    if (first->cells.empty() || column + static_cast<int>(first->cells.size()) > kScreenColumns) {
      return false;
    }
    std::memcpy(words + end, first->cells.data(), first->cells.size() * sizeof(Cell));
    end += first->cells.size();
    SetColours(screen, first->foreground, first->background);
  }
  uint32_t colours = colours_now();
  bool code_pending = false;
  for (std::string_view piece : pieces) {
    if (!code_pending && end + piece.size() < kScreenColumns) {
      // Mostly glyphs alone, made in one sweep; one with a code or a backspace is made again.
      bool special = false;
      for (size_t i = 0; i < piece.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(piece[i]);
        special |= (c == kColourCode) | (c == '\b');
        words[end + i] = colours | c;
      }
      if (!special) {
        end += piece.size();
        continue;
      }
    }
    for (char byte : piece) {
      const unsigned char c = static_cast<unsigned char>(byte);
      if (code_pending) {
        const ColourPair& entry = ColourTable[FoldCodeCharacter(c)];
        SetColours(screen, entry.foreground, entry.background);
        colours = colours_now();
        code_pending = false;
      } else if (c == kColourCode) {
        code_pending = true;
      } else if (c == '\b' || end + 1 >= kScreenColumns) {
        // A backspace, or a text that reaches the row's end: glyph by glyph.
        screen.foreground = foreground;
        screen.background = background;
        return false;
      } else {
        words[end++] = colours | c;
      }
    }
  }
  const size_t begin = static_cast<size_t>(column - 1);
  Cell* at = &screen.cells[static_cast<size_t>(row - 1) * kScreenColumns + begin];
  const size_t bytes = (end - begin) * sizeof(Cell);
  if (std::memcmp(at, words + begin, bytes) != 0) {
    std::memcpy(static_cast<void*>(at), words + begin, bytes);
    ++screen.revision;
  }
  SetColours(screen, 7, 0);
  return true;
}

void PutCodedText(Screen& screen, std::string_view text) {
  CodedTextWriter{screen}.Put(text);
}

void PutCodedText(Screen& screen, std::initializer_list<std::string_view> pieces) {
  CodedTextWriter writer{screen};
  for (std::string_view piece : pieces) writer.Put(piece);
}

}  // namespace

std::string Coded(std::string_view text) {
  std::string coded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] == 'C') {
      coded += static_cast<char>(kColourCode);
      ++i;
    } else {
      coded += text[i];
    }
  }
  return coded;
}

PreparedText PrepareCoded(std::string_view coded) {
  PreparedText prepared;
  prepared.coded = std::string(coded);
  bool fits = !coded.empty() && static_cast<unsigned char>(coded[0]) == kColourCode &&
              coded.find('\b') == std::string_view::npos;
  if (!fits) return prepared;
  // Written on a screen of its own from column 1: the cells it leaves before the cursor.
  Screen scratch;
  ClearScreen(scratch);
  CodedTextWriter writer{scratch};
  writer.Put(coded);
  if (writer.code_pending || CursorRow(scratch) != 1) return prepared;
  prepared.cells.assign(scratch.cells.begin(), scratch.cells.begin() + (CursorColumn(scratch) - 1));
  prepared.foreground = scratch.foreground;
  prepared.background = scratch.background;
  return prepared;
}

void WriteCoded(Console& console, const PreparedText& first,
                std::initializer_list<std::string_view> pieces) {
  CodedTextWriter writer{console.screen};
  PutPrepared(writer, first);
  for (std::string_view piece : pieces) writer.Put(piece);
  FlushWhenDue(console);
}

void WriteCodedAt(Console& console, int row, int column, const PreparedText& first,
                  std::initializer_list<std::string_view> pieces) {
  if (PutRowAt(console.screen, row, column, &first, pieces)) {
    FlushWhenDue(console);
    return;
  }
  int remembered_column = CursorColumn(console.screen);
  int remembered_row = CursorRow(console.screen);
  MoveCursor(console.screen, column, row);
  CodedTextWriter writer{console.screen};
  PutPrepared(writer, first);
  for (std::string_view piece : pieces) writer.Put(piece);
  SetColours(console.screen, 7, 0);
  MoveCursor(console.screen, remembered_column, remembered_row);
  FlushWhenDue(console);
}

void WriteCoded(Console& console, std::string_view text) {
  PutCodedText(console.screen, text);
  FlushWhenDue(console);
}

void WriteCoded(Console& console, std::initializer_list<std::string_view> pieces) {
  PutCodedText(console.screen, pieces);
  FlushWhenDue(console);
}

void WriteCodedLine(Console& console, std::string_view text) {
  PutCodedText(console.screen, text);
  SetColours(console.screen, 7, 0);
  EndLine(console.screen);
  FlushWhenDue(console);
}

void WriteCodedAt(Console& console, int row, int column, std::string_view text) {
  WriteCodedAt(console, row, column, {text});
}

void WriteCodedAt(Console& console, int row, int column,
                  std::initializer_list<std::string_view> pieces) {
  if (PutRowAt(console.screen, row, column, nullptr, pieces)) {
    FlushWhenDue(console);
    return;
  }
  int remembered_column = CursorColumn(console.screen);
  int remembered_row = CursorRow(console.screen);
  MoveCursor(console.screen, column, row);
  PutCodedText(console.screen, pieces);
  SetColours(console.screen, 7, 0);
  MoveCursor(console.screen, remembered_column, remembered_row);
  FlushWhenDue(console);
}

void ShowErrorLine(Console& console, std::string_view message) {
  MoveCursor(console.screen, 1, 12);
  WriteCodedLine(console, Coded(kErrorLineStart) + std::string(message));
  // An error line is on the screen at once, whatever the frame rate.
  FlushConsole(console);
}

void FatalError(Console& console, std::string_view message, std::string_view detail) {
  ShowErrorLine(console, message);
  // Not 0: a scheduled job must be able to tell that no report was made.
  throw RunEnded{kExitNotAsSetUp, std::string(detail.empty() ? message : detail)};
}

void ShowIoErrorLine(Console& console, std::string_view message) {
  // Before the screen is drawn the line goes out plain where the cursor is, like the other
  // messages of that time.
  if (Cleared(console.screen)) MoveCursor(console.screen, 1, 12);
  PutCodedText(console.screen, Coded(kErrorLineStart));
  // A path may hold any byte. Byte 3 is shown, not taken as a colour code; a backspace would
  // step back over the path and hide part of it, so it shows as '?', as in the closing line.
  // Host names in it (the working directory's, a PATH directory's) show in their own letters.
  for (char c : HostTextToCp437(message)) {
    PutChar(console.screen, c == '\b' ? '?' : static_cast<unsigned char>(c));
  }
  SetColours(console.screen, 7, 0);
  EndLine(console.screen);
  FlushConsole(console);
}

}  // namespace tessivar
