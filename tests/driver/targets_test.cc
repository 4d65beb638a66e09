// What the run writes can be only the report and the restrict list as regular files: never a
// host file behind a link, never a named pipe or a device; and only one run at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/files/files.h"
#include "support/bbs.h"
#include "support/process.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

namespace fs = std::filesystem;
using testing::Bbs;
using testing::MakeUser;
using testing::ReadFile;
using testing::ScreenRow;
using testing::WriteFile;

// Users 1 and 2 share a handle, users 3 and 4 a phone number: the restrict list is first written
// at user 3's entry, after the report's header and the entries of users 1 and 2.
const std::vector<UserRec> kUsers = testing::TwoDuplicatePairs();

/// The BBS of these tests: its files, with an options file of one comment.
void WriteBbs(const Bbs& bbs) {
  bbs.WriteFiles(kUsers, "; options\r\n");
}

/// Every host file's bytes, to see that none changed.
std::string HostFileBytes(const Bbs& bbs) {
  return ReadFile(bbs.bbs + "/SYSPATHS.CFG") + "|" + ReadFile(bbs.bbs + "/TESSIVAR.CFG") + "|" +
         ReadFile(bbs.UserFile());
}

/// Row 12 and the row after it, as far as `line` reaches.
std::string ErrorLine(const RunState& state, size_t length) {
  return (ScreenRow(state.console, 12) + ScreenRow(state.console, 13)).substr(0, length);
}

const char kReport[] = "C:\\BBS\\DATA\\TESSIVAR.TXT";
const char kList[] = "C:\\BBS\\DATA\\RESTRICT.CBV";

struct TargetCase {
  const char* what;
  std::function<void(const Bbs&)> plant;  ///< makes the target what the case says
  std::string line;                       ///< the line the run ends with
};

void Symlink(const std::string& to, const std::string& at) {
  fs::create_symlink(to, at);
}

TEST(Targets, HostFilesAndSpecialFilesAreNeverWritten) {
  const std::string report = "/TESSIVAR.TXT";
  const std::string list = "/RESTRICT.CBV";
  const std::string create_report = std::string("*** Error: cannot create ") + kReport + ": ";
  const std::string append_list = std::string("*** Error: cannot append to ") + kList + ": ";
  const std::string create_list = std::string("*** Error: cannot create ") + kList + ": ";
  // Hard links: the same file under two names, on every system.
  std::vector<TargetCase> cases = {
      {"report a hard link of the user file",
       [&](const Bbs& b) { fs::create_hard_link(b.data + "/USERFILE.DAT", b.data + report); },
       create_report + "it is the same file as C:\\BBS\\DATA\\USERFILE.DAT"},
      {"restrict list a hard link of the user file",
       [&](const Bbs& b) { fs::create_hard_link(b.data + "/USERFILE.DAT", b.data + list); },
       append_list + "it is the same file as C:\\BBS\\DATA\\USERFILE.DAT"},
      {"restrict list a hard link of TESSIVAR.CFG",
       [&](const Bbs& b) { fs::create_hard_link(b.bbs + "/TESSIVAR.CFG", b.data + list); },
       append_list + "it is the same file as C:\\BBS\\TESSIVAR.CFG"},
  };
#ifndef _WIN32
  // Symbolic links, named pipes and devices: the C++ library makes no symbolic link on Windows
  // (MinGW), and a folder there holds no named pipe or device.
  cases.insert(
      cases.end(),
      {
          {"report linked to SYSPATHS.CFG",
           [&](const Bbs& b) { Symlink(b.bbs + "/SYSPATHS.CFG", b.data + report); },
           create_report + "it is the same file as C:\\BBS\\SYSPATHS.CFG"},
          {"report linked to TESSIVAR.CFG",
           [&](const Bbs& b) { Symlink("../TESSIVAR.CFG", b.data + "/tessivar.txt"); },
           create_report + "it is the same file as C:\\BBS\\TESSIVAR.CFG"},
          {"report linked to the user file",
           [&](const Bbs& b) { Symlink("USERFILE.DAT", b.data + report); },
           create_report + "it is the same file as C:\\BBS\\DATA\\USERFILE.DAT"},
          {"restrict list in the current directory linked to SYSPATHS.CFG",
           [&](const Bbs& b) { Symlink("SYSPATHS.CFG", b.bbs + list); },
           std::string("*** Error: cannot append to C:\\BBS\\RESTRICT.CBV: it is the same file as "
                       "C:\\BBS\\SYSPATHS.CFG")},
          {"report a named pipe",
           [&](const Bbs& b) { ASSERT_EQ(mkfifo((b.data + report).c_str(), 0666), 0); },
           create_report + "it is not a regular file"},
          {"restrict list a named pipe",
           [&](const Bbs& b) { ASSERT_EQ(mkfifo((b.data + list).c_str(), 0666), 0); },
           create_list + "it is not a regular file"},
          {"report linked to /dev/null",
           [&](const Bbs& b) { Symlink("/dev/null", b.data + report); },
           create_report + "it is a device, not a regular file"},
          {"restrict list linked to /dev/null",
           [&](const Bbs& b) { Symlink("/dev/null", b.data + list); },
           create_list + "it is a device, not a regular file"},
      });
#endif
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    WriteBbs(bbs);
    c.plant(bbs);
    std::string host_files = HostFileBytes(bbs);
    EXPECT_EQ(bbs.Run(), 1);
    EXPECT_EQ(ErrorLine(bbs.state, c.line.size()), c.line);
    EXPECT_EQ(HostFileBytes(bbs), host_files);
  }
}

