#include "options/plain_text.h"

#include "console/writer.h"

namespace tessivar {

namespace {

/// Whether every byte at an even (`odd` false) or odd place of `line` is NUL.
bool NulAtEveryOther(std::string_view line, bool odd) {
  for (size_t i = odd ? 1 : 0; i < line.size(); i += 2) {
    if (line[i] != '\0') return false;
  }
  return true;
}

}  // namespace

std::string Utf16Reason(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return "it starts with the byte-order mark FF FE";
  if (bytes.starts_with("\xFE\xFF")) return "it starts with the byte-order mark FE FF";
  constexpr size_t kShortestLine = 4;
  std::string_view first_line = bytes.substr(0, bytes.find('\n'));
  if (first_line.size() >= kShortestLine &&
      (NulAtEveryOther(first_line, false) || NulAtEveryOther(first_line, true))) {
    return "every other byte of its first line is NUL";
  }
  return "";
}

bool SkipUtf8Mark(std::string& bytes) {
  if (!bytes.starts_with(kUtf8Mark)) return false;
  bytes.erase(0, kUtf8Mark.size());
  return true;
}

bool ReadAsPlainText(Console& console, std::string_view name, std::string_view file_name,
                     std::string& bytes) {
  if (std::string reason = Utf16Reason(bytes); !reason.empty()) {
    std::string screen = std::string(name) + " is UTF-16 text: save it as plain text!";
    FatalError(console, screen,
               std::string(name) + " is UTF-16 text (" + reason + "): save " +
                   std::string(file_name) +
                   " as plain text (in Notepad: Save As, Encoding ANSI or UTF-8)");
  }
  return SkipUtf8Mark(bytes);
}

}  // namespace tessivar
