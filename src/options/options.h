// The options file TESSIVAR.CFG: found along the current directory and PATH, read whole with one
// read, cut into lines and applied in file order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/console.h"

namespace tessivar {

struct RunResources;
struct RunState;

/// The size of the one read buffer; a larger options file is refused.
inline constexpr size_t kOptionsBufferSize = 65528;

/// The options file as a run finds and reads it.
struct OptionsFile {
  std::string dos_path;   ///< the full DOS path it was read from
  std::string host_path;  ///< the host file read
  /// The path the lookup found it under: the bare name in the current directory, else the name
  /// in a directory of PATH.
  std::string found_as;
  std::string bytes;       ///< all of it, but a UTF-8 byte-order mark at its start
  bool utf8_mark = false;  ///< it started with a UTF-8 byte-order mark (skipped)
};

/// Finds TESSIVAR.CFG (the current directory, then PATH) and reads it whole with one read. Ends
/// the run on "TESSIVAR.CFG not found!", "TESSIVAR.CFG too large!" (a file larger than the read
/// buffer) and a file in UTF-16; a UTF-8 byte-order mark at its start is skipped.
OptionsFile ReadOptionsFile(RunState& state, RunResources& resources);
/// The file for a message: "C:\TAVU\TESSIVAR.CFG (/srv/bbs/TAVU/TESSIVAR.CFG)".
std::string OptionsFileName(const OptionsFile& file);

/// Finds, reads, cuts and interprets the options file, then shows its step line. Ends the run on
/// "TESSIVAR.CFG not found!", "TESSIVAR.CFG too large!", a malformed RESTRICT= value and when
/// every comparison is off ("Nothing to do!").
void LoadOptions(RunState& state, RunResources& resources);

/// One line of the options file.
struct ConfigFileLine {
  int number = 0;        ///< counted from 1, comments included
  std::string text;      ///< its bytes without the line end
  bool comment = false;  ///< its first byte is ';': not stored, no effect
};

/// The file's bytes cut into lines: a line ends at each LF, and a CR just before that LF is
/// dropped with it (CR LF and bare LF line ends both read as written; a CR anywhere else stays);
/// the bytes after the last LF form a last line (empty or not); a line whose first byte is ';' is
/// a comment.
std::vector<ConfigFileLine> CutConfigFile(std::string_view bytes);
/// The lines that are stored (RunState::ConfigLines): those of the cut file that are no comment.
std::vector<std::string> StoredConfigLines(const std::vector<ConfigFileLine>& lines);

/// Applies one line of `file` (a comment has no effect). A malformed RESTRICT= value ends the run
/// through NumericError, its line for standard error naming the line and the file.
void ApplyConfigFileLine(RunState& state, Console& console, const ConfigFileLine& line,
                         const OptionsFile& file);
/// Ends the run with "Nothing to do!" when every comparison is off.
void EndIfNothingToDo(RunState& state, Console& console, const OptionsFile& file);

/// How the value of a key sets its option.
enum class OptionKind {
  kOffOnlyByNo,    ///< a switch, on by default, that only the value NO turns off
  kOnOnlyByYes,    ///< a switch, off by default, that only the value YES turns on (opt-in keys)
  kRestrictValue,  ///< a number read by ReadRestrictValue; a malformed one ends the run
};

/// One key of the options file. The table of them (OptionKeys) is the one place that names the
/// keys: loading the file and --check both go by it.
struct OptionKey {
  std::string_view key;  ///< the key word and its "=", in capitals: "HANDLES="
  OptionKind kind;
  bool RunState::*flag;      ///< the switch the key sets; null for kRestrictValue
  std::string_view meaning;  ///< what the option does, e.g. "compare handles"
};

/// Every key, in the order the settings in force are shown.
const std::vector<OptionKey>& OptionKeys();
/// The key whose key word and "=" are `key` (capitals, as a line's key is read); null for none.
const OptionKey* FindOptionKey(std::string_view key);

/// A stored line read as a setting: the key is the line up to and including its first "=", in
/// capitals and without leading blanks (empty when the line has no "="); the value is the rest,
/// in capitals and without trailing blanks.
struct ConfigSetting {
  std::string key;
  std::string value;
};
ConfigSetting ReadConfigSetting(std::string_view line);

/// Whether a switch of `kind` is on with `value` (upper case, trimmed as ReadConfigSetting has it).
bool SwitchValue(OptionKind kind, std::string_view value);

/// Applies one stored line to the options. Ends the run through NumericError on a malformed
/// RESTRICT= value.
void InterpretConfigLine(RunState& state, Console& console, std::string_view line);

struct RestrictValue {
  bool ok = false;
  int32_t value = 0;  ///< when ok
  int position = 0;   ///< when not ok: the 1-based place at which reading failed
};

/// Reads a restrict value: leading blanks, one optional sign, decimal digits or '$' and hex
/// digits running to the end; signed 32-bit, hex as a two's-complement pattern.
RestrictValue ReadRestrictValue(std::string_view text);

/// The numeric error line at row 12, the value in brackets with the failing character
/// highlighted. No line end; the colours stay those "^C-" set. Ends the run with exit code 3.
[[noreturn]] void NumericError(Console& console, std::string_view value, int position);

}  // namespace tessivar
