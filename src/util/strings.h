// The shared string helpers. Strings are byte strings in code page 437: any byte, NUL included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessivar {

/// The fixed-width field of `width` bytes as a string of exactly that many bytes, fill included.
std::string FieldToStr(const char* field, size_t width);
/// The field as it is shown and written: TrimRight(FieldToStr(field, width)), so without its
/// trailing spaces; leading spaces and every other byte stay.
std::string FieldText(const char* field, size_t width);
/// FieldText as a view of the field's own bytes, for text that is only written, not kept.
std::string_view FieldView(const char* field, size_t width);
/// Each of a-z replaced by its capital; every other byte unchanged.
std::string UpperStr(std::string_view s);
/// Without leading spaces (byte 32 only).
std::string TrimLeft(std::string_view s);
/// Without trailing spaces (byte 32 only).
std::string TrimRight(std::string_view s);
/// The first n characters (all of s when shorter).
std::string LeftStr(std::string_view s, size_t n);
/// The last n characters (all of s when shorter; empty for n = 0).
std::string RightStr(std::string_view s, size_t n);
/// n copies of c.
std::string CharStr(size_t n, char c);
/// Decimal text, with a leading "-" when negative.
std::string LongToStr(int64_t n);
/// LongToStr's text held in place, for a number that is only written: no string is made.
struct DecimalText {
  char digits[20];  ///< room for -9223372036854775808
  size_t size = 0;
  operator std::string_view() const { return std::string_view(digits, size); }
};
DecimalText Decimal(int64_t n);
/// A field's bytes as a line of the report or the restrict list holds them: CR (13), LF (10),
/// the end-of-file mark (26) and ESC (27) each become '?', so that no field can end a line, end
/// the file or drive the terminal of whoever shows the file; every other byte stays.
std::string LineSafe(std::string_view s);
/// Appends LineSafe(s) to `out`.
void AppendLineSafe(std::string& out, std::string_view s);

}  // namespace tessivar
