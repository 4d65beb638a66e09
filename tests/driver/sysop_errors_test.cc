// What a sysop is told when a run cannot go on, and how a run ends when it can: the host path
// beside the DOS path on standard error, an unmapped drive or a drive on a missing directory in a
// line that fits, host names in the letters they were typed in, and the closing line's totals.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/os/syscalls.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/process.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {
namespace {

using testing::MakeUser;
using testing::ReadFile;
using testing::ReplayTerminal;
using testing::RowText;
using testing::TempDir;
using testing::TerminalReplay;
using testing::WriteFile;

using testing::Bbs;

/// Owl and owl: a run that reports both, passwords not compared.
const std::vector<UserRec> kTwoOwls = {MakeUser("Owl", "Ann"), MakeUser("owl", "Bob")};
constexpr const char* kOptions = "PASSWORDS=NO\r\n";

/// The real program in the BBS directory with `drives` as TESSIVAR_DRIVES.
testing::ProcessResult RunWithDrives(const Bbs& bbs, const std::string& drives) {
  return testing::RunProgram(bbs.bbs, {{"TESSIVAR_DRIVES", drives}});
}

/// The line of `text` that holds `part`; "" when none does.
std::string LineWith(const std::string& text, const std::string& part) {
  size_t at = text.find(part);
  if (at == std::string::npos) return "";
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, text.find('\n', at) - start);
}

TEST(SysopErrors, AnInputOutputErrorNamesTheHostPathOnStandardError) {
  // The data directory C:\BBS\NODATA\ does not exist, so the report cannot be created; the
  // user file is found in the BBS directory.
  Bbs bbs;
  bbs.data = bbs.bbs;
  bbs.WriteFiles(kTwoOwls, kOptions, "C:\\BBS\\NODATA\\");
  testing::ProcessResult result = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(LineWith(result.out, "*** Error"),
            "*** Error: cannot create C:\\BBS\\NODATA\\TESSIVAR.TXT: No such file or directory")
      << "the screen keeps the DOS form";
  EXPECT_EQ(result.err, "tessivar: cannot create C:\\BBS\\NODATA\\TESSIVAR.TXT (" +
                            testing::NativePath(bbs.dir.path + "/BBS/NODATA/TESSIVAR.TXT") +
                            "): No such file or directory\n");

  // The host path is the file the lookup found, in its own spelling: on Windows the file
  // system's lookup takes the name as the BBS gives it.
#ifdef _WIN32
  const std::string found_name = "/USERFILE.DAT";
#else
  const std::string found_name = "/userfile.dat";
#endif
  Bbs lower;
  lower.WriteFiles({}, kOptions);
  std::filesystem::remove(lower.UserFile());
  WriteFile(lower.data + "/userfile.dat", testing::UserFileBytes(kTwoOwls));
  testing::SysCallsGuard guard;
  Sys().open = [](const char* path, int flags, mode_t mode) {
    std::string name(path);
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (name.find("userfile.dat") != std::string::npos) {
      errno = EACCES;
      return -1;
    }
    return RealSysCalls().open(path, flags, mode);
  };
  EXPECT_EQ(lower.Run(), 1);
  EXPECT_EQ(RowText(lower.resources.console, 12),
            "*** Error: cannot open C:\\BBS\\DATA\\USERFILE.DAT: Permission denied");
  EXPECT_EQ(lower.state.error_lines,
            std::vector<std::string>{"cannot open C:\\BBS\\DATA\\USERFILE.DAT (" +
                                     testing::NativePath(lower.data + found_name) +
                                     "): Permission denied"});
}

