#include "options/options.h"

#include <memory>
#include <utility>

#include "base/run_end.h"
#include "console/status_screen.h"
#include "console/writer.h"
#include "options/plain_text.h"
#include "platform/files/files.h"
#include "state/run_state.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// A digit is refused once the value read so far has reached 2^28, before the digit could
/// overflow it, so a long number fails at the digit where it became too long.
constexpr uint32_t kDigitLimit = 268435456;

RestrictValue Failed(size_t index) {
  return RestrictValue{false, 0, static_cast<int>(index) + 1};
}

}  // namespace

OptionsFile ReadOptionsFile(RunState& state, RunResources& resources) {
  FoundFile found;
  if (!FindFile(resources.fs, "TESSIVAR.CFG", PathSearchList(state.path_variable), found)) {
    // Something else under the name (a directory, say) is no options file, and standard error
    // says so: the sysop would look for a missing file.
    std::string there;
    for (const std::string& place :
         FindFilePlaces("TESSIVAR.CFG", PathSearchList(state.path_variable))) {
      std::string why = WhyNoOrdinaryFile(resources.fs, place);
      if (why.starts_with("it is ")) {
        there = DosAndHostPath(resources.fs, place) + " is there, but " + why + ". ";
        break;
      }
    }
    FatalError(
        resources.console, "TESSIVAR.CFG not found!",
        "TESSIVAR.CFG not found! " + there + "Looked in the current directory and along PATH: " +
            PlacesLookedIn(resources.fs, "TESSIVAR.CFG", PathSearchList(state.path_variable)));
  }
  OpenFile file = OpenForReading(resources.fs, found.dos_path);
  NoteHostFile(resources.host_files, file);
  OptionsFile options{file.dos_path, file.host_path, found.dos_path, ""};
  // Free memory cannot be asked for portably, so the buffer always has its full size; a file
  // that does not fit is refused rather than read in part.
  int64_t size = FileSize(file);
  if (size > static_cast<int64_t>(kOptionsBufferSize)) {
    FatalError(resources.console, "TESSIVAR.CFG too large!",
               "TESSIVAR.CFG too large! " + OptionsFileName(options) + " has " +
                   std::to_string(size) + " bytes, more than the " +
                   std::to_string(kOptionsBufferSize) + " it may have");
  }
  options.bytes.resize(static_cast<size_t>(size));
  ReadExactly(file, 0, options.bytes.data(), options.bytes.size(),
              "file became shorter while it was read");
  CloseFile(file);
  options.utf8_mark =
      ReadAsPlainText(resources.console, "TESSIVAR.CFG", OptionsFileName(options), options.bytes);
  return options;
}

std::string OptionsFileName(const OptionsFile& file) {
  return file.dos_path + " (" + file.host_path + ")";
}

void LoadOptions(RunState& state, RunResources& resources) {
  OptionsFile file = ReadOptionsFile(state, resources);
  std::vector<ConfigFileLine> lines = CutConfigFile(file.bytes);
  file.bytes = std::string();  // the read buffer goes before the lines are interpreted
  state.ConfigLines = StoredConfigLines(lines);

  for (const ConfigFileLine& line : lines)
    ApplyConfigFileLine(state, resources.console, line, file);

  ShowOptionsStep(resources.console);
  EndIfNothingToDo(state, resources.console, file);
}

void ApplyConfigFileLine(RunState& state, Console& console, const ConfigFileLine& line,
                         const OptionsFile& file) {
  if (line.comment) return;
  try {
    InterpretConfigLine(state, console, line.text);
  } catch (RunEnded& ended) {
    // Standard error names the very line, which the screen has no room for.
    ended.detail += ", line " + std::to_string(line.number) + " of " + OptionsFileName(file);
    throw;
  }
}