TEST(Targets, ANamedPipeWithAReaderOrATerminalGetsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder holds no named pipe, and Windows has no pseudo-terminal";
#else
  // A reader is waiting on the pipe, so opening it succeeds at once: the check after the open
  // refuses it before a byte is written.
  {
    Bbs bbs;
    WriteBbs(bbs);
    std::string fifo = bbs.data + "/RESTRICT.CBV";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(bbs.Run(), 1);
    const std::string line = std::string("*** Error: cannot create ") + kList +
                             ": it is a named pipe, not a regular file";
    EXPECT_EQ(ErrorLine(bbs.state, line.size()), line);
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing reached the pipe";
    close(reader);
  }
  // A link to a terminal: record bytes must never reach it raw.
  {
    Bbs bbs;
    WriteBbs(bbs);
    int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    Symlink(ptsname(terminal), bbs.data + "/TESSIVAR.TXT");
    EXPECT_EQ(bbs.Run(), 1);
    const std::string line =
        std::string("*** Error: cannot create ") + kReport + ": it is a device, not a regular file";
    EXPECT_EQ(ErrorLine(bbs.state, line.size()), line);
    char byte;
    EXPECT_EQ(read(terminal, &byte, 1), -1) << "nothing reached the terminal";
    close(terminal);
  }
#endif
}

TEST(Targets, LinksToOrdinaryFilesElsewhereKeepWorking) {
  // A restrict list shared by several boards, and a report kept outside the data directory.
  TESSIVAR_NEEDS_SYMLINKS();
  Bbs bbs;
  WriteBbs(bbs);
  WriteFile(bbs.dir / "shared/restrict.cbv", "555-0000    \r\n");
  Symlink(bbs.dir / "shared/restrict.cbv", bbs.data + "/RESTRICT.CBV");
  WriteFile(bbs.dir / "reports/old.txt", "an old report\r\n");
  Symlink("../../reports/old.txt", bbs.data + "/TESSIVAR.TXT");
  EXPECT_EQ(bbs.Run(), 0) << ScreenText(bbs.state.console);
  EXPECT_EQ(ReadFile(bbs.dir / "shared/restrict.cbv"),
            "555-0000    \r\n555-0101    \r\n            \r\n555-0101    \r\n            \r\n");
  EXPECT_EQ(ReadFile(bbs.dir / "reports/old.txt").rfind("Tessivar v1.01 Report for ", 0), 0u);
  EXPECT_TRUE(fs::is_symlink(bbs.data + "/TESSIVAR.TXT"));
}

// ---- one run at a time ----

