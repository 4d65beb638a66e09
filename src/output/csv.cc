#include "output/csv.h"

#include "hostdata/readers.h"
#include "output/targets.h"
#include "platform/files/files.h"
#include "platform/screen/cp437.h"
#include "state/run_state.h"
#include "util/strings.h"

namespace tessivar {

namespace {

constexpr std::string_view kHeaderRow =
    "user,handle,real_name,match,match_handle,match_real_name,marks,restricted\r\n";

/// A field of a record as the report writes it, then as a text field of a row.
std::string CsvFieldOf(const char* field, size_t width) {
  return CsvTextField(FieldText(field, width));
}

}  // namespace

std::string CsvPath(const RunState& state) {
  // The separator always goes in, as for the report.
  return DataDirectory(state) + "\\TESSIVAR.CSV";
}

void CreateCsv(RunState& state) {
  OpenFile csv = OpenRunTarget(state, kCsvName, CsvPath(state), TargetOpen::kCreate);
  WriteText(csv, kHeaderRow);
  CloseFile(csv);
}

std::string CsvTextField(std::string_view cp437) {
  std::string text;
  for (char byte : cp437) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c < 32 || c == 127) {
      text += '?';
    } else if (c < 128) {
      text += byte;
    } else {
      text += Cp437ToUtf8(c);
    }
  }
  // A handle is whatever a caller typed: "=HYPERLINK(...)" must not become a live link.
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) {
    text.insert(0, 1, '\'');
  }
  // CR and LF are '?' by now; a comma or a quote still asks for quotes.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string CsvRow(int32_t user, const UserRec& examined, int32_t match_number,
                   const UserRec& match, std::string_view marks, bool restricted) {
  // The marks are never changed: "-R--" is the marks, not a formula.
  return LongToStr(user) + "," + CsvFieldOf(examined.Handle, sizeof examined.Handle) + "," +
         CsvFieldOf(examined.RealName, sizeof examined.RealName) + "," + LongToStr(match_number) +
         "," + CsvFieldOf(match.Handle, sizeof match.Handle) + "," +
         CsvFieldOf(match.RealName, sizeof match.RealName) + "," + std::string(marks) + "," +
         (restricted ? "yes" : "no");
}

}  // namespace tessivar