void EndIfNothingToDo(RunState& state, Console& console, const OptionsFile& file) {
  if (!state.CheckHandles && !state.CheckNames && !state.CheckPhones && !state.CheckPasswords) {
    FatalError(console, "Nothing to do!",
               "Nothing to do! " + OptionsFileName(file) +
                   " switches every comparison off: HANDLES=, NAMES=, PHONE= and PASSWORDS= "
                   "are all NO");
  }
}

std::vector<ConfigFileLine> CutConfigFile(std::string_view bytes) {
  std::vector<ConfigFileLine> lines;
  // A comment is told by the first byte of the line as the file has it, before anything of the
  // line is dropped: a lone ";" before an LF is a comment, not an empty line.
  auto store = [&lines](std::string_view line, bool ends_with_lf) {
    bool comment = !line.empty() && line.front() == ';';
    // Only the CR of a CR LF pair is dropped: a file typed with bare LF line ends (any Linux
    // editor) keeps every character of its lines, and PASSWORDS=NO still reads as NO.
    if (ends_with_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(ConfigFileLine{static_cast<int>(lines.size()) + 1, std::string(line), comment});
  };
  size_t begin = 0;
  for (size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', begin)) {
    store(bytes.substr(begin, lf - begin), true);
    begin = lf + 1;
  }
  // The bytes after the last LF are a last line with all its bytes, even when there are none: a
  // lone CR at the very end of the file stays in it.
  store(bytes.substr(begin), false);
  return lines;
}

std::vector<std::string> StoredConfigLines(const std::vector<ConfigFileLine>& lines) {
  std::vector<std::string> stored;
  for (const ConfigFileLine& line : lines) {
    if (!line.comment) stored.push_back(line.text);
  }
  return stored;
}

const std::vector<OptionKey>& OptionKeys() {
  static const std::vector<OptionKey> keys = {
      {"HANDLES=", OptionKind::kOffOnlyByNo, &RunState::CheckHandles, "compare handles"},
      {"NAMES=", OptionKind::kOffOnlyByNo, &RunState::CheckNames, "compare real names"},
      {"PHONE=", OptionKind::kOffOnlyByNo, &RunState::CheckPhones, "compare phone numbers"},
      {"PASSWORDS=", OptionKind::kOffOnlyByNo, &RunState::CheckPasswords, "compare passwords"},
      {"RESTRICT=", OptionKind::kRestrictValue, nullptr, "the restrict threshold"},
      {"ALIKE=", OptionKind::kOnOnlyByYes, &RunState::check_alike,
       "report look-alike handles, names and phones"},
      {"BLANKS=", OptionKind::kOffOnlyByNo, &RunState::blanks_match,
       "blank handles, names and passwords match"},
      {"GROUPS=", OptionKind::kOnOnlyByYes, &RunState::list_groups,
       "end the report with the groups of linked accounts"},
      {"CSV=", OptionKind::kOnOnlyByYes, &RunState::write_csv,
       "write TESSIVAR.CSV beside the report"},
      {"KNOWN=", OptionKind::kOnOnlyByYes, &RunState::read_known,
       "leave out what TESSIVAR.OK names as known"},
      {"REPEATS=", OptionKind::kOffOnlyByNo, &RunState::repeats,
       "add numbers RESTRICT.CBV holds, and blank ones"},
      {"OWNPHONE=", OptionKind::kOnOnlyByYes, &RunState::own_phone,
       "restrict only users with a phone match of their own"},
      {"LOG=", OptionKind::kOnOnlyByYes, &RunState::write_log,
       "append what the run did to TESSIVAR.LOG"},
      {"SUMMARY=", OptionKind::kOnOnlyByYes, &RunState::write_summary,
       "end the report with a summary of the run"},
      {"INACTIVE=", OptionKind::kOnOnlyByYes, &RunState::check_inactive,
       "also compare with closed accounts (level 0 or below)"},
      {"WEAK=", OptionKind::kOnOnlyByYes, &RunState::list_weak_passwords,
       "list the accounts whose password can be guessed"},
  };
  return keys;
}

const OptionKey* FindOptionKey(std::string_view key) {
  for (const OptionKey& option : OptionKeys()) {
    if (option.key == key) return &option;
  }
  return nullptr;
}

ConfigSetting ReadConfigSetting(std::string_view line) {
  size_t equals = line.find('=');
  size_t p = equals == std::string_view::npos ? 0 : equals + 1;
  // The key keeps its "=", so a blank between the key word and "=" makes it unrecognised; the
  // value keeps its leading blanks, so "HANDLES= NO" is not "NO".
  return ConfigSetting{TrimLeft(UpperStr(line.substr(0, p))), TrimRight(UpperStr(line.substr(p)))};
}

bool SwitchValue(OptionKind kind, std::string_view value) {
  // A comparison is switched off only by exactly NO; an opt-in key is switched on only by exactly
  // YES, so that a file which does not ask for it runs as it always did.
  return kind == OptionKind::kOnOnlyByYes ? value == "YES" : value != "NO";
}

void InterpretConfigLine(RunState& state, Console& console, std::string_view line) {
  ConfigSetting setting = ReadConfigSetting(line);
  // A key that is none of these, the empty key included, makes the line have no effect.
  const OptionKey* option = FindOptionKey(setting.key);
  if (option == nullptr) return;
  if (option->kind != OptionKind::kRestrictValue) {
    state.*(option->flag) = SwitchValue(option->kind, setting.value);
    return;
  }
  RestrictValue number = ReadRestrictValue(setting.value);
  if (!number.ok) NumericError(console, setting.value, number.position);
  state.RestrictThreshold = number.value;
}

RestrictValue ReadRestrictValue(std::string_view text) {
  size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = i < n && text[i] == '$';
  if (hex) ++i;
  if (i == n) return Failed(n);  // no digit at all: one past the end

  if (hex) {
    // Taken as a 32-bit pattern: eight F digits are -1, and a "-" negates the pattern.
    uint32_t pattern = 0;
    for (; i < n; ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0 || pattern >= kDigitLimit) return Failed(i);
      pattern = pattern * 16 + static_cast<uint32_t>(digit);
    }
    if (negative) pattern = 0u - pattern;
    return RestrictValue{true, static_cast<int32_t>(pattern), 0};
  }

  int64_t magnitude = 0;
  for (; i < n; ++i) {
    char c = text[i];
    if (c < '0' || c > '9' || magnitude >= kDigitLimit) return Failed(i);
    magnitude = magnitude * 10 + (c - '0');
  }
  int64_t number = negative ? -magnitude : magnitude;
  if (number < INT32_MIN || number > INT32_MAX) return Failed(n);  // one past the last digit
  return RestrictValue{true, static_cast<int32_t>(number), 0};
}

void NumericError(Console& console, std::string_view value, int position) {
  // The value is shown in brackets with the character at the failing position in yellow; a
  // position past the end highlights nothing.
  size_t before = position > 1 ? static_cast<size_t>(position - 1) : 0;
  std::string at = before < value.size() ? std::string(1, value[before]) : std::string();
  std::string after = before + 1 < value.size() ? std::string(value.substr(before + 1)) : "";

  MoveCursor(console.screen, 1, 12);
  WriteCoded(console,
             Coded(std::string(kErrorLineStart) + "Numeric Format Incorrect at position ") +
                 LongToStr(position));
  WriteCoded(console,
             Coded(" ^C-(^C0") + LeftStr(value, before) + Coded("^C2") + at + Coded("^C0"));
  WriteCoded(console, after + Coded("^C-)"));
  // Unlike FatalError no line end is written and the colours stay as "^C-" set them. As every
  // error line, it is on the screen at once.
  FlushConsole(console);
  // Standard error shows the value as the screen does: every byte as its glyph.
  throw RunEnded{kExitNotAsSetUp, "Numeric Format Incorrect at position " + LongToStr(position) +
                                      " of RESTRICT=" + Cp437TextToUtf8(value)};
}

}  // namespace tessivar
