#include "output/csv.h"

#include <algorithm>
#include <cstring>

#include "hostdata/readers.h"
#include "output/targets.h"
#include "platform/files/files.h"
#include "platform/text/cp437.h"
#include "state/run_state.h"
#include "util/strings.h"

namespace tessivar {

namespace {

constexpr std::string_view kHeaderRow =
    "user,handle,real_name,match,match_handle,match_real_name,marks,restricted";
// INACTIVE=YES only: after restricted, so that the columns there were keep their places.
constexpr std::string_view kClosedColumn = ",closed";
constexpr std::string_view kPhoneColumns = ",phone1,phone2,match_phone1,match_phone2\r\n";

/// A field of a record as the report writes it, then as a text field of a row.
void AppendCsvFieldOf(std::string& out, const char* field, size_t width) {
  AppendCsvTextField(out, FieldView(field, width));
}

}  // namespace

std::string CsvPath(const RunState& state) {
  // The separator always goes in, as for the report.
  return DataDirectory(state) + "\\TESSIVAR.CSV";
}

void CreateCsv(RunState& state, RunResources& resources) {
  OpenFile csv = OpenRunTarget(resources, kCsvName, CsvPath(state), TargetOpen::kCreate);
  // The closed column is there only with INACTIVE=YES, so that a file without the key keeps its
  // columns.
  std::string header(kHeaderRow);
  if (state.check_inactive) header += kClosedColumn;
  header += kPhoneColumns;
  WriteText(csv, header);
  CloseFile(csv);
}

void AppendCsvTextField(std::string& out, std::string_view cp437) {
  // A handle is whatever a caller typed: "=HYPERLINK(...)" must not become a live link, nor
  // " =HYPERLINK(...)", since spreadsheets drop leading blanks. Only a byte that stays as it is
  // can give the text such a first character.
  size_t first = cp437.find_first_not_of(' ');
  bool formula = first != std::string_view::npos && (cp437[first] == '=' || cp437[first] == '+' ||
                                                     cp437[first] == '-' || cp437[first] == '@');
  // Nearly every field is plain text that goes as it is, in one piece.
  bool plain = !formula;
  for (size_t i = 0; plain && i < cp437.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cp437[i]);
    plain = c >= 32 && c < 127 && c != ',' && c != '"';
  }
  if (plain) {
    out += cp437;
    return;
  }
  // A comma or a quote asks for quotes; CR and LF become '?', and no other byte becomes either.
  bool quoted = cp437.find_first_of(",\"") != std::string_view::npos;
  if (quoted) out += '"';
  if (formula) out += '\'';
  for (char byte : cp437) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c < 32 || c == 127) {
      out += '?';
    } else if (c < 128) {
      out += byte;
      if (quoted && byte == '"') out += '"';
    } else {
      out += Cp437ToUtf8(c);
    }
  }
  if (quoted) out += '"';
}

void AppendCsvAccount(std::string& out, int32_t number, const UserRec& account) {
  out += Decimal(number);
  out += ',';
  AppendCsvFieldOf(out, account.Handle, sizeof account.Handle);
  out += ',';
  AppendCsvFieldOf(out, account.RealName, sizeof account.RealName);
  out += ',';
}

void AppendCsvMiddle(std::string& out, bool restricted, bool closed_column, bool closed,
                     std::string_view user_phones) {
  out += restricted ? ",yes" : ",no";
  if (closed_column) out += closed ? ",yes" : ",no";
  out += user_phones;
}

void AppendCsvPhonesOf(std::string& out, const UserRec& account, bool phones) {
  for (const char* field : {account.Phone1, account.Phone2}) {
    out += ',';
    if (phones) AppendCsvFieldOf(out, field, sizeof account.Phone1);
  }
}

size_t AppendCsvMatchText(std::string& out, int32_t number, const UserRec& match, bool phones) {
  const size_t start = out.size();
  AppendCsvAccount(out, number, match);
  const size_t account = out.size() - start;
  AppendCsvPhonesOf(out, match, phones);
  out += "\r\n";
  return account;
}

void AppendCsvRow(std::string& rows, std::string_view user, std::string_view account,
                  std::string_view marks, std::string_view middle,
                  std::string_view phones_and_end) {
  // The marks are never changed: "-R--" is the marks, not a formula. One piece of room for the
  // row, then its pieces copied in: a run has millions of rows.
  const size_t at = rows.size();
  const size_t length =
      user.size() + account.size() + marks.size() + middle.size() + phones_and_end.size();
  if (rows.capacity() < at + length) rows.reserve(std::max(2 * rows.capacity(), at + length));
  rows.resize(at + length);
  char* out = rows.data() + at;
  std::memcpy(out, user.data(), user.size());
  out += user.size();
  std::memcpy(out, account.data(), account.size());
  out += account.size();
  std::memcpy(out, marks.data(), marks.size());
  out += marks.size();
  std::memcpy(out, middle.data(), middle.size());
  out += middle.size();
  std::memcpy(out, phones_and_end.data(), phones_and_end.size());
}

}  // namespace tessivar
