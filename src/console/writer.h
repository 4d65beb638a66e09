// The colour-coded console writer. In a colour-coded string the byte 3 (^C) and the code
// character after it select colours from ColourTable for the text that follows; the pair itself is
// not shown, and a small letter a-z as code character counts as its capital.
// Each call ends with one flush, so the screen is current when it returns; on a terminal with a
// frame rate (TerminalOutput::frame_interval_ns) the flush waits for the next frame, except after
// an error line, which is shown at once.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/console.h"

namespace tessivar {

/// A constant colour-coded text written as it reads, with "^C" standing for the code byte 3. Only
/// for the system's own texts: field values, paths and values from files go in as they are.
std::string Coded(std::string_view text);

/// A constant colour-coded text made by the compiler (CodedConstant): the bytes Coded would make,
/// held in place, so that writing it makes no string.
template <size_t N>
struct CodedBytes {
  char bytes[N] = {};
  size_t size = 0;
  constexpr operator std::string_view() const { return std::string_view(bytes, size); }
};

/// Coded of a string literal, at compile time: `constexpr auto kLabel = CodedConstant("^CUName");`.
template <size_t N>
consteval CodedBytes<N> CodedConstant(const char (&text)[N]) {
  CodedBytes<N> coded;
  // The literal's last byte is its terminator.
  for (size_t i = 0; i + 1 < N; ++i) {
    if (text[i] == '^' && i + 2 < N && text[i + 1] == 'C') {
      coded.bytes[coded.size++] = '\x03';
      ++i;
    } else {
      coded.bytes[coded.size++] = text[i];
    }
  }
  return coded;
}

/// A constant colour-coded text made once into the cells it writes and the colours it leaves.
/// Written where it ends before column 80, it costs one comparison with the cells there, and
/// they are written only when they differ; elsewhere it is written as its coded bytes. A text
/// that does not start with a code, or holds a backspace, is always written as its bytes.
struct PreparedText {
  std::string coded;
  std::vector<Cell> cells;  ///< empty: not prepared
  int8_t foreground = kStartupColour;
  int8_t background = kStartupColour;
};
PreparedText PrepareCoded(std::string_view coded);

/// Writes `text` at the cursor, obeying its colour codes; leaves the colours as its last code set
/// them. A ^C as the last byte shows nothing and keeps the colours in force.
void WriteCoded(Console& console, std::string_view text);
/// WriteCoded, then colours 7 on 0, then a line end.
void WriteCodedLine(Console& console, std::string_view text);
/// WriteCoded at `column`, `row`; then colours 7 on 0 and the cursor put back where it was, also
/// when the text ran on to the next row.
void WriteCodedAt(Console& console, int row, int column, std::string_view text);
/// WriteCoded and WriteCodedAt of a text given in pieces, written as the one text they make
/// joined: a ^C that ends one piece takes the first byte of the next as its code character, and
/// only a ^C that ends the last piece shows nothing. Field values, numbers and fills go in as
/// pieces of their own, so that no joined string is made.
void WriteCoded(Console& console, std::initializer_list<std::string_view> pieces);
void WriteCodedAt(Console& console, int row, int column,
                  std::initializer_list<std::string_view> pieces);
/// WriteCoded and WriteCodedAt of a prepared text followed by `pieces`, as the one text they
/// make.
void WriteCoded(Console& console, const PreparedText& first,
                std::initializer_list<std::string_view> pieces = {});
void WriteCodedAt(Console& console, int row, int column, const PreparedText& first,
                  std::initializer_list<std::string_view> pieces = {});
/// The error line's start: "*** " in light red, "Error" in white, ":" in yellow, then light grey.
inline constexpr std::string_view kErrorLineStart = "^C6*** ^CUError^C2:^C0 ";
/// The error line at row 12 from column 1: kErrorLineStart + message, by WriteCodedLine. The
/// run goes on; the caller ends it.
void ShowErrorLine(Console& console, std::string_view message);
/// ShowErrorLine, then the end of the run with exit code 3, the run could not be done as set up
/// (throws RunEnded). `detail` is the line for standard error, naming the file or the setting;
/// empty, the message itself.
[[noreturn]] void FatalError(Console& console, std::string_view message,
                             std::string_view detail = "");
/// The same error line for an input/output failure: the message is written as plain characters
/// (it may hold any byte of a path). At row 12 once the screen is drawn, as a plain line before.
/// Does not end the run; the caller returns exit code 1.
void ShowIoErrorLine(Console& console, std::string_view message);

}  // namespace tessivar
