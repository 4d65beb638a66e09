// Whole runs, in-process through RunTessivar and as the real program.
#include "driver/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/syscalls.h"
#include "support/bbs.h"
#include "support/fake_times.h"
#include "support/process.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"
#include "user_file_cache/user_file_cache.h"
#include "util/strings.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessivar {
namespace {

using testing::Bbs;
using testing::FileExists;
using testing::MakeUser;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

const char kNotFound[] =
    "SYSPATHS.CFG not found!\n"
    "This program must be run from your \\TAVU directory, or your \n"
    "\\TAVU directory must be in your Path.\n";

TEST(Run, WithoutSysPathsPrintsThreePlainLines) {
  TempDir dir;
  testing::ProcessResult result = RunProgram(dir.path, {});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, kNotFound);
}

TEST(Run, FindsSysPathsThroughPathAndPrefersTheCurrentDirectory) {
  Bbs bbs;
  WriteFile(bbs.dir / "tavu/SYSPATHS.CFG", std::string(359, ' '));  // too short: an I/O error
  std::map<std::string, std::string> path = {
      {"PATH", "/nonexistent" + std::string(1, testing::kPathListSeparator) + bbs.dir / "tavu"}};
  // Without a drive table: the paths are on Z:, the host's root.
  testing::ProcessResult through_path = RunProgram(bbs.bbs, path);
  EXPECT_EQ(through_path.exit_code, 1);
  EXPECT_NE(through_path.out.find("*** Error: cannot read"), std::string::npos);
  EXPECT_NE(through_path.out.find("TAVU\\SYSPATHS.CFG: file is shorter than 360 bytes"),
            std::string::npos)
      << through_path.out;

  // The data directory holds no user file; the report is created there.
  WriteFile(bbs.bbs + "/syspaths.cfg", testing::SysPathsBytes(testing::kDataDirField));
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", "");
  testing::ProcessResult here = RunProgram(bbs.bbs, bbs.Env(path));
  EXPECT_EQ(here.exit_code, 3) << "the current directory's copy is read: " << here.out;
  EXPECT_NE(here.out.find("USERFILE.DAT missing!"), std::string::npos) << here.out;
}

