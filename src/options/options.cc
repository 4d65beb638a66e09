#include "options/options.h"

#include <memory>

#include "console/status_screen.h"
#include "console/writer.h"
#include "platform/files/files.h"
#include "platform/run_end.h"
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

void LoadOptions(RunState& state) {
  FoundFile found;
  if (!FindFile(state.fs, "TESSIVAR.CFG", PathSearchList(state.PathVariable), found)) {
    FatalError(state.console, "TESSIVAR.CFG not found!");
  }

  {
    OpenFile file = OpenForReading(state.fs, found.dos_path);
    NoteHostFile(state.host_files, file);
    // Free memory cannot be asked for portably, so the buffer always has its full size; a file
    // that does not fit is refused rather than read in part.
    int64_t size = FileSize(file);
    if (size > static_cast<int64_t>(kOptionsBufferSize)) {
      FatalError(state.console, "TESSIVAR.CFG too large!");
    }
    std::unique_ptr<char[]> buffer(new char[kOptionsBufferSize]);
    size_t length = static_cast<size_t>(size);
    ReadExactly(file, 0, buffer.get(), length, "file became shorter while it was read");
    state.ConfigLines = CutConfigLines(std::string_view(buffer.get(), length));
    CloseFile(file);
  }  // the buffer is released here, before the lines are interpreted

  for (const std::string& line : state.ConfigLines) InterpretConfigLine(state, line);

  ShowOptionsStep(state.console);
  if (!state.CheckHandles && !state.CheckNames && !state.CheckPhones && !state.CheckPasswords) {
    FatalError(state.console, "Nothing to do!");
  }
}

std::vector<std::string> CutConfigLines(std::string_view bytes) {
  std::vector<std::string> lines;
  // A comment is told by the first byte of the line as the file has it, before anything of the
  // line is dropped: a lone ";" before an LF is a comment, not an empty line.
  auto store = [&lines](std::string_view line, bool ends_with_lf) {
    if (!line.empty() && line.front() == ';') return;
    // Only the CR of a CR LF pair is dropped: a file typed with bare LF line ends (any Linux
    // editor) keeps every character of its lines, and PASSWORDS=NO still reads as NO.
    if (ends_with_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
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

const std::vector<OptionKey>& OptionKeys() {
  static const std::vector<OptionKey> keys = {
      {"HANDLES=", OptionKind::kOffOnlyByNo, &RunState::CheckHandles, "compare handles"},
      {"NAMES=", OptionKind::kOffOnlyByNo, &RunState::CheckNames, "compare real names"},
      {"PHONE=", OptionKind::kOffOnlyByNo, &RunState::CheckPhones,
       "compare phone numbers (NO also leaves RESTRICT.CBV alone)"},
      {"PASSWORDS=", OptionKind::kOffOnlyByNo, &RunState::CheckPasswords, "compare passwords"},
      {"RESTRICT=", OptionKind::kRestrictValue, nullptr,
       "the restrict threshold: the run's phone matches that add a reported user to "
       "RESTRICT.CBV (negative: nobody)"},
      {"ALIKE=", OptionKind::kOnOnlyByYes, &RunState::CheckAlike,
       "also report handles, real names and phone numbers that look alike"},
      {"BLANKS=", OptionKind::kOffOnlyByNo, &RunState::BlanksMatch,
       "a blank handle, real name or password matches another blank one"},
      {"GROUPS=", OptionKind::kOnOnlyByYes, &RunState::ListGroups,
       "end the report with the groups of linked accounts"},
      {"CSV=", OptionKind::kOnOnlyByYes, &RunState::WriteCsv,
       "also write the Dupe lines to TESSIVAR.CSV beside the report"},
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

void InterpretConfigLine(RunState& state, std::string_view line) {
  ConfigSetting setting = ReadConfigSetting(line);
  // A key that is none of these, the empty key included, makes the line have no effect.
  const OptionKey* option = FindOptionKey(setting.key);
  if (option == nullptr) return;
  if (option->kind != OptionKind::kRestrictValue) {
    state.*(option->flag) = SwitchValue(option->kind, setting.value);
    return;
  }
  RestrictValue number = ReadRestrictValue(setting.value);
  if (!number.ok) NumericError(state.console, setting.value, number.position);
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
  throw RunEnded{kExitNotAsSetUp};
}

}  // namespace tessivar
