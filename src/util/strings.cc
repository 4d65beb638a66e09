#include "util/strings.h"

namespace tessivar {

std::string FieldToStr(const char* field, size_t width) {
  return std::string(field, width);
}

std::string FieldText(const char* field, size_t width) {
  return TrimRight(FieldToStr(field, width));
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
  return n >= s.size() ? std::string(s) : std::string(s.substr(s.size() - n));
}

std::string CharStr(size_t n, char c) {
  return std::string(n, c);
}

std::string LongToStr(int64_t n) {
  return std::to_string(n);
}

std::string LineSafe(std::string_view s) {
  std::string safe(s);
  for (char& c : safe) {
    if (c == '\r' || c == '\n' || c == 26 || c == 27) c = '?';
  }
  return safe;
}

}  // namespace tessivar