TEST(Run, MalformedDriveTableEndsBeforeAnythingIsDrawn) {
  Bbs bbs;
  bbs.WriteFiles({MakeUser("A", "B")});
  testing::ProcessResult result = RunProgram(bbs.bbs, {{"TESSIVAR_DRIVES", "C/nowhere"}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("C/nowhere"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line: " << result.out;
}

TEST(Run, RemovedWorkingDirectoryEndsWithTheErrorLineAndTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not let the working directory of a process be removed";
#endif
  TempDir dir;
  std::string gone = dir / "gone";
  std::filesystem::create_directory(gone);
  testing::ProcessResult result = testing::RunProgramWithStdout(
      gone, {}, testing::StdoutKind::kPipe, [&] { rmdir(gone.c_str()); });
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out,
            "*** Error: cannot read the working directory: No such file or directory\n");
  EXPECT_EQ(result.err, "tessivar: cannot read the working directory: No such file or directory\n");
}

TEST(Run, CompleteRunLeavesTheHostFilesAsTheyWere) {
  std::vector<UserRec> users = {
      MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "hoot"),
      MakeUser("night owl", "Annie Lee", "555-0144", "", "HOOT"),
      MakeUser("Sleeper", "Ann Lee", "", "", "", 0),
      MakeUser("Negative", "Ann Lee", "", "", "", -1),
  };
  Bbs bbs;
  bbs.WriteFiles(users, "PASSWORDS=NO\r\n");
  std::string syspaths = ReadFile(bbs.bbs + "/SYSPATHS.CFG");
  std::string userfile = ReadFile(bbs.UserFile());

  EXPECT_EQ(bbs.Run(), 0);
  EXPECT_EQ(ReadFile(bbs.bbs + "/SYSPATHS.CFG"), syspaths);
  EXPECT_EQ(ReadFile(bbs.UserFile()), userfile);

  std::string report = bbs.Report();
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
  EXPECT_EQ(bbs.state.UserCount, 4);
  EXPECT_EQ(bbs.resources.console.screen.row, 14);
  EXPECT_TRUE(FileExists(bbs.data + "/RESTRICT.CBV"));
}

/// A file a run touched, as the system-call table saw it: which file, how it was opened.
struct Touch {
  std::string path;
  int flags = 0;  ///< the open's flags; -1 for a write or a cut of an open file
  uint64_t device = 0;
  uint64_t inode = 0;
};
std::vector<Touch> touches;

void NoteTouch(int fd, std::string path, int flags) {
  FileStatus info;
  if (RealSysCalls().fstat(fd, info) == 0) {
    touches.push_back({std::move(path), flags, info.device, info.inode});
  }
}

// Every open of a whole run goes through the system-call table: the host's files (the paths
// record, the options file, the user file) are opened for reading and nothing else, and no write
// or cut ever reaches them, whichever of the run's writes happen (the report created, the
// restrict list created or appended to in the current directory).
TEST(Run, TheHostFilesAreOnlyEverOpenedForReading) {
  std::vector<UserRec> users = {
      MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "hoot"),
      MakeUser("night owl", "Annie Lee", "555-0144", "", "hoot"),
      MakeUser("Other", "Ann Lee", "555-0199", "", "perch"),
  };
  for (bool list_in_bbs_directory : {false, true}) {
    SCOPED_TRACE(list_in_bbs_directory ? "the restrict list appended in the BBS directory"
                                       : "the restrict list created in the data directory");
    Bbs bbs;
    bbs.WriteFiles(users, "RESTRICT=1\r\n");
    if (list_in_bbs_directory) WriteFile(bbs.bbs + "/RESTRICT.CBV", "555-0000\x1a");
    std::map<std::string, FileStatus> host_files;
    for (const std::string& path :
         {bbs.bbs + "/SYSPATHS.CFG", bbs.bbs + "/TESSIVAR.CFG", bbs.UserFile()}) {
      ASSERT_EQ(RealSysCalls().stat(path.c_str(), host_files[path]), 0) << path;
    }

    touches.clear();
    {
      testing::SysCallsGuard guard;
      Sys().open = [](const char* path, int flags, mode_t mode) {
        int fd = RealSysCalls().open(path, flags, mode);
        if (fd >= 0) NoteTouch(fd, path, flags);
        return fd;
      };
      Sys().write = [](int fd, const void* buffer, size_t count) {
        NoteTouch(fd, "a write", -1);
        return RealSysCalls().write(fd, buffer, count);
      };
      Sys().ftruncate = [](int fd, int64_t length) {
        NoteTouch(fd, "a cut", -1);
        return RealSysCalls().ftruncate(fd, length);
      };
      ASSERT_EQ(bbs.Run(), 0) << bbs.stream;
    }
    EXPECT_NE(bbs.Report().find("(Added to RESTRICT.CBV)"), std::string::npos) << bbs.Report();

    for (const auto& [path, host] : host_files) {
      int opens = 0;
      for (const Touch& touch : touches) {
        if (touch.device != host.device || touch.inode != host.inode) continue;
        ++opens;
        EXPECT_NE(touch.flags, -1) << touch.path << " to " << path;
        EXPECT_EQ(touch.flags & O_ACCMODE, O_RDONLY) << path << " opened as " << touch.path;
        EXPECT_EQ(touch.flags & (O_CREAT | O_TRUNC | O_APPEND), 0) << path;
      }
      EXPECT_GT(opens, 0) << path << " was read this run";
    }
  }
}

TEST(Run, UnreadableUserFileEndsWithTheInputOutputErrorLine) {
  Bbs bbs;
  bbs.WriteFiles({MakeUser("A", "B")});
  testing::SysCallsGuard guard;
  // As root a chmod would not keep the file from being opened, so the refusal is injected.
  Sys().open = [](const char* path, int flags, mode_t mode) {
    if (std::strstr(path, "USERFILE.DAT") != nullptr) {
      errno = EACCES;
      return -1;
    }
    return RealSysCalls().open(path, flags, mode);
  };
  int exit_code = bbs.Run();
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(testing::RowText(bbs.resources.console, 12),
            "*** Error: cannot open C:\\BBS\\DATA\\USERFILE.DAT: Permission denied");
  EXPECT_EQ(bbs.resources.console.screen.row, 13);
}

