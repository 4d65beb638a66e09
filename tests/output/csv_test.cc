// TESSIVAR.CSV: read back with a CSV reader of the test's own (RFC 4180), its rows are the
// report's Dupe lines, its text fields the report's as UTF-8, never a formula, never a line break.
#include "output/csv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/syscalls.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/syscalls_guard.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::ReadFile;
using testing::WriteFile;

using Row = std::vector<std::string>;

/// Reads CSV text as RFC 4180 has it, strictly: records ended by CR LF (the last one too),
/// fields separated by commas, a quoted field with its quotes doubled. Fails the test on anything
/// else: a bare CR or LF, a quote inside an unquoted field, text after a closing quote.
std::vector<Row> ReadCsv(const std::string& text) {
  std::vector<Row> rows;
  Row row;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"' && field.empty()) {
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "a quoted field that never ends";
          return rows;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            break;
          }
        } else {
          field += text[i];
        }
      }
      ++i;  // past the closing quote: a comma or the line end must follow
      if (i < text.size() && text[i] != ',' && text[i] != '\r') {
        ADD_FAILURE() << "text after a closing quote at " << i;
      }
      continue;
    }
    char c = text[i];
    if (c == ',') {
      row.push_back(field);
      field.clear();
      ++i;
    } else if (c == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "a CR without LF at " << i;
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      i += 2;
    } else {
      EXPECT_NE(c, '\n') << "a bare LF at " << i;
      EXPECT_NE(c, '"') << "a quote inside an unquoted field at " << i;
      field += c;
      ++i;
    }
  }
  EXPECT_TRUE(row.empty() && field.empty()) << "the last record has no line end";
  return rows;
}

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t j = 1; j < length; ++j) {
      unsigned char next = static_cast<unsigned char>(text[i + j]);
      if ((next >> 6) != 2) return false;
      code = code << 6 | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

const Row kHeader = {"user",         "handle",          "real_name",    "match",
                     "match_handle", "match_real_name", "marks",        "restricted",
                     "phone1",       "phone2",          "match_phone1", "match_phone2"};

TEST(CsvTextField, AsTheReportWritesItInUtf8) {
  struct Case {
    std::string cp437;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"Night Owl", "Night Owl"},
      {"", ""},
      {"  lead", "  lead"},
      {"Lee, Ann", "\"Lee, Ann\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"J\x84rvi \x8e \xe1 \x82", "J\u00e4rvi \u00c4 \u00df \u00e9"},
      {"\xb0\xc4\xff", "\u2591\u2500\u00a0"},  // box drawing, the non-breaking space
      {std::string("a\0b\x07\x1b[1m\r\n\x1a\x7f", 12), "a?b??[1m????"},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1", "'+1"},
      {"-x", "'-x"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {" =1", "' =1"},  // spreadsheets drop leading blanks
      {"   @x", "'   @x"},
      {"   ", "   "},
      {"a=1", "a=1"},  // only a first character counts
      {"\x01=1", "?=1"},
  };
  for (const Case& c : cases) {
    std::string field = "kept,";
    AppendCsvTextField(field, c.cp437);
    EXPECT_EQ(field, "kept," + c.field) << c.cp437;
  }
}

TEST(Csv, ARunWritesTheDupeLinesAsRows) {
  // 1 and 2 share a handle, a formula and quotes and commas in it; 3 and 4 a phone, 4's name in
  // CP437 letters with control bytes; 5 and 6 alike handles (ALIKE=YES).
  const std::string formula = "=HYPERLINK(\"x\",\"y\")";
  std::vector<UserRec> users = {
      MakeUser(formula, "Lee, Ann", "", "", "a"),
      MakeUser(formula, "-Bob", "", "", "b"),
      MakeUser("Carl", "Carl \"C\" Jones", "555-0101", "", "c"),
      MakeUser("Dave", "J\x84rvi\x1b[31m\x07 \x94", "555-0101", "", "d"),
      MakeUser("Eve", "Eve White", "+1 555 0100", "", "e"),
      MakeUser("Eve2", "Eve Black", "", "", "f"),
  };
  Bbs bbs;
  WriteFile(bbs.data + "/TESSIVAR.CSV", "last night's rows\r\n");
  bbs.WriteFiles(users, "CSV=YES\r\nALIKE=YES\r\nRESTRICT=1\r\n");
  ASSERT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);

  std::string csv = ReadFile(bbs.data + "/TESSIVAR.CSV");
  EXPECT_FALSE(csv.starts_with("\xef\xbb\xbf")) << "no byte-order mark";
  EXPECT_TRUE(IsUtf8(csv));
  const std::string formula_field = "'" + formula;
  const std::string name4 = "J\u00e4rvi?[31m? \u00f6";
  std::vector<Row> expected = {
      kHeader,
      {"1", formula_field, "Lee, Ann", "2", formula_field, "'-Bob", "H---", "no", "", "", "", ""},
      {"2", formula_field, "'-Bob", "1", formula_field, "Lee, Ann", "H---", "no", "", "", "", ""},
      {"3", "Carl", "Carl \"C\" Jones", "4", "Dave", name4, "--#-", "yes", "555-0101", "",
       "555-0101", ""},
      {"4", "Dave", name4, "3", "Carl", "Carl \"C\" Jones", "--#-", "yes", "555-0101", "",
       "555-0101", ""},
      // Alike handles only: never restricted, though the rule holds by then. A phone guarded as
      // the text is.
      {"5", "Eve", "Eve White", "6", "Eve2", "Eve Black", "h---", "no", "'+1 555 0100", "", "", ""},
      {"6", "Eve2", "Eve Black", "5", "Eve", "Eve White", "h---", "no", "", "", "'+1 555 0100", ""},
  };
  EXPECT_EQ(ReadCsv(csv), expected);

  // As many rows as the report has Dupe lines, none of them a password.
  std::string report = bbs.Report();
  size_t dupe_lines = 0;
  for (size_t at = report.find("Dupe:"); at != std::string::npos;
       at = report.find("Dupe:", at + 1)) {
    ++dupe_lines;
  }
  EXPECT_EQ(dupe_lines, expected.size() - 1);
}

TEST(Csv, ADryRunSaysWhoWouldBeAdded) {
  Bbs bbs;
  bbs.WriteFiles(testing::TwoDuplicatePairs(), "CSV=YES\r\n");
  bbs.Prepare();
  bbs.state.dry_run = true;
  ASSERT_EQ(bbs.RunPrepared(), 0);
  EXPECT_EQ(bbs.RestrictList(), "");
  std::vector<Row> rows = ReadCsv(ReadFile(bbs.data + "/TESSIVAR.CSV"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2][7], "no");   // user 2, before the first phone match
  EXPECT_EQ(rows[3][7], "yes");  // user 3: would be added
  EXPECT_EQ(rows[4][7], "yes");
}

TEST(Csv, EveryTextColumnIsFilledWhateverIsCompared) {
  Bbs bbs;
  // The phone columns only when phones are compared.
  bbs.WriteFiles(
      {MakeUser("Owl", "Ann", "555-0101", "", "pw"), MakeUser("Cat", "Bob", "555-0202", "", "pw")},
      "CSV=YES\r\nHANDLES=NO\r\nNAMES=NO\r\nPHONE=NO\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_EQ(
      ReadCsv(ReadFile(bbs.data + "/TESSIVAR.CSV")),
      (std::vector<Row>{kHeader,
                        {"1", "Owl", "Ann", "2", "Cat", "Bob", "---P", "no", "", "", "", ""},
                        {"2", "Cat", "Bob", "1", "Owl", "Ann", "---P", "no", "", "", "", ""}}));
}

TEST(Csv, AFailedWriteLeavesWholeRows) {
  Bbs bbs;
  bbs.WriteFiles(testing::TwoDuplicatePairs(), "CSV=YES\r\nRESTRICT=-1\r\n");
  testing::SysCallsGuard guard;
  // The rows of user 3's entry go out half, then the disk is full.
  static bool failing;
  failing = false;
  Sys().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    if (failing) {
      errno = ENOSPC;
      return -1;
    }
    if (std::string_view(static_cast<const char*>(buffer), count).starts_with("3,")) {
      failing = true;
      return RealSysCalls().write(fd, buffer, count / 2);
    }
    return RealSysCalls().write(fd, buffer, count);
  };
  EXPECT_EQ(bbs.Run(), 1);
  EXPECT_EQ(
      ReadFile(bbs.data + "/TESSIVAR.CSV"),
      "user,handle,real_name,match,match_handle,match_real_name,marks,restricted,phone1,phone2,"
      "match_phone1,match_phone2\r\n"
      "1,Night Owl,Ann Lee,2,night owl,Bob Ray,H---,no,,,,\r\n"
      "2,night owl,Bob Ray,1,Night Owl,Ann Lee,H---,no,,,,\r\n");
}

