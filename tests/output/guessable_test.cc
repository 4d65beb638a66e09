// WEAK=YES: which passwords can be guessed and how the report says so, the lists of common
// passwords (the shipped one found by the program's own location, the sysop's TESSIVAR.PWD), and
// that no password is ever written anywhere.
#include "output/guessable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/program_data.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::ReadFile;
using testing::WriteFile;

std::vector<uint64_t> List(std::string_view bytes) {
  std::vector<uint64_t> common;
  AddPasswordList(common, bytes);
  std::sort(common.begin(), common.end());
  return common;
}

TEST(GuessPassword, BlankFromTheAccountOrCommon) {
  const std::vector<uint64_t> common = List("dragon\nletmein\n");
  using enum PasswordGuess;
  struct Case {
    const char* handle;
    const char* real_name;
    const char* phone1;
    const char* phone2;
    const char* password;
    PasswordGuess guess;
  };
  const std::vector<Case> cases = {
      {"Viper", "Carl Dee", "", "", "", kBlank},
      {"Viper", "Carl Dee", "", "", "        ", kBlank},
      {"Viper", "Carl Dee", "", "", "viper", kFromAccount},     // the handle, in other letters
      {"Viper2", "Carl Dee", "", "", "V1PER", kFromAccount},    // the handle's skeleton
      {"Viper", "Carl Dee", "", "", "Viper99", kFromAccount},   // holds the handle
      {"ViperKing", "Carl Dee", "", "", "perK", kFromAccount},  // held by the handle
      {"Vip", "Carl Dee", "", "", "Vipx", kNone},               // a handle of three bytes
      {"ViperKing", "Carl Dee", "", "", "Kin", kNone},          // a password of three
      {"Viper", "Carl Dee", "", "", "carl", kFromAccount},      // a word of the real name
      {"Viper", "Carl Dee-Smith", "", "", "SMITH", kFromAccount},
      {"Viper", "Carl Dee", "", "", "carldee", kFromAccount},  // the real name without spaces
      {"Viper", "Carl Dee", "", "", "carlde", kNone},
      {"Viper", "Carl Dee", "555-010-2233", "", "0102233", kFromAccount},  // the last seven
      {"Viper", "Carl Dee", "555-010-2233", "", "2233", kFromAccount},     // the last four
      {"Viper", "Carl Dee", "", "555-0144", "5550144", kFromAccount},      // all the digits
      {"Viper", "Carl Dee", "555-010-2233", "", "233", kNone},             // three are not
      {"Viper", "Carl Dee", "555-010-2233", "", "55501022", kNone},        // nor the first
      {"Viper", "Carl Dee", "", "", "zzzzzz", kFromAccount},               // one byte repeated
      {"Viper", "Carl Dee", "", "", "12345678", kFromAccount},             // runs up and down
      {"Viper", "Carl Dee", "", "", "abcdefgh", kFromAccount},
      {"Viper", "Carl Dee", "", "", "87654", kFromAccount},
      {"Viper", "Carl Dee", "", "", "7890123", kFromAccount},  // 0 after 9 goes on up
      {"Viper", "Carl Dee", "", "", "1235", kNone},
      {"Viper", "Carl Dee", "", "", "DRAGON", kCommon},  // in the list, in other letters
      {"Viper", "Carl Dee", "", "", "dragons", kNone},
      {"Dragon", "Carl Dee", "", "", "dragon", kFromAccount},  // the first rule that holds
      {"Viper", "Carl Dee", "", "", "x7Qp2mZ", kNone},
  };
  for (const Case& c : cases) {
    UserRec user = MakeUser(c.handle, c.real_name, c.phone1, c.phone2, c.password);
    EXPECT_EQ(GuessPassword(user, common), c.guess) << "[" << c.password << "]";
  }
}

TEST(AddPasswordList, OneALineAsTheSysopWritesIt) {
  // A byte-order mark, CR LF and LF lines, comments, trailing spaces, an empty line, a word of
  // more than 8 bytes (whose first 8 are no password of the list), a last line without its end.
  const std::vector<uint64_t> common = List(
      "\xEF\xBB\xBF"
      "alpha\r\n; a comment\nbeta  \r\n\r\ngamma-delta\nmonkey1\n;omega\nzeta");
  EXPECT_EQ(common, List("ALPHA\nBETA\nMONKEY1\nZETA\n"));
  UserRec user = MakeUser("Viper", "Carl Dee", "", "", "gamma-de");
  EXPECT_EQ(GuessPassword(user, common), PasswordGuess::kNone);
  user = MakeUser("Viper", "Carl Dee", "", "", "omega");
  EXPECT_EQ(GuessPassword(user, common), PasswordGuess::kNone);
}

TEST(ProgramData, InstalledUnderShareOrBesideTheProgram) {
  testing::TempDir dir;
  std::string program = dir / "bin/tessivar";
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "share/tessivar");
  EXPECT_EQ(FindProgramData(program, "list.txt"), "");
  WriteFile(dir / "bin/list.txt", "beside");
  EXPECT_EQ(FindProgramData(program, "list.txt"), dir / "bin/list.txt");
  WriteFile(dir / "share/tessivar/list.txt", "installed");
  EXPECT_EQ(ReadFile(FindProgramData(program, "list.txt")), "installed");
  // A directory of that name is no list.
  std::filesystem::remove(dir / "share/tessivar/list.txt");
  std::filesystem::create_directory(dir / "share/tessivar/list.txt");
  EXPECT_EQ(FindProgramData(program, "list.txt"), dir / "bin/list.txt");
  EXPECT_EQ(ProgramDataPlaces("", "list.txt"), std::vector<std::string>{});
}