TEST(Run, ARunThatCannotStartKeepsTheEarlierReport) {
  // Last night's report and restrict list; each case spoils the BBS so that no user can be read.
  const std::string kEarlier = "Tessivar v1.01 Report for Tue Sept 5, 1995\r\nlast night\r\n";
  const std::string kList = "555-0101    \r\n";
  struct Case {
    const char* name;
    std::function<void(const Bbs&)> spoil;
    std::string line;   ///< the error line at row 12
    std::string where;  ///< what standard error is told, <bbs> for the BBS directory
  };
#ifdef _WIN32
  // A letter that TESSIVAR_DRIVES does not map is Windows's own drive, and Q: is none.
  const std::string kOnQ = "; in the data directory Q:\\DATA (Q:\\DATA): no such directory";
#else
  const std::string kOnQ =
      "; in the data directory Q:\\DATA: drive Q: is not mapped: set TESSIVAR_DRIVES (see "
      "tessivar --help)";
#endif
  const std::string kNotHere =
      "USERFILE.DAT missing: looked in the current directory C:\\BBS "
      "(<bbs>): no such file";
  const std::vector<Case> cases = {
      {"no user file", [](const Bbs& bbs) { std::filesystem::remove(bbs.UserFile()); },
       "*** Error: USERFILE.DAT missing!",
       kNotHere + "; in the data directory C:\\BBS\\DATA (<bbs>/DATA): no such file"},
      {"an empty user file", [](const Bbs& bbs) { bbs.WriteUserBytes(""); },
       "*** Error: User Number Invalid",
       "User Number Invalid: C:\\BBS\\DATA\\USERFILE.DAT (<bbs>/DATA/USERFILE.DAT) holds no user "
       "record (0 bytes; a record has 1048)"},
      {"a user file shorter than one record",
       [](const Bbs& bbs) { bbs.WriteUserBytes(std::string(kUserRecSize - 1, 'x')); },
       "*** Error: User Number Invalid",
       "User Number Invalid: C:\\BBS\\DATA\\USERFILE.DAT (<bbs>/DATA/USERFILE.DAT) holds no user "
       "record (1047 bytes; a record has 1048)"},
      {"a user file that is a directory",
       [](const Bbs& bbs) {
         std::filesystem::remove(bbs.UserFile());
         std::filesystem::create_directory(bbs.UserFile());
       },
       "*** Error: USERFILE.DAT missing!",
       kNotHere + "; in the data directory C:\\BBS\\DATA (<bbs>/DATA): it is a directory, not a "
                  "regular file"},
      // The report would go to a directory that is not there, or to a drive that is not mapped:
      // the user file is missing first.
      {"a data directory that does not exist",
       [](const Bbs& bbs) {
         WriteFile(bbs.bbs + "/SYSPATHS.CFG", testing::SysPathsBytes("C:\\BBS\\NODATA\\"));
       },
       "*** Error: USERFILE.DAT missing!",
       kNotHere + "; in the data directory C:\\BBS\\NODATA (<bbs>/NODATA): no such directory"},
      {"a data directory on an unmapped drive",
       [](const Bbs& bbs) {
         WriteFile(bbs.bbs + "/SYSPATHS.CFG", testing::SysPathsBytes("Q:\\DATA\\"));
       },
       "*** Error: USERFILE.DAT missing!", kNotHere + kOnQ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.WriteFiles(testing::TwoDuplicatePairs());
    WriteFile(bbs.data + "/TESSIVAR.TXT", kEarlier);
    WriteFile(bbs.data + "/RESTRICT.CBV", kList);
    c.spoil(bbs);
    EXPECT_EQ(bbs.Run(), 3);
    EXPECT_EQ(testing::RowText(bbs.resources.console, 12), c.line);
    EXPECT_EQ(bbs.Report(), kEarlier);
    EXPECT_EQ(bbs.RestrictList(), kList);
    std::string where = c.where;
    for (size_t at = where.find("<bbs>"); at != std::string::npos; at = where.find("<bbs>", at)) {
      where.replace(at, 5, bbs.bbs);
    }
    std::vector<std::string> told;
    if (!where.empty()) told.push_back(testing::NativePath(where));
    EXPECT_EQ(bbs.state.error_lines, told);
  }

  // The real program tells standard error where it looked.
  Bbs bbs;
  bbs.WriteFiles(testing::TwoDuplicatePairs(), "", "C:\\BBS\\NODATA\\");
  testing::ProcessResult result = RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, "tessivar: " + kNotHere.substr(0, kNotHere.find("<bbs>")) +
                            testing::NativePath(bbs.bbs) +
                            "): no such file; in the data directory C:\\BBS\\NODATA (" +
                            testing::NativePath(bbs.bbs + "/NODATA") + "): no such directory\n");
}