TEST(OneRunAtATime, ASecondRunEndsAtOnceAndWritesNothing) {
  Bbs bbs;
  WriteBbs(bbs);
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0000    \r\n");
  // The first run is still going: it holds the report's lock.
  OpenFile lock;
  OpenFile report = CreateLockedTextFile(bbs.state.fs, kReport, {}, lock);
  WriteText(report, "the first run's header\r\n");
  CloseFile(report);

  // In this process, through a second open of the report.
  EXPECT_EQ(bbs.Run(), 1);
  const std::string line = std::string("*** Error: another Tessivar run is using ") + kReport;
  EXPECT_EQ(testing::RowText(bbs.state.console, 12), line);
  // In a second process.
  testing::ProcessResult other = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.out.find(line + "\n"), std::string::npos) << other.out;
  EXPECT_EQ(other.err, "tessivar: another Tessivar run is using " + std::string(kReport) + " (" +
                           testing::NativePath(bbs.data + "/TESSIVAR.TXT") + ")\n");

  EXPECT_EQ(bbs.Report(), "the first run's header\r\n");
  EXPECT_EQ(bbs.RestrictList(), "555-0000    \r\n");

  // Once the first run has ended, the next one runs,
  lock = OpenFile();
  EXPECT_EQ(bbs.Run(), 0);
  EXPECT_EQ(bbs.RestrictList(),
            "555-0000    \r\n555-0101    \r\n            \r\n555-0101    \r\n            \r\n");
  // and leaves no lock behind.
  testing::ProcessResult after = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(after.exit_code, 0) << after.out;
}

// ---- the host's root ----

std::vector<std::string> opened_in_root;

TEST(HostRoot, ABlankDataDirectoryOnTheDefaultZDriveCreatesNothingThere) {
  // No drive is mapped, so the BBS directory is on Z: = "/"; the data directory is blank, so the
  // report would be \\TESSIVAR.TXT: /TESSIVAR.TXT. The user file is found in the BBS directory.
  Bbs bbs;
  bbs.WriteFiles({}, "", "");
  WriteFile(bbs.bbs + "/USERFILE.DAT", testing::UserFileBytes(kUsers));
  bbs.environment.drives_variable = "";
  // Should the refusal fail, nothing may land in the real root all the same.
  testing::SysCallsGuard guard;
  opened_in_root.clear();
  Sys().open = [](const char* path, int flags, mode_t mode) {
    std::string name(path);
    // "/NAME" on POSIX, "X:\NAME" on Windows.
    size_t last = name.find_last_of("/\\");
    bool in_root = last != std::string::npos && name.find_first_of("/\\") == last;
    if ((flags & (O_WRONLY | O_RDWR)) != 0 && in_root) {
      opened_in_root.push_back(name);
      errno = EACCES;
      return -1;
    }
    return RealSysCalls().open(path, flags, mode);
  };
  EXPECT_EQ(bbs.Run(), 1);
#ifdef _WIN32
  // A letter that is not mapped is the Windows drive itself, as on DOS: the run writes at that
  // drive's root, which the injected open refuses here.
  const std::string drive = bbs.bbs.substr(0, 1);
  const std::string line =
      "*** Error: cannot create " + drive + ":\\TESSIVAR.TXT: Permission denied";
  EXPECT_EQ(ErrorLine(bbs.state, line.size()), line);
  EXPECT_EQ(opened_in_root, std::vector<std::string>{drive + ":\\TESSIVAR.TXT"});
#else
  const std::string line =
      "*** Error: cannot create Z:\\TESSIVAR.TXT: that is in the host's root directory; map the "
      "BBS's drive with TESSIVAR_DRIVES";
  EXPECT_EQ(ErrorLine(bbs.state, line.size()), line);
  EXPECT_EQ(opened_in_root, std::vector<std::string>());
#endif

  // With the drive mapped, the blank data directory is that drive's root, as on DOS.
  Sys() = guard.saved;
  bbs.environment.drives_variable = "C=" + bbs.dir.path;
  EXPECT_EQ(bbs.Run(), 0) << ScreenText(bbs.state.console);
  EXPECT_TRUE(testing::FileExists(bbs.dir / "TESSIVAR.TXT"));
  EXPECT_TRUE(testing::FileExists(bbs.dir / "RESTRICT.CBV"));
}

}  // namespace
}  // namespace tessivar