TEST(Csv, OnlyWithCsvYesAndOnlyWhenTheReportIsMade) {
  Bbs bbs;
  bbs.WriteFiles(testing::TwoDuplicatePairs());
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_FALSE(testing::FileExists(bbs.data + "/TESSIVAR.CSV"));

  // A run that cannot start leaves last night's rows as they are.
  WriteFile(bbs.data + "/TESSIVAR.CSV", "last night's rows\r\n");
  bbs.WriteFiles(testing::TwoDuplicatePairs(),
                 "CSV=YES\r\nHANDLES=NO\r\nNAMES=NO\r\nPHONE=NO\r\nPASSWORDS=NO\r\n");
  EXPECT_EQ(bbs.Run(), 3);
  EXPECT_EQ(ReadFile(bbs.data + "/TESSIVAR.CSV"), "last night's rows\r\n");

  // Nothing matched: the first row alone.
  bbs.WriteFiles({MakeUser("Owl", "Ann", "", "", "a")}, "CSV=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_EQ(
      ReadFile(bbs.data + "/TESSIVAR.CSV"),
      "user,handle,real_name,match,match_handle,match_real_name,marks,restricted,phone1,phone2,"
      "match_phone1,match_phone2\r\n");
}

}  // namespace
}  // namespace tessivar