TEST(Run, ReadsTheFilesItFoundBesideADirectoryDifferingOnlyInCase) {
  // The working directory bbs has a sibling BBS, the fixture's; the run must read the files that
  // the lookup found in bbs, not their namesakes in BBS.
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder cannot hold two names that differ only in case";
#endif
  Bbs bbs;
  std::string lower = bbs.dir / "bbs";
  for (const std::string& here : {lower, bbs.bbs}) {
    WriteFile(here + "/SYSPATHS.CFG", testing::SysPathsBytes("DATA"));
    WriteFile(here + "/TESSIVAR.CFG", "");
  }
  WriteFile(lower + "/DATA/USERFILE.DAT",
            testing::UserFileBytes({MakeUser("Twin", "One"), MakeUser("Twin", "Two")}));
  bbs.WriteUsers({MakeUser("Other", "")});
  WriteFile(bbs.bbs + "/SYSPATHS.CFG", "short");

  bbs.environment.working_dir = lower;
  EXPECT_EQ(bbs.Run(), 0);
  EXPECT_EQ(bbs.state.UserCount, 2);
  EXPECT_NE(ReadFile(lower + "/DATA/TESSIVAR.TXT").find("Name:  #1 Twin (One)"), std::string::npos);
}

TEST(Run, OneRecordIsScannedAgainstNothing) {
  Bbs bbs;
  bbs.WriteFiles({MakeUser("Alone", "Only")});
  EXPECT_EQ(bbs.Run(), 0);
  EXPECT_EQ(bbs.Report(),
            "Tessivar v1.01 Report for Wed Sept 6, 1995\r\n" + std::string(80, '\xC4') + "\r\n");
  EXPECT_FALSE(FileExists(bbs.data + "/RESTRICT.CBV"));
}

