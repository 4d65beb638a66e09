// A whole run over a fuzzed user file and options file in a scratch BBS. The input: one byte of
// flags (1 text mode, 2 a plain locale, 4 NO_COLOR, 8 a restrict list already there, 16 which), two
// bytes of the options file's length (little-endian), the options file, then the user file. After
// the run: exit code 0 when it completed, 3 when an error line ended it (the files do not change
// under it, so no input/output error is due), the cursor on the screen, a terminal stream that
// shows the model (or the text of the final screen), every line of the report, of the restrict
// list and of TESSIVAR.CSV ended by CR LF, and the host's files as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "state/records.h"
#include "support/bbs.h"
#include "support/terminal.h"
#include "util/strings.h"

namespace tessivar::fuzz {
namespace {

namespace fs = std::filesystem;

/// The scratch BBS, made once and removed when the fuzzer exits; every input is run in it.
tessivar::testing::Bbs& Scratch() {
  static tessivar::testing::Bbs scratch;
  return scratch;
}

const std::string kSysPaths = tessivar::testing::SysPathsBytes(tessivar::testing::kDataDirField);
/// A restrict list that lay there before the run, and what of it is kept once new numbers are
/// added.
struct OldList {
  std::string bytes;
  std::string kept;
};
const OldList kOldLists[] = {
    // Left by a DOS editor, a line end added after its end-of-file mark: the mark goes and the
    // line end stays.
    {"555-0000    \r\n555-0001    \x1a\x1a\r\n", "555-0000    \r\n555-0001    \r\n"},
    // A byte 26 followed by a number is data: nothing is cut.
    {"555-0000    \r\n555-\x1a"
     "001    \r\n",
     "555-0000    \r\n555-\x1a"
     "001    \r\n"},
};

size_t Count(std::string_view text, std::string_view piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

void CheckReport(const std::string& report, bool completed) {
  const std::string header = "Tessivar v1.01 Report for Wed Sept 6, 1995\r\n";
  const std::string rule = std::string(80, '\xC4') + "\r\n";
  Check(report.rfind(header + rule, 0) == 0, "the report does not begin with its header");
  Check(report.size() >= 2 && report.compare(report.size() - 2, 2, "\r\n") == 0,
        "the report does not end with CR LF");
  if (completed) {
    Check(report.compare(report.size() - rule.size(), rule.size(), rule) == 0,
          "a completed run's report does not end with a rule line");
  }
  // A field's CR, LF, byte 26 and ESC are written as '?', so whatever the records hold, every
  // line end is a CR LF pair and no end-of-file mark or ESC is in the report.
  for (size_t i = 0; i < report.size(); ++i) {
    if (report[i] == '\n') Check(i > 0 && report[i - 1] == '\r', "a report line ends in a bare LF");
    if (report[i] == '\r') {
      Check(i + 1 < report.size() && report[i + 1] == '\n', "a CR in the report without its LF");
    }
    Check(report[i] != 26 && report[i] != 27, "a byte 26 or ESC in the report");
  }
}

/// The new part of the restrict list: pairs of 12-byte lines, each ended by CR LF, each pair the
/// two phone fields of a user of the file, with CR, LF, byte 26 and ESC as '?'.
void CheckRestrictLines(std::string_view added, const std::vector<UserRec>& users) {
  Check(added.size() % 28 == 0, "the restrict list's new part is not pairs of 14-byte lines");
  for (size_t at = 0; at < added.size(); at += 28) {
    Check(added.substr(at + 12, 2) == "\r\n" && added.substr(at + 26, 2) == "\r\n",
          "a restrict list line does not end with CR LF");
    for (size_t i = 0; i < 28; ++i) {
      if (i % 14 < 12) {
        Check(std::string_view("\r\n\x1a\x1b").find(added[at + i]) == std::string_view::npos,
              "a line end, end-of-file mark or ESC in a listed number");
      }
    }
    bool known = false;
    for (const UserRec& user : users) {
      known = known || (added.substr(at, 12) == LineSafe(FieldToStr(user.Phone1, 12)) &&
                        added.substr(at + 14, 12) == LineSafe(FieldToStr(user.Phone2, 12)));
    }
    Check(known, "a restrict list pair that is no user's two phone numbers");
  }
}

/// TESSIVAR.CSV (CSV=YES): its first row, then as many rows as the report has Dupe lines (a line
/// of the report begins with "Dupe:" only when it is one: no field holds a line end), every row
/// ended by CR LF, and no other control byte: no field can hold a line break.
void CheckCsv(const std::string& csv, const std::string& report, bool completed) {
  const std::string header =
      "user,handle,real_name,match,match_handle,match_real_name,marks,restricted,phone1,phone2,"
      "match_phone1,match_phone2\r\n";
  Check(csv.rfind(header, 0) == 0, "TESSIVAR.CSV does not begin with its first row");
  for (size_t i = 0; i < csv.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(csv[i]);
    if (c == '\r') {
      Check(i + 1 < csv.size() && csv[i + 1] == '\n', "a CR in TESSIVAR.CSV without its LF");
    } else if (c == '\n') {
      Check(i > 0 && csv[i - 1] == '\r', "a bare LF in TESSIVAR.CSV");
    } else {
      Check(c >= 32 && c != 127, "a control byte in TESSIVAR.CSV");
    }
  }
  Check(csv.ends_with("\r\n"), "TESSIVAR.CSV does not end with CR LF");
  if (completed) {
    Check(Count(csv, "\r\n") - 1 == Count("\r\n" + report, "\r\nDupe:  {"),
          "TESSIVAR.CSV has not one row for each Dupe line");
  }
}

}  // namespace
}  // namespace tessivar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessivar;
  using namespace tessivar::fuzz;
  if (size < 3) return 0;
  uint8_t flags = data[0];
  size_t options_size = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
  std::string options(reinterpret_cast<const char*>(data) + 3, options_size);
  std::string userfile(reinterpret_cast<const char*>(data) + 3 + options_size,
                       size - 3 - options_size);
  std::vector<UserRec> users(userfile.size() / kUserRecSize);
  if (!users.empty()) std::memcpy(users.data(), userfile.data(), users.size() * kUserRecSize);