TEST(SysopErrors, DrivesThatNameNothingAreToldInALineThatFits) {
  struct Case {
    const char* name;
    std::string data_dir;  ///< 40 characters at most, as SYSPATHS.CFG holds it
    std::string drives;    ///< with <dir> for the scratch directory
    std::string screen;    ///< the error line
    std::string err;       ///< standard error, <dir> for the scratch directory
  };
  const std::string long_dir = "Q:\\" + std::string(28, 'L') + "\\DATA\\";
  const std::vector<Case> cases = {
#ifdef _WIN32
      // A letter that is not mapped is Windows's own drive, and Q: is none.
      {"a Windows drive that is not there, long data directory", long_dir, "C=<dir>",
       "*** Error: drive Q: does not exist",
       "tessivar: cannot create " + long_dir +
           "TESSIVAR.TXT: drive Q: does not exist (TESSIVAR_DRIVES does not map it)\n"},
#else
      {"an unmapped drive, long data directory", long_dir, "C=<dir>",
       "*** Error: drive Q: is not mapped: set TESSIVAR_DRIVES (see tessivar --help)",
       "tessivar: cannot create " + long_dir +
           "TESSIVAR.TXT: drive Q: is not mapped: set TESSIVAR_DRIVES (see tessivar --help)\n"},
#endif
      {"a drive on a directory that does not exist", "D:\\DATA\\", "C=<dir>;D=<dir>/dosd",
       "*** Error: drive D: is mapped to a directory that does not exist",
       "tessivar: cannot create D:\\DATA\\TESSIVAR.TXT: drive D: is mapped to <dir>/dosd, which "
       "does not exist (see TESSIVAR_DRIVES)\n"},
      {"a drive on a file", "D:\\DATA\\", "C=<dir>;D=<dir>/BBS/SYSPATHS.CFG",
       "*** Error: drive D: is mapped to a file, not a directory",
       "tessivar: cannot create D:\\DATA\\TESSIVAR.TXT: drive D: is mapped to "
       "<dir>/BBS/SYSPATHS.CFG, which is not a directory (see TESSIVAR_DRIVES)\n"},
  };
  auto in_dir = [](std::string text, const std::string& dir) {
    for (size_t at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>", at)) {
      text.replace(at, 5, dir);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.data = bbs.bbs;
    bbs.WriteFiles(kTwoOwls, kOptions, c.data_dir);
    testing::ProcessResult result = RunWithDrives(bbs, in_dir(c.drives, bbs.dir.path));
    EXPECT_EQ(result.exit_code, 1);
    std::string line = LineWith(result.out, "*** Error");
    EXPECT_EQ(line, c.screen);
    EXPECT_LE(line.size(), 79u);
    // The host paths of the cases are written with '/'; the DOS paths hold none.
    EXPECT_EQ(result.err, in_dir(testing::NativePath(c.err), bbs.dir.path));
  }
}

TEST(SysopErrors, HostNamesShowAsTyped) {
  // The BBS lies in a directory named in UTF-8; its data directory is missing.
  Bbs bbs;
  bbs.bbs = bbs.dir / "j\xC3\xB6rg";
  bbs.data = bbs.bbs;
  bbs.environment = testing::TestEnvironment(bbs.bbs);
  bbs.environment.drives_variable = "C=" + bbs.dir.path;
  bbs.WriteFiles(kTwoOwls, kOptions, "DATA");
  testing::ProcessResult result = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(
      LineWith(result.out, "*** Error"),
      "*** Error: cannot create C:\\J\u00F6RG\\DATA\\TESSIVAR.TXT: No such file or directory");
  EXPECT_NE(result.err.find("(" + testing::NativePath(bbs.bbs + "/DATA/TESSIVAR.TXT") + ")"),
            std::string::npos)
      << result.err;
  bbs.Run();
  EXPECT_EQ(RowText(bbs.resources.console, 12).substr(0, 37),
            "*** Error: cannot create C:\\J\x94RG\\DATA")
      << "the screen model holds the CP437 o-umlaut";

  // Before anything is drawn: a working directory on no drive is named in a plain line, in the
  // letters of a UTF-8 locale.
#ifdef _WIN32
  // The drive that holds it is mapped elsewhere.
  const std::string elsewhere = bbs.bbs.substr(0, 1) + "=" + bbs.dir.path + "/elsewhere";
#else
  const std::string elsewhere = "Z=" + bbs.dir.path + "/elsewhere";
#endif
  testing::ProcessResult no_drive =
      testing::RunProgram(bbs.bbs, {{"TESSIVAR_DRIVES", elsewhere}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(no_drive.exit_code, 1);
  EXPECT_EQ(no_drive.out, "TESSIVAR_DRIVES: the working directory " + testing::NativePath(bbs.bbs) +
                              " lies on no drive (map a drive to it or to a directory above it)\n");
}

/// `text` with every "<dir>" replaced by `dir`.
std::string InDir(std::string text, const std::string& dir) {
  for (size_t at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>", at)) {
    text.replace(at, 5, dir);
  }
  return text;
}

// Every ending that is not a completed run leaves one line on standard error, naming the file (its
// DOS and its host path) or the setting, while the screen (here its text on standard output)
// says what it always said: a job whose standard output goes to /dev/null still tells why.
TEST(SysopErrors, EveryFailingEndLeavesALineOnStandardError) {
  struct Case {
    const char* name;
    std::function<void(Bbs&)> set_up;  ///< after the files of a BBS that runs are written
    std::map<std::string, std::string> more_env;
    int exit_code;
    std::string screen;  ///< the screen's error line, or the plain line before the screen
    std::string err;     ///< <dir> for drive C:'s host directory, host paths with '/'
  };
  const std::string cfg = "C:\\BBS\\TESSIVAR.CFG (<dir>/BBS/TESSIVAR.CFG)";
  const std::vector<Case> cases = {
      {"no options file, PATH searched",
       [](Bbs& bbs) { std::filesystem::remove(bbs.bbs + "/TESSIVAR.CFG"); },
       {{"PATH", "<dir>/BIN" + std::string(1, testing::kPathListSeparator) + "<dir>/BBS"}},
       3,
       "*** Error: TESSIVAR.CFG not found!",
       "tessivar: TESSIVAR.CFG not found! Looked in the current directory and along PATH: " + cfg +
           ", C:\\BIN\\TESSIVAR.CFG (<dir>/BIN/TESSIVAR.CFG)\n"},
      {"no paths record",
       [](Bbs& bbs) { std::filesystem::remove(bbs.bbs + "/SYSPATHS.CFG"); },
       {},
       3,
       "SYSPATHS.CFG not found!",
       "tessivar: SYSPATHS.CFG not found! Looked in the current directory and along PATH: "
       "C:\\BBS\\SYSPATHS.CFG (<dir>/BBS/SYSPATHS.CFG)\n"},
      {"no user file",
       [](Bbs& bbs) { std::filesystem::remove(bbs.UserFile()); },
       {},
       3,
       "*** Error: USERFILE.DAT missing!",
       "tessivar: USERFILE.DAT missing: looked in the current directory C:\\BBS (<dir>/BBS): no "
       "such file; in the data directory C:\\BBS\\DATA (<dir>/BBS/DATA): no such file\n"},
      {"no user file, blank data directory",
       [](Bbs& bbs) { bbs.WriteFiles(kTwoOwls, kOptions, ""); },
       {},
       3,
       "*** Error: USERFILE.DAT missing!",
       "tessivar: USERFILE.DAT missing: looked in the current directory C:\\BBS (<dir>/BBS): no "
       "such file\n"},
      {"a user file without a whole record",
       [](Bbs& bbs) { bbs.WriteUserBytes(std::string(500, 'x')); },
       {},
       3,
       "*** Error: User Number Invalid",
       "tessivar: User Number Invalid: C:\\BBS\\DATA\\USERFILE.DAT "
       "(<dir>/BBS/DATA/USERFILE.DAT) holds no user record (500 bytes; a record has 1048)\n"},
      {"a malformed RESTRICT= value, an ESC in it",
       [](Bbs& bbs) {
         WriteFile(bbs.bbs + "/TESSIVAR.CFG", ";x\r\nHANDLES=NO\r\nrestrict=12x\x1b\r\n");
       },
       {},
       3,
       "*** Error: Numeric Format Incorrect at position 3 (12X\u2190)",
       "tessivar: Numeric Format Incorrect at position 3 of RESTRICT=12X\u2190, line 3 of " + cfg +
           "\n"},
      {"every comparison off",
       [](Bbs& bbs) {
         WriteFile(bbs.bbs + "/TESSIVAR.CFG", "HANDLES=NO\nNAMES=NO\nPHONE=NO\nPASSWORDS=NO\n");
       },
       {},
       3,
       "*** Error: Nothing to do!",
       "tessivar: Nothing to do! " + cfg +
           " switches every comparison off: HANDLES=, NAMES=, PHONE= and PASSWORDS= are all "
           "NO\n"},
      {"an options file too large",
       [](Bbs& bbs) { WriteFile(bbs.bbs + "/TESSIVAR.CFG", std::string(65529, ';')); },
       {},
       3,
       "*** Error: TESSIVAR.CFG too large!",
       "tessivar: TESSIVAR.CFG too large! " + cfg +
           " has 65529 bytes, more than the 65528 it may have\n"},
      {"a drive table entry without a directory",
       {},
       {{"TESSIVAR_DRIVES", "C="}},
       1,
       "TESSIVAR_DRIVES: malformed entry 'C=' (expected LETTER=DIRECTORY)",
       "tessivar: TESSIVAR_DRIVES: malformed entry 'C=' (expected LETTER=DIRECTORY)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.WriteFiles(kTwoOwls, kOptions);
    if (c.set_up) c.set_up(bbs);
    std::map<std::string, std::string> env = bbs.Env();
    for (const auto& [name, value] : c.more_env) env[name] = InDir(value, bbs.dir.path);
    testing::ProcessResult result = testing::RunProgram(bbs.bbs, env);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(LineWith(result.out, c.screen), "") << result.out;
    EXPECT_EQ(result.err, InDir(testing::NativePath(c.err), bbs.dir.path));
  }
}

// When standard error is the very terminal that shows the screen, its line comes once the screen
// is done, on a line of its own below what the screen has drawn: after the numeric error line,
// whose cursor stays in row 12, on row 13.
TEST(SysopErrors, OnTheScreensTerminalTheLineComesBelowTheScreen) {
  TESSIVAR_NEEDS_PSEUDO_TERMINAL();
  struct Case {
    const char* options;
    std::string screen_row_12;
    std::string err;  ///< what follows the screen's bytes, <dir> for drive C:
  };
  const Case cases[] = {
      {"RESTRICT=12X4\r\n", "*** Error: Numeric Format Incorrect at position 3 (12X4)",
       "\r\ntessivar: Numeric Format Incorrect at position 3 of RESTRICT=12X4, line 1 of "
       "C:\\BBS\\TESSIVAR.CFG (<dir>/BBS/TESSIVAR.CFG)\n"},
      {"HANDLES=NO\nNAMES=NO\nPHONE=NO\nPASSWORDS=NO\n", "*** Error: Nothing to do!",
       "tessivar: Nothing to do! C:\\BBS\\TESSIVAR.CFG (<dir>/BBS/TESSIVAR.CFG) switches every "
       "comparison off: HANDLES=, NAMES=, PHONE= and PASSWORDS= are all NO\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Bbs bbs;
    bbs.WriteFiles(kTwoOwls, c.options);
    testing::ProcessResult result =
        testing::RunProgramWithStdout(bbs.bbs, bbs.Env({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}}),
                                      testing::StdoutKind::kTerminalWithStderr);
    EXPECT_EQ(result.exit_code, 3);
    std::string err = InDir(c.err, bbs.dir.path);
    ASSERT_TRUE(result.out.ends_with(err)) << result.out;
    // The screen's bytes alone, replayed: the line starts where the screen leaves the cursor,
    // at column 1 of a row the screen left empty.
    std::string screen = result.out.substr(0, result.out.size() - err.size());
    TerminalReplay replay = ReplayTerminal(screen);
    EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
    std::string row_12;
    for (int column = 1; column <= kScreenColumns; ++column) row_12 += replay.At(column, 12).glyph;
    EXPECT_EQ(row_12.substr(0, c.screen_row_12.size()), c.screen_row_12);
    int row = err.starts_with("\r\n") ? replay.row + 1 : replay.row;
    EXPECT_EQ(row, 13);
    EXPECT_TRUE(err.starts_with("\r\n") || replay.column == 1);
    for (int column = 1; column <= kScreenColumns; ++column) {
      EXPECT_EQ(replay.At(column, 13).glyph, " ") << "column " << column << " of row 13";
    }
  }
}

TEST(SysopErrors, AnUnknownTessivarRereadIsToldOnceAndTakenAsOn) {
  Bbs bbs;
  bbs.WriteFiles(kTwoOwls, kOptions);
  testing::ProcessResult result =
      testing::RunProgram(bbs.bbs, bbs.Env({{"TESSIVAR_REREAD", "sometimes"}}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            "tessivar: TESSIVAR_REREAD='sometimes' is none of 1, yes, true, on, 0, no, false, off: "
            "taken as on (every scan reads USERFILE.DAT)\n");
  EXPECT_EQ(testing::RunProgram(bbs.bbs, bbs.Env({{"TESSIVAR_REREAD", "Off"}})).err, "");
  // A long value is cut in the note.
  testing::ProcessResult long_value =
      testing::RunProgram(bbs.bbs, bbs.Env({{"TESSIVAR_REREAD", std::string(100, 'y')}}));
  EXPECT_TRUE(long_value.err.starts_with("tessivar: TESSIVAR_REREAD='" + std::string(60, 'y') +
                                         "...' is none of"))
      << long_value.err;

  bbs.environment.reread = true;
  bbs.environment.reread_unknown = "sometimes";
  EXPECT_EQ(bbs.Run(), 0);
  EXPECT_FALSE(UserFileCacheOf(bbs.resources).keep) << "nothing of the user file is kept";
  EXPECT_EQ(bbs.state.error_lines.size(), 1u);
}

TEST(ClosingLine, GivesTheRunsTotals) {
  // Users 1 and 2 share a handle, users 3 and 4 a phone number; user 5 is inactive. With the
  // default threshold of 1, users 3 and 4 are restricted.
  Bbs bbs;
  bbs.WriteFiles(
      {MakeUser("Owl", "Ann"), MakeUser("OWL", "Bob"), MakeUser("Lark", "Cy", "555-0101"),
       MakeUser("Wren", "Di", "555-0101"), MakeUser("Owl", "Ed", "", "", "", 0)},
      kOptions);
  EXPECT_EQ(bbs.Run(), 0);
  EXPECT_EQ(RowText(bbs.resources.console, 11).substr(31), "\xAF\xAF\xAF Duplicates Found: 0")
      << "the last user's count, which alone read as 'nothing found'";
  EXPECT_EQ(RowText(bbs.resources.console, 13),
            "   \xF9 Done. 5 users, 4 reported, 2 restricted. See C:\\BBS\\DATA\\TESSIVAR.TXT");
  std::string list = bbs.RestrictList();
  EXPECT_EQ(list.size(), 2u * 2 * 14) << "two numbers of 12 characters and CR LF per user";
}

}  // namespace
}  // namespace tessivar