TEST(Run, OnWindowsTheCopyStandsByTheWatchAloneNeverByTheStamps) {
  // Windows trusts no file system's stamps (it names none of the kinds that keep exact times):
  // without the change watch every scan and every re-read of a record reads the user file, as
  // TESSIVAR_REREAD=1 does, however old its stamps; with it, a copy answers. Elsewhere a copy
  // stands by the old stamps of a trusted file system either way.
  for (bool watch : {false, true}) {
    SCOPED_TRACE(watch ? "with the change watch" : "without the change watch");
    Bbs bbs;
    bbs.WriteFiles({MakeUser("Twin", "One", "", "", "a"), MakeUser("twin", "Two", "", "", "b"),
                    MakeUser("Other", "Three", "", "", "c")});
    testing::SysCallsGuard guard;
#ifndef _WIN32
    Sys().file_system_name = [](int, std::string& name) {
      name = "ext2/ext3";
      return 0;
    };
#endif
    if (!watch) testing::NoChangeWatch();
    Sys().realtime_ns = [] { return RealSysCalls().realtime_ns() + int64_t{3600} * 1'000'000'000; };
    // The reads of the user file: of the descriptors opened on it.
    static int reads;
    static std::vector<int> user_file_fds;
    reads = 0;
    user_file_fds.clear();
    Sys().open = [](const char* path, int flags, mode_t mode) {
      int fd = RealSysCalls().open(path, flags, mode);
      if (fd >= 0 && std::strstr(path, "USERFILE.DAT") != nullptr) user_file_fds.push_back(fd);
      return fd;
    };
    Sys().close = [](int fd) {
      std::erase(user_file_fds, fd);
      return RealSysCalls().close(fd);
    };
    Sys().pread = [](int fd, void* buffer, size_t count, int64_t offset) {
      if (std::find(user_file_fds.begin(), user_file_fds.end(), fd) != user_file_fds.end()) {
        ++reads;
      }
      return RealSysCalls().pread(fd, buffer, count, offset);
    };
    EXPECT_EQ(bbs.Run(), 0);
    const UserFileCacheRec& kept = UserFileCacheOf(bbs.resources);
#ifdef _WIN32
    if (!watch) {
      EXPECT_TRUE(kept.records.empty());
      // Three scans (each a read and the one that finds the end), three users read, two
      // re-reads.
      EXPECT_EQ(reads, 3 * 2 + 3 + 2);
    } else {
      EXPECT_TRUE(kept.keep);
      EXPECT_FALSE(kept.records.empty());
      EXPECT_LT(reads, 3 * 2 + 3 + 2) << "the copy answered some";
    }
#else
    EXPECT_TRUE(kept.keep);
    EXPECT_LT(reads, 3 * 2 + 3 + 2) << "the copy answered some";
#endif
    EXPECT_NE(bbs.Report().find("Dupe:  {H---} #2 twin (Two)"), std::string::npos) << bbs.Report();
  }
}

#ifdef _WIN32
TEST(Run, OnWindowsAVolumeThatNoWatchCoversKeepsNothingAfterAFewTries) {
  // A share or a removable disk: the watch refuses every directory, and no status proves a copy
  // on Windows, so after a few tries the run reads the file as with nothing kept.
  Bbs bbs;
  std::vector<UserRec> users;
  for (int k = 1; k <= 20; ++k) {
    users.push_back(MakeUser(k % 2 == 0 ? "Twin" : "Other " + std::to_string(k), "Person"));
  }
  bbs.WriteFiles(users);
  testing::SysCallsGuard guard;
  Sys().watch_path = [](int, const char*, bool) {
    errno = ENOTSUP;
    return -1;
  };
  EXPECT_EQ(bbs.Run(), 0);
  const UserFileCacheRec& kept = UserFileCacheOf(bbs.resources);
  EXPECT_FALSE(kept.keep);
  EXPECT_TRUE(kept.records.empty());
  EXPECT_NE(bbs.Report().find("Dupe:  {HR-P} #4 Twin (Person)"), std::string::npos) << bbs.Report();
}
#endif

#ifdef _WIN32
TEST(Run, AUserFileTakenWithoutSharingDuringTheRunIsInUseByAnotherProgram) {
  // On Windows a scan finds the user file by opening it; one that another program holds
  // without sharing is still found there, and the open tells why it cannot be read.
  Bbs bbs;
  bbs.WriteFiles({MakeUser("Twin", "One", "", "", "a"), MakeUser("twin", "Two", "", "", "b"),
                  MakeUser("Other", "Three", "", "", "c")});
  const std::string user_file = bbs.UserFile();
  // Without the change watch, which would hold the user file open (shared) from the first scan
  // on, so that no other program could take it without sharing: the scan's own open is tested.
  testing::SysCallsGuard guard;
  testing::NoChangeWatch();
  HANDLE held = INVALID_HANDLE_VALUE;
  auto watch = [&](const Console&) {
    if (held != INVALID_HANDLE_VALUE || bbs.state.CurrentUser != 2) return;
    held = CreateFileA(user_file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  EXPECT_EQ(bbs.Run(ConsoleMode::kTerminal, watch), 1);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CloseHandle(held);
  // The line starts at column 1 of row 12, over what the frame drew there.
  EXPECT_TRUE(testing::RowText(bbs.resources.console, 12)
                  .starts_with("*** Error: cannot open C:\\BBS\\DATA\\USERFILE.DAT: in use by "
                               "another program"))
      << testing::RowText(bbs.resources.console, 12);
}
#endif

TEST(Run, TextModePrintsTheFinalScreen) {
  Bbs bbs;
  bbs.WriteFiles({MakeUser("Alone", "Only", "", "", "secret")});
  testing::ProcessResult result = RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(result.exit_code, 0);
  bbs.Run();
  EXPECT_EQ(result.out, ScreenText(bbs.resources.console));
  EXPECT_NE(result.out.find("Tessivar v1.01"), std::string::npos);
  EXPECT_NE(result.out.find("Password:      ******\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("secret"), std::string::npos) << "the screen shows only the mask";
}

}  // namespace
}  // namespace tessivar
