// Whole runs, in-process through RunTessivar and as the real program.
#include "driver/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/syscalls.h"
#include "support/fixture.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::FileExists;
using testing::MakeBbs;
using testing::MakeUser;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

const char kNotFound[] =
    "SYSPATHS.CFG not found!\n"
    "This program must be run from your \\TAVU directory, or your \n"
    "\\TAVU directory must be in your Path.\n";

/// A BBS at <dir>/BBS with C: = <dir> and its data directory C:\BBS\DATA\.
struct SampleBbs {
  TempDir dir;
  std::string bbs = dir / "BBS";
  std::string data = dir / "BBS/DATA";

  explicit SampleBbs(const std::vector<UserRec>& users, std::string_view options = "") {
    MakeBbs(dir, "C:\\BBS\\DATA\\", data, users, options);
    // MakeBbs writes SYSPATHS.CFG and TESSIVAR.CFG into dir; the BBS directory holds them.
    WriteFile(bbs + "/SYSPATHS.CFG", ReadFile(dir / "SYSPATHS.CFG"));
    WriteFile(bbs + "/TESSIVAR.CFG", ReadFile(dir / "TESSIVAR.CFG"));
  }
  std::map<std::string, std::string> Env() const { return {{"TESSIVAR_DRIVES", "C=" + dir.path}}; }
  int RunInProcess(RunState& state) const {
    HostEnvironment environment = testing::TestEnvironment(bbs);
    environment.drives_variable = "C=" + dir.path;
    testing::PrepareState(state, environment);
    return RunTessivar(environment, state);
  }
};

TEST(Run, WithoutSysPathsPrintsThreePlainLines) {
  TempDir dir;
  testing::ProcessResult result = RunProgram(dir.path, {});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kNotFound);
}

TEST(Run, FindsSysPathsThroughPathAndPrefersTheCurrentDirectory) {
  TempDir dir;
  WriteFile(dir / "tavu/SYSPATHS.CFG", std::string(359, ' '));  // too short: an I/O error
  WriteFile(dir / "work/.keep", "");
  std::map<std::string, std::string> env = {{"PATH", "/nonexistent:" + dir.path + "/tavu"}};
  testing::ProcessResult through_path = RunProgram(dir / "work", env);
  EXPECT_EQ(through_path.exit_code, 1);
  EXPECT_NE(through_path.out.find("*** Error: cannot read"), std::string::npos);
  EXPECT_NE(through_path.out.find("TAVU\\SYSPATHS.CFG: file is shorter than 360 bytes"),
            std::string::npos)
      << through_path.out;

  // The data directory lies in the scratch directory, where the report is created.
  WriteFile(dir / "work/syspaths.cfg", testing::SysPathsBytes("C:\\DATA"));
  WriteFile(dir / "work/TESSIVAR.CFG", "");
  WriteFile(dir / "DATA/.keep", "");
  env["TESSIVAR_DRIVES"] = "C=" + dir.path;
  testing::ProcessResult here = RunProgram(dir / "work", env);
  EXPECT_EQ(here.exit_code, 0) << "the current directory's copy is read: " << here.out;
  EXPECT_NE(here.out.find("USERFILE.DAT missing!"), std::string::npos) << here.out;
}