  tessivar::testing::Bbs& scratch = Scratch();
  fs::remove(scratch.data + "/TESSIVAR.TXT");
  fs::remove(scratch.data + "/RESTRICT.CBV");
  fs::remove(scratch.data + "/TESSIVAR.CSV");
  scratch.WriteFiles({}, options);
  scratch.WriteUserBytes(userfile);
  bool old_list = (flags & 8) != 0;
  const OldList& old = kOldLists[(flags >> 4) & 1];
  if (old_list) tessivar::testing::WriteFile(scratch.data + "/RESTRICT.CBV", old.bytes);

  scratch.environment.utf8_locale = (flags & 2) == 0;
  scratch.environment.no_color = (flags & 4) != 0;
  bool terminal = (flags & 1) == 0;
  int exit_code = scratch.Run(terminal ? ConsoleMode::kTerminal : ConsoleMode::kText);

  const RunState& state = scratch.state;
  const Console& console = scratch.resources.console;
  const std::string& stream = scratch.stream;
  Check(exit_code == 0 || exit_code == 3, "an input/output error on files that did not change");
  CheckCursor(console);
  if (terminal) {
    Check(tessivar::testing::ShowsModel(
              tessivar::testing::ReplayTerminal(stream, console.output.utf8), console),
          "the terminal does not show the model");
  } else {
    Check(stream == ScreenText(console), "text mode did not print the final screen");
  }
  // The files stay as they are, so the loop runs to its end once a first user has been read.
  bool completed = state.UserCount >= 1 && state.CurrentUser > state.UserCount;
  Check((exit_code == 0) == completed,
        "exit code 0 for a run that did not complete, or not 0 for one that did");
  if (completed) {
    Check(tessivar::testing::RowText(console, 13).find("Done.") != std::string::npos,
          "a completed run without its closing line");
  } else {
    // The numeric error shows the options file's value, whose backspaces step back over the
    // line and whose length (some thousand bytes) can scroll it away.
    bool value_may_hide_line = options.size() >= 1000 || options.find('\b') != std::string::npos;
    Check(tessivar::testing::ScreenRow(console, 12).rfind("*** Error: ", 0) == 0 ||
              value_may_hide_line,
          "a run that ended early without an error line");
  }

  Check(tessivar::testing::ReadFile(scratch.bbs + "/SYSPATHS.CFG") == kSysPaths,
        "SYSPATHS.CFG changed");
  Check(tessivar::testing::ReadFile(scratch.bbs + "/TESSIVAR.CFG") == options,
        "TESSIVAR.CFG changed");
  Check(tessivar::testing::ReadFile(scratch.UserFile()) == userfile, "USERFILE.DAT changed");

  bool has_report = fs::exists(scratch.data + "/TESSIVAR.TXT");
  Check(has_report || !completed, "a completed run left no report");
  std::string report =
      has_report ? tessivar::testing::ReadFile(scratch.data + "/TESSIVAR.TXT") : "";
  if (has_report) CheckReport(report, completed);

  if (fs::exists(scratch.data + "/TESSIVAR.CSV")) {
    Check(has_report, "TESSIVAR.CSV without a report");
    CheckCsv(tessivar::testing::ReadFile(scratch.data + "/TESSIVAR.CSV"), report, completed);
  }

  std::string list = tessivar::testing::ReadFile(scratch.data + "/RESTRICT.CBV");
  std::string_view added = list;
  if (old_list && list != old.bytes) {
    Check(list.rfind(old.kept, 0) == 0,
          "the restrict list lost its lines or data, or kept its mark, or lost the line end after "
          "the mark");
    added.remove_prefix(old.kept.size());
  } else if (old_list) {
    added = "";
  }
  CheckRestrictLines(added, users);
  // Each restricted user's Phone line says so; a field could hold the same words, so only at
  // least as many are asked for.
  Check(Count(report, " (Added to RESTRICT.CBV)\r\n") >= added.size() / 28,
        "numbers were added to the restrict list that no Phone line announced");
  return 0;
}
