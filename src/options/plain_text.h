// The sysop's own text files (TESSIVAR.CFG, TESSIVAR.OK) as an editor may have saved them: a UTF-8
// byte-order mark at the start (Notepad) is skipped, and a file in UTF-16 ("Unicode" in Notepad),
// which no line of would read as meant, is refused before anything is made.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen/console.h"

namespace tessivar {

/// The three bytes of a UTF-8 byte-order mark: EF BB BF.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

/// Why `bytes` are UTF-16 text, e.g. "it starts with the byte-order mark FF FE"; empty when they
/// are not: no byte-order mark FF FE or FE FF, and no first line (the bytes before the first LF)
/// of four bytes or more whose every other byte is NUL.
std::string Utf16Reason(std::string_view bytes);

/// Removes a UTF-8 byte-order mark from the start of `bytes`; true when there was one.
bool SkipUtf8Mark(std::string& bytes);

/// Reads `bytes` of the file `name` (the file for a message: `file_name`, its DOS and host path)
/// as plain text: a UTF-16 file ends the run with exit code 3 and one line that says to save it
/// as plain text; a UTF-8 byte-order mark is removed. True when there was one.
bool ReadAsPlainText(Console& console, std::string_view name, std::string_view file_name,
                     std::string& bytes);

}  // namespace tessivar