TEST(Run, MalformedDriveTableEndsBeforeAnythingIsDrawn) {
  SampleBbs bbs({MakeUser("A", "B")});
  testing::ProcessResult result = RunProgram(bbs.bbs, {{"TESSIVAR_DRIVES", "C/nowhere"}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("C/nowhere"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line: " << result.out;
}

TEST(Run, CompleteRunLeavesTheHostFilesAsTheyWere) {
  std::vector<UserRec> users = {
      MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "hoot"),
      MakeUser("night owl", "Annie Lee", "555-0144", "", "HOOT"),
      MakeUser("Sleeper", "Ann Lee", "", "", "", 0),
      MakeUser("Negative", "Ann Lee", "", "", "", -1),
  };
  SampleBbs bbs(users, "PASSWORDS=NO\r\n");
  std::string syspaths = ReadFile(bbs.bbs + "/SYSPATHS.CFG");
  std::string userfile = ReadFile(bbs.data + "/USERFILE.DAT");

  RunState state;
  EXPECT_EQ(bbs.RunInProcess(state), 0);
  EXPECT_EQ(ReadFile(bbs.bbs + "/SYSPATHS.CFG"), syspaths);
  EXPECT_EQ(ReadFile(bbs.data + "/USERFILE.DAT"), userfile);

  std::string report = ReadFile(bbs.data + "/TESSIVAR.TXT");
  EXPECT_NE(report.find("Name:  #1 Night Owl (Ann Lee)\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Name:  #2 night owl (Annie Lee)\r\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("#3 Sleeper"), std::string::npos) << "an inactive user is skipped";
  // The negative-level user is scanned and matches user 1's real name, but as a candidate it is
  // never compared.
  EXPECT_NE(report.find("Name:  #4 Negative (Ann Lee)\r\nPhone:  / "), std::string::npos) << report;
  size_t mentions = 0;
  for (size_t at = report.find("#4 "); at != std::string::npos; at = report.find("#4 ", at + 1)) {
    ++mentions;
  }
  EXPECT_EQ(mentions, 1u) << "user 4 appears only in its own entry";
  EXPECT_EQ(state.UserCount, 4);
  EXPECT_EQ(state.console.row, 14);
  EXPECT_TRUE(FileExists(bbs.data + "/RESTRICT.CBV"));
}

TEST(Run, UnreadableUserFileEndsWithTheInputOutputErrorLine) {
  SampleBbs bbs({MakeUser("A", "B")});
  testing::SysCallsGuard guard;
  // As root a chmod would not keep the file from being opened, so the refusal is injected.
  Sys().open = [](const char* path, int flags, mode_t mode) {
    if (std::strstr(path, "USERFILE.DAT") != nullptr) {
      errno = EACCES;
      return -1;
    }
    return RealSysCalls().open(path, flags, mode);
  };
  RunState state;
  int exit_code = bbs.RunInProcess(state);
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(testing::RowText(state.console, 12),
            "*** Error: cannot open C:\\BBS\\DATA\\USERFILE.DAT: Permission denied");
  EXPECT_EQ(state.console.row, 13);
}

TEST(Run, ReadsTheFilesItFoundBesideADirectoryDifferingOnlyInCase) {
  // The working directory bbs has a sibling BBS; the run must read the files that the lookup
  // found in bbs, not their namesakes in BBS.
  TempDir dir;
  for (const char* name : {"bbs", "BBS"}) {
    std::string here = dir / name;
    WriteFile(here + "/SYSPATHS.CFG", testing::SysPathsBytes("DATA"));
    WriteFile(here + "/TESSIVAR.CFG", "");
  }
  WriteFile(dir / "bbs/DATA/USERFILE.DAT",
            testing::UserFileBytes({MakeUser("Twin", "One"), MakeUser("Twin", "Two")}));
  WriteFile(dir / "BBS/DATA/USERFILE.DAT", testing::UserFileBytes({MakeUser("Other", "")}));
  WriteFile(dir / "BBS/SYSPATHS.CFG", "short");

  HostEnvironment environment = testing::TestEnvironment(dir / "bbs");
  environment.drives_variable = "C=" + dir.path;
  RunState state;
  testing::PrepareState(state, environment);
  EXPECT_EQ(RunTessivar(environment, state), 0);
  EXPECT_EQ(state.UserCount, 2);
  EXPECT_NE(ReadFile(dir / "bbs/DATA/TESSIVAR.TXT").find("Name:  #1 Twin (One)"),
            std::string::npos);
}

TEST(Run, OneRecordIsScannedAgainstNothing) {
  SampleBbs bbs({MakeUser("Alone", "Only")});
  RunState state;
  EXPECT_EQ(bbs.RunInProcess(state), 0);
  std::string report = ReadFile(bbs.data + "/TESSIVAR.TXT");
  EXPECT_EQ(report,
            "Tessivar v1.01 Report for Wed Sept 6, 1995\r\n" + std::string(80, '\xC4') + "\r\n");
  EXPECT_FALSE(FileExists(bbs.data + "/RESTRICT.CBV"));
}

TEST(Run, TextModePrintsTheFinalScreen) {
  SampleBbs bbs({MakeUser("Alone", "Only")});
  testing::ProcessResult result = RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(result.exit_code, 0);
  RunState state;
  bbs.RunInProcess(state);
  EXPECT_EQ(result.out, ScreenText(state.console));
  EXPECT_NE(result.out.find("Tessivar v1.01"), std::string::npos);
}

}  // namespace
}  // namespace tessivar
