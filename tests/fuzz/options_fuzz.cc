// The options file's reader on any bytes: cutting them into lines, interpreting every stored line
// on a drawn screen, and reading restrict values, each checked against a second reading of the
// same rules.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "console/status_screen.h"
#include "driver/run.h"
#include "fuzz/fuzz_check.h"
#include "options/options.h"
#include "state/run_state.h"
#include "support/terminal.h"
#include "util/strings.h"

namespace tessivar::fuzz {
namespace {

/// The restrict value that `text` stands for, read by its shape: blanks, a sign, decimal digits
/// or "$" and capital hex digits to the end, within the signed 32-bit range (hex as a pattern of
/// at most eight significant digits). Nothing when it is no number.
std::optional<int32_t> RestrictNumber(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  std::string_view digits = text.substr(i);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    bool decimal = c >= '0' && c <= '9';
    if (!decimal && !(hex && c >= 'A' && c <= 'F')) return std::nullopt;
  }
  size_t first = digits.find_first_not_of('0');
  std::string_view significant = first == std::string_view::npos ? "" : digits.substr(first);
  if (hex) {
    if (significant.size() > 8) return std::nullopt;
    uint32_t pattern = significant.empty() ? 0 : std::stoul(std::string(significant), nullptr, 16);
    return static_cast<int32_t>(negative ? 0u - pattern : pattern);
  }
  if (significant.size() > 10) return std::nullopt;
  int64_t magnitude = significant.empty() ? 0 : std::stoll(std::string(significant));
  int64_t number = negative ? -magnitude : magnitude;
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(number);
}

void CheckRestrictValue(std::string_view text) {
  RestrictValue read = ReadRestrictValue(text);
  std::optional<int32_t> expected = RestrictNumber(text);
  Check(read.ok == expected.has_value(), "a restrict value read as a number or not, wrongly");
  if (read.ok) {
    Check(read.value == *expected, "a restrict value read as the wrong number");
  } else {
    Check(read.position >= 1 && static_cast<size_t>(read.position) <= text.size() + 1,
          "a failure position outside the text and the place after it");
  }
}

/// The stored lines: one for each line of the file but the comments (a line whose first byte, as
/// the file has it, is ";"), none a comment, and no more bytes than the file has.
void CheckCutLines(std::string_view bytes, const std::vector<std::string>& lines) {
  size_t expected = 0;
  size_t begin = 0;
  while (true) {
    size_t lf = bytes.find('\n', begin);
    size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    // The comment test comes before the byte before an LF is dropped: ";" alone is a comment.
    if (end == begin || bytes[begin] != ';') ++expected;
    if (lf == std::string_view::npos) break;
    begin = lf + 1;
  }
  Check(lines.size() == expected, "stored lines are not the lines less the comments");
  size_t stored_bytes = 0;
  for (const std::string& line : lines) {
    Check(line.empty() || line[0] != ';', "a comment was stored");
    stored_bytes += line.size();
  }
  Check(stored_bytes <= bytes.size(), "the stored lines hold more bytes than the file");
}

struct Settings {
  bool handles = true, names = true, phones = true, passwords = true;
  int32_t threshold = 1;
  bool numeric_error = false;
};

/// The settings the stored lines make, applied in file order up to a malformed RESTRICT= value.
Settings ExpectedSettings(const std::vector<std::string>& lines) {
  Settings settings;
  for (const std::string& line : lines) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = TrimLeft(UpperStr(line.substr(0, equals + 1)));
    std::string value = TrimRight(UpperStr(line.substr(equals + 1)));
    if (key == "HANDLES=") settings.handles = value != "NO";
    if (key == "NAMES=") settings.names = value != "NO";
    if (key == "PHONE=") settings.phones = value != "NO";
    if (key == "PASSWORDS=") settings.passwords = value != "NO";
    if (key == "RESTRICT=") {
      std::optional<int32_t> number = RestrictNumber(value);
      if (!number) {
        settings.numeric_error = true;
        return settings;
      }
      settings.threshold = *number;
    }
  }
  return settings;
}

}  // namespace
}  // namespace tessivar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessivar;
  using namespace tessivar::fuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size > kOptionsBufferSize) return 0;  // refused whole, never cut

  std::vector<std::string> lines = StoredConfigLines(CutConfigFile(bytes));
  CheckCutLines(bytes, lines);

  auto run = std::make_unique<RunRec>();
  RunState* state = &run->state;
  RunResources* resources = &run->resources;
  SetStartingOptions(*state);
  std::string stream;
  resources->console.output.mode = ConsoleMode::kTerminal;
  resources->console.output.utf8 = size % 2 == 0;
  resources->console.output.sink = [&stream](std::string_view flushed) { stream.append(flushed); };
  DrawFrame(resources->console);
  bool ended = false;
  try {
    for (const std::string& line : lines) InterpretConfigLine(*state, resources->console, line);
  } catch (const RunEnded& end) {
    Check(end.exit_code == 3, "a numeric error with an exit code other than 3");
    ended = true;
  }
  FinishConsole(resources->console);
  CheckCursor(resources->console);
  Check(tessivar::testing::ShowsModel(
            tessivar::testing::ReplayTerminal(stream, resources->console.output.utf8),
            resources->console),
        "the terminal does not show the model");

  Settings expected = ExpectedSettings(lines);
  Check(ended == expected.numeric_error, "a numeric error where none was due, or none where due");
  // A backspace in the value shown steps back over the line (the console obeys it wherever it
  // comes from), and a value of some thousand bytes runs past row 25 and scrolls the line away,
  // so the line's start is asked for only of a short file without backspaces.
  if (ended && bytes.size() < 1000 && bytes.find('\b') == std::string_view::npos) {
    Check(tessivar::testing::ScreenRow(resources->console, 12)
                  .rfind("*** Error: Numeric Format Incorrect at position ", 0) == 0,
          "the numeric error line is not at row 12");
  } else if (!ended) {
    Check(state->CheckHandles == expected.handles && state->CheckNames == expected.names &&
              state->CheckPhones == expected.phones && state->CheckPasswords == expected.passwords,
          "a check switched other than its last line says");
    Check(state->RestrictThreshold == expected.threshold, "the wrong restrict threshold");
  }

  // The restrict value reader on the raw bytes, and on every value as the lines make it.
  CheckRestrictValue(bytes.substr(0, 300));
  for (const std::string& line : lines) {
    size_t equals = line.find('=');
    if (equals != std::string::npos)
      CheckRestrictValue(TrimRight(UpperStr(line.substr(equals + 1))));
  }
  return 0;
}