/// Four users: a blank password, one that is the handle, one of the sysop's own list and one of
/// the shipped list; and a fifth, never examined (level 0), with a blank one.
std::vector<UserRec> WeakUsers() {
  return {
      MakeUser("N1ght_0wl", "Ann Lee", "555-010-2233", "", ""),
      MakeUser("AnnL", "Ann Lee", "555-0144", "", "annl"),
      MakeUser("Viper2", "Carl Dee", "", "", "hunter"),
      MakeUser("Wren", "Di Eve", "", "", "qx7mw2"),
      MakeUser("Lark", "Ed Fay", "", "", "", 0),
      MakeUser("Owl", "Gus Grey", "", "", "Zp4r9Tq"),
  };
}

TEST(WeakPasswords, ListedAfterTheEntriesBeforeTheGroups) {
  Bbs bbs;
  // The program's list beside it; the sysop's own along the PATH, found as TESSIVAR.CFG is.
  std::filesystem::create_directories(bbs.dir / "bin");
  WriteFile(bbs.dir / "bin/common-passwords.txt", "; shipped\nhunter\n");
  bbs.environment.program_path = bbs.dir / "bin/tessivar";
  WriteFile(bbs.bbs + "/TESSIVAR.PWD", "; the sysop's own\r\nQX7MW2\r\n");
  bbs.WriteFiles(WeakUsers(),
                 "RESTRICT=-1\r\nWEAK=YES\r\nGROUPS=YES\r\nPASSWORDS=NO\r\nSUMMARY=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  const std::string rule = std::string(80, '\xc4') + "\r\n";
  std::string report = bbs.Report();
  std::string expected_tail =
      "Guessable passwords: 4 accounts\r\n"
      "#1 N1ght_0wl (Ann Lee): the password is blank\r\n"
      "#2 AnnL (Ann Lee): the password can be guessed from what the account shows\r\n"
      "#3 Viper2 (Carl Dee): the password is a common password\r\n"
      "#4 Wren (Di Eve): the password is a common password\r\n" +
      rule +
      "Groups of linked accounts: 1\r\n"
      "Group 1: 2 accounts: #1, #2\r\n" +
      rule;
  // After the last entry, before the groups; the summary, last, counts them.
  size_t at = report.find(expected_tail);
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_EQ(report.find("Dupe:", at), std::string::npos) << report;
  EXPECT_TRUE(report.substr(at + expected_tail.size()).starts_with("Summary: ")) << report;
  EXPECT_NE(report.find("\r\n  guessable passwords: 4\r\n", at), std::string::npos) << report;
  EXPECT_TRUE(bbs.state.error_lines.empty());

  // Without the shipped list the run goes on and says so; one account: "1 account".
  std::filesystem::remove(bbs.dir / "bin/common-passwords.txt");
  WriteFile(bbs.bbs + "/TESSIVAR.PWD", "");
  bbs.WriteFiles({WeakUsers()[2], WeakUsers()[3], MakeUser("Emu", "Hal Ide", "", "", "")},
                 "WEAK=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_NE(bbs.Report().find("Guessable passwords: 1 account\r\n"
                              "#3 Emu (Hal Ide): the password is blank\r\n"),
            std::string::npos)
      << bbs.Report();
  ASSERT_EQ(bbs.state.error_lines.size(), 1u);
  EXPECT_NE(bbs.state.error_lines[0].find("common-passwords.txt"), std::string::npos);

  // None guessable: no section; without the key, none either.
  bbs.WriteFiles({WeakUsers()[5]}, "WEAK=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_EQ(bbs.Report().find("Guessable"), std::string::npos);
  bbs.WriteFiles(WeakUsers(), "");
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_EQ(bbs.Report().find("Guessable"), std::string::npos);
}

TEST(WeakPasswords, NoPasswordIsWrittenAnywhere) {
  // The real program from the build tree, which finds the shipped list beside itself. Every
  // output of the run: the screen (standard output), standard error, the report, the CSV and
  // the restrict list, with every key that writes something on.
  Bbs bbs;
  std::vector<UserRec> users = WeakUsers();
  users.push_back(MakeUser("Fan", "Ann Lee", "555-010-2233", "", "dragon"));
  users.push_back(MakeUser("Emu", "Hal Ide", "555-0144", "", "annl"));
  bbs.WriteFiles(users,
                 "RESTRICT=1\r\nWEAK=YES\r\nGROUPS=YES\r\nCSV=YES\r\nALIKE=YES\r\n"
                 "INACTIVE=YES\r\n");
  testing::ProcessResult run = testing::RunProgram(bbs.bbs, bbs.Env());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::string report = bbs.Report();
  // Found by the shipped list: the program found it beside itself.
  EXPECT_NE(report.find("#7 Fan (Ann Lee): the password is a common password"), std::string::npos)
      << report;
  std::vector<std::string> outputs = {run.out, run.err, report,
                                      ReadFile(bbs.data + "/TESSIVAR.CSV"), bbs.RestrictList()};
  for (std::filesystem::directory_entry entry : std::filesystem::directory_iterator(bbs.data)) {
    if (entry.path().filename() != "USERFILE.DAT")
      outputs.push_back(ReadFile(entry.path().string()));
  }
  for (const UserRec& user : users) {
    std::string password = FieldText(user.Password, sizeof user.Password);
    // A password that a field shows (the handle "AnnL") is written as that field: no password
    // of its own is told by it.
    if (password.empty() || password == "annl") continue;
    for (const std::string& output : outputs) {
      // In any letters: the report compares passwords in capitals.
      EXPECT_EQ(UpperStr(output).find(UpperStr(password)), std::string::npos) << password;
    }
  }
}

}  // namespace
}  // namespace tessivar
