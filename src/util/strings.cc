/*
 * Turns fixed-width fields into text, trims and cuts byte strings, and makes numbers and line-safe
 * text. FieldText copies what FieldView finds, and LineSafe hands an empty string to
 * AppendLineSafe; no function keeps state between calls.
 */
#include "util/strings.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace tessivar {

std::string FieldToStr(const char* field, size_t width) {
  return std::string(field, width);
}

std::string FieldText(const char* field, size_t width) {
  return std::string(FieldView(field, width));
}

std::string_view FieldView(const char* field, size_t width) {
  // A field is mostly spaces at its end: eight at a time, then one by one.
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  while (width >= 8) {
    uint64_t word;
    // memcpy, since the field may start at any address; with eight equal bytes in kSpaces, byte
    // order does not matter.
    std::memcpy(&word, field + width - 8, sizeof word);
    // Five letters in a field of 20: one step to 12, then bytes 4 to 11 hold a letter and the
    // single steps go down to 5.
    if (word != kSpaces) break;
    width -= 8;
  }
  while (width > 0 && field[width - 1] == ' ') --width;
  return std::string_view(field, width);
}

std::string UpperStr(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string TrimLeft(std::string_view s) {
  size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  return std::string(s.substr(first));
}

std::string TrimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return std::string(s.substr(0, end));
}

std::string LeftStr(std::string_view s, size_t n) {
  return std::string(s.substr(0, n));
}

std::string RightStr(std::string_view s, size_t n) {
  // Testing n first keeps s.size() - n from wrapping below zero.
  return n >= s.size() ? std::string(s) : std::string(s.substr(s.size() - n));
}

std::string CharStr(size_t n, char c) {
  return std::string(n, c);
}

std::string LongToStr(int64_t n) {
  return std::to_string(n);
}

DecimalText Decimal(int64_t n) {
  DecimalText text;
  // to_chars writes no ending NUL, so size alone marks the end of the text.
  text.size = static_cast<size_t>(
      std::to_chars(text.digits, text.digits + sizeof text.digits, n).ptr - text.digits);
  return text;
}

namespace {

bool EndsOrDrives(char c) {
  return c == '\r' || c == '\n' || c == 26 || c == 27;
}

}  // namespace

std::string LineSafe(std::string_view s) {
  std::string safe;
  AppendLineSafe(safe, s);
  return safe;
}

void AppendLineSafe(std::string& out, std::string_view s) {
  // Runs of ordinary bytes go in whole; a field rarely holds any byte that must change.
  while (!s.empty()) {
    size_t run = 0;
    while (run < s.size() && !EndsOrDrives(s[run])) ++run;
    out.append(s.data(), run);
    // Nothing left to replace, and run + 1 would reach past the end.
    if (run == s.size()) break;
    out += '?';
    s.remove_prefix(run + 1);
  }
}

}  // namespace tessivar
