// What the run writes can be only the report and the restrict list as regular files: never a
// host file behind a link, never a named pipe or a device; and only one run at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "output/target_files.h"
#include "platform/files/files.h"
#include "support/bbs.h"
#include "support/child_holder.h"
#include "support/fake_times.h"
#include "support/fixture.h"
#include "support/privilege.h"
#include "support/process.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"
#include "user_file_cache/user_file_cache.h"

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

/// The text up to the end of its `count`th line (all of it when it has fewer).
std::string FirstLines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) {
    end = text.find("\r\n", end);
    if (end != std::string::npos) end += 2;
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

/// Row 12 and the row after it, as far as `line` reaches.
std::string ErrorLine(const RunResources& resources, size_t length) {
  return (ScreenRow(resources.console, 12) + ScreenRow(resources.console, 13)).substr(0, length);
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

// Opens for writing that lead to a host file, counted by a table whose open looks first.
std::vector<FileStatus> host_file_status;
int host_files_opened_for_writing = 0;

void WatchOpensOfHostFiles(const Bbs& bbs) {
  host_file_status.clear();
  for (const std::string& path :
       {bbs.bbs + "/SYSPATHS.CFG", bbs.bbs + "/TESSIVAR.CFG", bbs.UserFile()}) {
    FileStatus info;
    ASSERT_EQ(RealSysCalls().stat(path.c_str(), info), 0) << path;
    host_file_status.push_back(info);
  }
  host_files_opened_for_writing = 0;
  Sys().open = [](const char* path, int flags, mode_t mode) {
    FileStatus info;
    if ((flags & (O_WRONLY | O_RDWR)) != 0 && RealSysCalls().stat(path, info) == 0) {
      for (const FileStatus& host : host_file_status) {
        if (host.device == info.device && host.inode == info.inode) {
          ++host_files_opened_for_writing;
        }
      }
    }
    return RealSysCalls().open(path, flags, mode);
  };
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
           create_report + "it is a named pipe, not a regular file"},
          {"restrict list a named pipe",
           [&](const Bbs& b) { ASSERT_EQ(mkfifo((b.data + list).c_str(), 0666), 0); },
           create_list + "it is a named pipe, not a regular file"},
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
    int exit_code;
    {
      testing::SysCallsGuard guard;
      WatchOpensOfHostFiles(bbs);
      exit_code = bbs.Run();
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(ErrorLine(bbs.resources, c.line.size()), c.line);
    EXPECT_EQ(HostFileBytes(bbs), host_files);
    // Refused before the open for writing: an account that may not write the host file hears
    // the real reason, not "Permission denied".
    EXPECT_EQ(host_files_opened_for_writing, 0);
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
    EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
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
    EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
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
  EXPECT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);
  EXPECT_EQ(ReadFile(bbs.dir / "shared/restrict.cbv"),
            "555-0000    \r\n555-0101    \r\n            \r\n555-0101    \r\n            \r\n");
  EXPECT_EQ(ReadFile(bbs.dir / "reports/old.txt").rfind("Tessivar v1.01 Report for ", 0), 0u);
  EXPECT_TRUE(fs::is_symlink(bbs.data + "/TESSIVAR.TXT"));
}

TEST(Targets, TheReportAndTheRestrictListAreNeverTheSameFile) {
  // Last night's report and the list as they lie before the run: neither may change.
  const std::string old_report = "last night's report\r\n";
  const std::string old_list = "555-0000    \r\n";
  struct SameFileCase {
    const char* what;
    std::function<void(const Bbs&)> plant;
    std::string line;
    /// The list's name leads to the report the run made: that holds the header alone.
    bool list_leads_to_the_report = false;
  };
  std::vector<SameFileCase> cases = {
      {"report a hard link of the list",
       [&](const Bbs& b) {
         WriteFile(b.data + "/RESTRICT.CBV", old_list);
         fs::create_hard_link(b.data + "/RESTRICT.CBV", b.data + "/TESSIVAR.TXT");
       },
       std::string("*** Error: cannot create ") + kReport + ": it is the same file as " + kList},
  };
#ifndef _WIN32
  cases.insert(cases.end(),
               {
                   {"report linked to the list in the current directory",
                    [&](const Bbs& b) {
                      WriteFile(b.bbs + "/RESTRICT.CBV", old_list);
                      Symlink("../RESTRICT.CBV", b.data + "/TESSIVAR.TXT");
                    },
                    std::string("*** Error: cannot create ") + kReport +
                        ": it is the same file as C:\\BBS\\RESTRICT.CBV"},
                   {"list linked to last night's report",
                    [&](const Bbs& b) {
                      WriteFile(b.data + "/TESSIVAR.TXT", old_report);
                      Symlink("TESSIVAR.TXT", b.data + "/RESTRICT.CBV");
                    },
                    std::string("*** Error: cannot create ") + kReport +
                        ": it is the same file as " + kList},
                   // The link leads nowhere while the report is made, and to the report once it is:
                   // the report's first entry is refused.
                   {"list in the current directory linked to a report not made yet",
                    [&](const Bbs& b) { Symlink("DATA/TESSIVAR.TXT", b.bbs + "/RESTRICT.CBV"); },
                    std::string("*** Error: cannot append to ") + kReport +
                        ": it is the same file as C:\\BBS\\RESTRICT.CBV",
                    true},
               });
#endif
  for (const SameFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    WriteBbs(bbs);
    c.plant(bbs);
    std::string list_before = ReadFile(bbs.bbs + "/RESTRICT.CBV") + "|" + bbs.RestrictList();
    std::string report_before = bbs.Report();
    EXPECT_EQ(bbs.Run(), 1);
    EXPECT_EQ(ErrorLine(bbs.resources, c.line.size()), c.line);
    if (c.list_leads_to_the_report) {
      EXPECT_EQ(ReadFile(bbs.bbs + "/RESTRICT.CBV"), FirstLines(bbs.Report(), 2));
    } else {
      EXPECT_EQ(ReadFile(bbs.bbs + "/RESTRICT.CBV") + "|" + bbs.RestrictList(), list_before);
    }
    if (!report_before.empty()) {
      EXPECT_EQ(bbs.Report(), report_before);
    }
  }
}

TEST(Targets, TheCsvIsNeverAHostFileTheReportOrTheRestrictList) {
  const char kCsv[] = "C:\\BBS\\DATA\\TESSIVAR.CSV";
  const std::string create_csv = std::string("*** Error: cannot create ") + kCsv + ": ";
  std::vector<TargetCase> cases = {
      {"a hard link of the user file",
       [](const Bbs& b) { fs::create_hard_link(b.UserFile(), b.data + "/TESSIVAR.CSV"); },
       create_csv + "it is the same file as C:\\BBS\\DATA\\USERFILE.DAT"},
      {"a hard link of the restrict list",
       [](const Bbs& b) {
         WriteFile(b.data + "/RESTRICT.CBV", "555-0000    \r\n");
         fs::create_hard_link(b.data + "/RESTRICT.CBV", b.data + "/TESSIVAR.CSV");
       },
       create_csv + "it is the same file as " + kList},
      {"a hard link of last night's report",
       [](const Bbs& b) {
         WriteFile(b.data + "/TESSIVAR.TXT", "last night's report\r\n");
         fs::create_hard_link(b.data + "/TESSIVAR.TXT", b.data + "/TESSIVAR.CSV");
       },
       std::string("*** Error: cannot create ") + kReport + ": it is the same file as " + kCsv},
      {"a directory", [](const Bbs& b) { fs::create_directory(b.data + "/TESSIVAR.CSV"); },
       create_csv + "it is a directory, not a regular file"},
  };
#ifndef _WIN32
  cases.insert(
      cases.end(),
      {
          {"linked to SYSPATHS.CFG",
           [](const Bbs& b) { Symlink("../SYSPATHS.CFG", b.data + "/tessivar.csv"); },
           create_csv + "it is the same file as C:\\BBS\\SYSPATHS.CFG"},
          {"a named pipe",
           [](const Bbs& b) { ASSERT_EQ(mkfifo((b.data + "/TESSIVAR.CSV").c_str(), 0666), 0); },
           create_csv + "it is a named pipe, not a regular file"},
          {"linked to /dev/null",
           [](const Bbs& b) { Symlink("/dev/null", b.data + "/TESSIVAR.CSV"); },
           create_csv + "it is a device, not a regular file"},
      });
#endif
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.WriteFiles(kUsers, "CSV=YES\r\n");
    c.plant(bbs);
    std::string host_files = HostFileBytes(bbs);
    std::string list_before = bbs.RestrictList();
    EXPECT_EQ(bbs.Run(), 1);
    EXPECT_EQ(ErrorLine(bbs.resources, c.line.size()), c.line);
    EXPECT_EQ(HostFileBytes(bbs), host_files);
    EXPECT_EQ(bbs.RestrictList(), list_before);
    EXPECT_EQ(bbs.Report().find("Name:"), std::string::npos) << "refused before the first entry";
  }
}

TEST(Targets, TheLogIsNeverAHostFileOrAnotherTargetAndItsRefusalIsToldOnce) {
  const std::string append_log = "cannot append to C:\\BBS\\DATA\\TESSIVAR.LOG";
  // Each case's line is how the line for standard error ends, after the log's host path.
  std::vector<TargetCase> cases = {
      {"a hard link of the user file",
       [](const Bbs& b) { fs::create_hard_link(b.UserFile(), b.data + "/TESSIVAR.LOG"); },
       "): it is the same file as C:\\BBS\\DATA\\USERFILE.DAT"},
      {"a hard link of the restrict list",
       [](const Bbs& b) {
         WriteFile(b.data + "/RESTRICT.CBV", "555-0000    \r\n");
         fs::create_hard_link(b.data + "/RESTRICT.CBV", b.data + "/TESSIVAR.LOG");
       },
       std::string("): it is the same file as ") + kList},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.WriteFiles(kUsers, "LOG=YES\r\n");
    c.plant(bbs);
    std::string host_files = HostFileBytes(bbs);
    std::string list_before = bbs.RestrictList();
    EXPECT_EQ(bbs.Run(), 1);
    EXPECT_EQ(HostFileBytes(bbs), host_files);
    EXPECT_EQ(bbs.RestrictList(), list_before);
    // Standard error says so once: the end line that the log cannot take either is not told again.
    ASSERT_EQ(bbs.state.error_lines.size(), 1u) << ::testing::PrintToString(bbs.state.error_lines);
    const std::string& told = bbs.state.error_lines[0];
    EXPECT_TRUE(told.starts_with(append_log + " (") && told.ends_with(c.line)) << told;
  }
}

// ---- a host file replaced while the run goes on ----

std::string user_file_path, list_path;
uint64_t recycled_inode = 0;  // the number the user file had before it was replaced
std::vector<int> list_descriptors;

/// The list as a file system that gives the number of a file that went to the next file made:
/// every status of it tells the user file's old number.
void Recycled(FileStatus& info, bool is_the_list) {
  if (is_the_list) info.inode = recycled_inode;
}

TEST(Targets, AHostFileReplacedByRenameIsNotMistakenForATarget) {
  // The BBS replaces USERFILE.DAT by rename during the run, just before the restrict list is
  // made, and the list gets the number of the user file that went.
  Bbs bbs;
  WriteBbs(bbs);
  // In the system's own form, as the file layer gives them to the table.
  user_file_path = testing::NativePath(bbs.UserFile());
  list_path = testing::NativePath(bbs.data + "/RESTRICT.CBV");
  FileStatus user_file;
  ASSERT_EQ(RealSysCalls().stat(user_file_path.c_str(), user_file), 0);
  recycled_inode = user_file.inode;
  list_descriptors.clear();
  testing::SysCallsGuard guard;
#ifdef _WIN32
  // The watch would hold the user file open, and Windows refuses a rename over an open file.
  testing::NoChangeWatch();
#endif
  Sys().open = [](const char* path, int flags, mode_t mode) {
    if (path == list_path && list_descriptors.empty()) {
      std::string bytes = ReadFile(user_file_path);
      WriteFile(user_file_path + ".NEW", bytes);
      fs::rename(user_file_path + ".NEW", user_file_path);
    }
    int fd = RealSysCalls().open(path, flags, mode);
    if (fd >= 0 && path == list_path) list_descriptors.push_back(fd);
    return fd;
  };
  Sys().fstat = [](int fd, FileStatus& info) {
    int result = RealSysCalls().fstat(fd, info);
    Recycled(info, std::find(list_descriptors.begin(), list_descriptors.end(), fd) !=
                       list_descriptors.end());
    return result;
  };
  Sys().stat = [](const char* path, FileStatus& info) {
    int result = RealSysCalls().stat(path, info);
    Recycled(info, path == list_path);
    return result;
  };
  Sys().lstat = [](const char* path, FileStatus& info) {
    int result = RealSysCalls().lstat(path, info);
    Recycled(info, path == list_path);
    return result;
  };
  EXPECT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);
  EXPECT_EQ(bbs.RestrictList(), "555-0101    \r\n            \r\n555-0101    \r\n            \r\n");
}

// ---- the targets' checks proven by the change watch ----

/// The appends to the list during a run, as the system-call table sees them: an append ends when
/// the list's lock is given up, held between appends (its unlock), else by its close.
struct ListAppends {
  std::string list;
  int fd = -1;            // the list opened for writing
  bool unlocked = false;  // since it was opened
  int opens = 0;
  int ended = 0;
  std::function<void(int)> after;  // after append n (from 1) has ended
} list_appends;

void InstallListAppendHooks(const std::string& list, std::function<void(int)> after) {
  list_appends = ListAppends();
  list_appends.list = list;
  list_appends.after = std::move(after);
  Sys().unlock = [](int fd) {
    ListAppends& a = list_appends;
    int result = RealSysCalls().unlock(fd);
    if (fd == a.fd) {
      a.unlocked = true;
      a.after(++a.ended);
    }
    return result;
  };
  Sys().close = [](int fd) {
    ListAppends& a = list_appends;
    int result = RealSysCalls().close(fd);
    if (fd == a.fd) {
      a.fd = -1;
      if (!a.unlocked) a.after(++a.ended);
    }
    return result;
  };
}

/// For an open hook: notes an open of the list for writing.
void NoteListOpen(const char* path, int flags, int fd) {
  ListAppends& a = list_appends;
  if (fd < 0 || path != a.list || (flags & O_ACCMODE) == O_RDONLY) return;
  a.fd = fd;
  a.unlocked = false;
  ++a.opens;
}

/// Puts an open in the table that notes each open of the list for writing (NoteListOpen).
void NoteListOpensThroughTheTable() {
  Sys().open = [](const char* path, int flags, mode_t mode) {
    int fd = RealSysCalls().open(path, flags, mode);
    NoteListOpen(path, flags, fd);
    return fd;
  };
}

/// Six users of one phone, each of them restricted: six appends of two lines each.
void WriteSixUsersOfOnePhone(Bbs& bbs) {
  std::vector<UserRec> users;
  for (int k = 1; k <= 6; ++k) {
    users.push_back(
        MakeUser("User " + std::to_string(k), "Person " + std::to_string(k), "555-0101"));
  }
  bbs.WriteFiles(users, "; options\r\n");
}

struct WatchedChecks {
  std::vector<std::string> checked_names;  // host files, the list's places, the report
  std::string list;
  std::string host_file;  // put in the list's place after the fourth append
  int appends = 0;
  bool counting = false;
  std::map<std::string, int> path_asks;  // opens, stats and lstats of checked names during
                                         // appends 3 and 4
  bool watched = false;
  RunResources* resources = nullptr;
} watched_checks;

void CountPathAsk(const char* path) {
  WatchedChecks& w = watched_checks;
  if (w.counting &&
      std::find(w.checked_names.begin(), w.checked_names.end(), path) != w.checked_names.end()) {
    ++w.path_asks[path];
  }
}

// While the watch stands, the list is held open from one append to the next and an append asks
// the file system by name only for each host file as it is: the list's lookup, its entry and the
// report's place are answered by the watch, but a target is never checked against a proof that
// a host file is unchanged. A host file put in the list's place (the watch tells) is refused as
// ever.
TEST(Targets, WhileTheWatchStandsTheListIsHeldAndAHostFileInTheListsPlaceIsStillRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps the name of a deleted file until its last handle closes: the "
                  "held list cannot be replaced meanwhile";
#endif
  Bbs bbs;
  WriteSixUsersOfOnePhone(bbs);
  WatchedChecks& w = watched_checks;
  w = WatchedChecks();
  w.resources = &bbs.resources;
  w.list = testing::NativePath(bbs.data + "/RESTRICT.CBV");
  w.host_file = testing::NativePath(bbs.bbs + "/SYSPATHS.CFG");
  w.checked_names = {w.list,
                     testing::NativePath(bbs.bbs + "/RESTRICT.CBV"),
                     w.host_file,
                     testing::NativePath(bbs.bbs + "/TESSIVAR.CFG"),
                     testing::NativePath(bbs.UserFile()),
                     testing::NativePath(bbs.data + "/TESSIVAR.TXT")};
  std::string host_files = HostFileBytes(bbs);
  testing::SysCallsGuard guard;
  Sys().open = [](const char* path, int flags, mode_t mode) {
    CountPathAsk(path);
    int fd = RealSysCalls().open(path, flags, mode);
    NoteListOpen(path, flags, fd);
    return fd;
  };
  Sys().stat = [](const char* path, FileStatus& info) {
    CountPathAsk(path);
    return RealSysCalls().stat(path, info);
  };
  Sys().lstat = [](const char* path, FileStatus& info) {
    CountPathAsk(path);
    return RealSysCalls().lstat(path, info);
  };
  InstallListAppendHooks(w.list, [](int ended) {
    WatchedChecks& w = watched_checks;
    w.appends = ended;
    if (ended == 2) {
      w.counting = true;
      w.watched = UserFileCacheOf(*w.resources).watched;
    } else if (ended == 4) {
      w.counting = false;
      w.watched = w.watched && UserFileCacheOf(*w.resources).watched;
      fs::remove(w.list);
      fs::create_hard_link(w.host_file, w.list);
    }
  });
  EXPECT_EQ(bbs.Run(), 1);
  Sys() = guard.saved;
  EXPECT_EQ(w.appends, 4);
  EXPECT_EQ(list_appends.fd, -1) << "the list held is closed at the run's end";
  std::string line = std::string("*** Error: cannot append to ") + kList +
                     ": it is the same file as C:\\BBS\\SYSPATHS.CFG";
  EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
  EXPECT_EQ(HostFileBytes(bbs), host_files);
  if (!w.watched)
    GTEST_SKIP() << "no change watch could be armed here: the appends were checked "
                    "by the names' status";
  EXPECT_EQ(list_appends.opens, 1) << "held from the first append to the fourth";
  // Two appends, each one stat of each host file, nothing else by name: the list is held.
  const std::map<std::string, int> asks = {
      {w.host_file, 2},
      {testing::NativePath(bbs.bbs + "/TESSIVAR.CFG"), 2},
      {testing::NativePath(bbs.UserFile()), 2},
  };
  EXPECT_EQ(w.path_asks, asks);
}

// The list held between appends: what is done to it between two appends (an append ends when
// its lock is given up) is seen by the next. Another node's lines, here without a line end and
// with an end-of-file mark, are read as the list now ends; a list put in its place by rename is
// opened anew and checked.

TEST(Targets, WhatIsDoneToTheHeldListBetweenTwoAppendsIsSeenByTheNext) {
  const std::string ours = "555-0101    \r\n            \r\n";
  struct Case {
    const char* what;
    std::function<void(const Bbs&)> between;  // after the second append
    int exit_code;
    std::string list;  // the list's bytes at the end; the first two appends' file for a rename
    int list_opens;    // where the watch stands
    std::string line;  // the error line, for a refusal
    bool renamed = true;
  };
  const std::string kOthers = "555-7777\x1a";
  const std::vector<Case> cases = {
      {"another node's append (no line end, a mark) is read as the list ends now",
       [&](const Bbs& bbs) {
         std::ofstream(bbs.data + "/RESTRICT.CBV", std::ios::binary | std::ios::app) << kOthers;
       },
       0, ours + ours + "555-7777\r\n" + ours + ours + ours + ours, 1, "", false},
#ifndef _WIN32  // Windows refuses a rename over the list while the run holds it open
      {"a list renamed over it is opened anew and appended to",
       [&](const Bbs& bbs) {
         WriteFile(bbs.data + "/NEW.CBV", "555-8888\r\n");
         fs::rename(bbs.data + "/NEW.CBV", bbs.data + "/RESTRICT.CBV");
       },
       0, "555-8888\r\n" + ours + ours + ours + ours, 2, ""},
      {"a host file's link renamed over it is refused",
       [&](const Bbs& bbs) {
         fs::create_hard_link(bbs.bbs + "/SYSPATHS.CFG", bbs.data + "/LINK.CBV");
         fs::rename(bbs.data + "/LINK.CBV", bbs.data + "/RESTRICT.CBV");
       },
       1, "", 1,  // refused before any open
       std::string("*** Error: cannot append to ") + kList +
           ": it is the same file as C:\\BBS\\SYSPATHS.CFG"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    WriteSixUsersOfOnePhone(bbs);
    std::string host_files = HostFileBytes(bbs);
    std::string list = testing::NativePath(bbs.data + "/RESTRICT.CBV");
    std::string first_file = bbs.data + "/FIRST.CBV";
    testing::SysCallsGuard guard;
    NoteListOpensThroughTheTable();
    InstallListAppendHooks(list, [&](int ended) {
      // The file the first two appends went to, kept under a name of its own.
      if (ended == 1 && c.renamed) fs::create_hard_link(list, first_file);
      if (ended == 2) c.between(bbs);
    });
    EXPECT_EQ(bbs.Run(), c.exit_code) << ScreenText(bbs.resources.console);
    bool watched = UserFileCacheOf(bbs.resources).watched;
    Sys() = guard.saved;
    EXPECT_EQ(HostFileBytes(bbs), host_files);
    if (!c.line.empty()) {
      EXPECT_EQ(ErrorLine(bbs.resources, c.line.size()), c.line);
    }
    if (c.renamed) {
      EXPECT_EQ(ReadFile(first_file), ours + ours) << "the first file: the first two appends";
    }
    if (!c.list.empty()) {
      EXPECT_EQ(bbs.RestrictList(), c.list);
    }
    if (!watched) continue;  // no watch here: every append opened the list
    EXPECT_EQ(list_appends.opens, c.list_opens);
  }
}

#ifdef _WIN32
TEST(Targets, OnWindowsTheHeldListCannotBeDeletedUnderTheRun) {
  // A list deleted while it is open keeps its name until its last handle closes (under Wine,
  // and on Windows without its newer deletion), untold to the watch: the appends that followed
  // would go with it. While the run holds the list, another program's deletion is refused instead,
  // and every append is in the list at the end.
  const std::string ours = "555-0101    \r\n            \r\n";
  Bbs bbs;
  WriteSixUsersOfOnePhone(bbs);
  std::string list = testing::NativePath(bbs.data + "/RESTRICT.CBV");
  static DWORD deletion_error;
  static bool deleted;
  deletion_error = 0;
  deleted = false;
  testing::SysCallsGuard guard;
  NoteListOpensThroughTheTable();
  InstallListAppendHooks(list, [&](int ended) {
    if (ended != 2 || list_appends.fd < 0) return;  // the list held after the second append
    deleted = DeleteFileA(list.c_str()) != 0;
    deletion_error = GetLastError();
  });
  EXPECT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);
  bool watched = UserFileCacheOf(bbs.resources).watched;
  Sys() = guard.saved;
  if (!watched) GTEST_SKIP() << "no change watch could be armed here: the list was not held";
  EXPECT_FALSE(deleted);
  EXPECT_EQ(deletion_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(bbs.RestrictList(), ours + ours + ours + ours + ours + ours);
  EXPECT_EQ(list_appends.opens, 1);
}
#endif

// ---- links ----

std::string victim_path, swapped_path;

/// Links that the test makes count as another account's: the run's effective user is not theirs.
uint32_t AnotherUser() {
  return RealSysCalls().effective_user() + 1;
}

TEST(Links, ALinkOfAnotherAccountIsNeverFollowedAndNothingIsMadeThroughALink) {
  TESSIVAR_NEEDS_SYMLINKS();
  const std::string victim_bytes = "a file of root's\r\n";
  struct LinkCase {
    const char* what;
    bool links_are_another_accounts;
    std::function<void(const Bbs&)> plant;
    std::string line;  ///< "" : the run completes
  };
  const std::vector<LinkCase> cases = {
      {"report linked to a file elsewhere", true,
       [](const Bbs& b) { Symlink(victim_path, b.data + "/TESSIVAR.TXT"); },
       std::string("*** Error: cannot create ") + kReport +
           ": it is a symbolic link owned by another user"},
      {"list linked to a file elsewhere", true,
       [](const Bbs& b) { Symlink(victim_path, b.data + "/RESTRICT.CBV"); },
       std::string("*** Error: cannot append to ") + kList +
           ": it is a symbolic link owned by another user"},
      {"list a dangling link", true,
       [](const Bbs& b) { Symlink(b.dir / "ELSEWHERE.CBV", b.data + "/RESTRICT.CBV"); },
       std::string("*** Error: cannot create ") + kList +
           ": it is a symbolic link owned by another user"},
      {"list a dangling link of the run's own user", false,
       [](const Bbs& b) { Symlink(b.dir / "ELSEWHERE.CBV", b.data + "/RESTRICT.CBV"); },
       std::string("*** Error: cannot create ") + kList +
           ": it is a symbolic link to a file that does not exist"},
      // A link in the middle of the path is the sysop's.
      {"data directory a link of another account", true,
       [](const Bbs& b) {
         fs::rename(b.data, b.dir / "REAL-DATA");
         Symlink(b.dir / "REAL-DATA", b.data);
       },
       ""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    WriteBbs(bbs);
    victim_path = bbs.dir / "VICTIM";
    WriteFile(victim_path, victim_bytes);
    c.plant(bbs);
    int exit_code;
    {
      testing::SysCallsGuard guard;
      if (c.links_are_another_accounts) Sys().effective_user = AnotherUser;
      exit_code = bbs.Run();
    }
    EXPECT_EQ(ReadFile(victim_path), victim_bytes);
    EXPECT_FALSE(testing::FileExists(bbs.dir / "ELSEWHERE.CBV"));
    if (c.line.empty()) {
      EXPECT_EQ(exit_code, 0) << ScreenText(bbs.resources.console);
      EXPECT_EQ(bbs.RestrictList(),
                "555-0101    \r\n            \r\n555-0101    \r\n            \r\n");
    } else {
      EXPECT_EQ(exit_code, 1);
      EXPECT_EQ(ErrorLine(bbs.resources, c.line.size()), c.line);
    }
  }
}

bool swapped = false;
bool swap_before_the_open = false;

TEST(Links, ANameSwappedForALinkWhileItIsOpenedIsRefused) {
  // The report is a regular file when it is looked at; another account puts a link to a file
  // elsewhere in its place just before the open, or just after it.
  TESSIVAR_NEEDS_SYMLINKS();
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "before the open" : "after the open");
    Bbs bbs;
    WriteBbs(bbs);
    victim_path = bbs.dir / "VICTIM";
    WriteFile(victim_path, "a file of root's\r\n");
    swapped_path = bbs.data + "/TESSIVAR.TXT";
    WriteFile(swapped_path, "last night's report\r\n");
    swapped = false;
    swap_before_the_open = before;
    int exit_code;
    {
      testing::SysCallsGuard guard;
      Sys().open = [](const char* path, int flags, mode_t mode) {
        auto swap = [] {
          swapped = true;
          fs::create_symlink(victim_path, swapped_path + ".LNK");
          fs::rename(swapped_path + ".LNK", swapped_path);
        };
        bool hit = !swapped && path == swapped_path;
        if (hit && swap_before_the_open) swap();
        int fd = RealSysCalls().open(path, flags, mode);
        if (hit && !swap_before_the_open) swap();
        return fd;
      };
      exit_code = bbs.Run();
    }
    EXPECT_EQ(exit_code, 1);
    const std::string line = std::string("*** Error: cannot create ") + kReport +
                             ": it was replaced while it was opened";
    EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
    EXPECT_EQ(ReadFile(victim_path), "a file of root's\r\n");
  }
}

TEST(Links, AsRootALinkOwnedByTheBbsAccountIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no owner that the run asks for";
#else
  TESSIVAR_SKIP_UNLESS_ROOT("gives a link to another account");
  // The real program, run by root over a data directory that the BBS's account (here nobody)
  // writes: its link leads to a file of root's, which stays as it was.
  Bbs bbs;
  WriteBbs(bbs);
  const std::string victim = bbs.dir / "VICTIM";
  WriteFile(victim, "a file of root's\r\n");
  Symlink(victim, bbs.data + "/TESSIVAR.TXT");
  ASSERT_EQ(lchown((bbs.data + "/TESSIVAR.TXT").c_str(), 65534, 65534), 0);
  testing::ProcessResult run = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_EQ(run.err, "tessivar: cannot create " + std::string(kReport) + " (" + bbs.data +
                         "/TESSIVAR.TXT): it is a symbolic link owned by another user\n");
  EXPECT_EQ(ReadFile(victim), "a file of root's\r\n");
  // Root's own link to the same file is root's choice, and is followed.
  fs::remove(bbs.data + "/TESSIVAR.TXT");
  Symlink(victim, bbs.data + "/TESSIVAR.TXT");
  run = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(victim).rfind("Tessivar v1.01 Report for ", 0), 0u);
#endif
}

// ---- host files ----

#ifndef _WIN32
std::string piped_host_file;
bool opened_without_waiting = true;
#endif

TEST(HostFiles, ANamedPipePutInAHostFilesPlaceIsRefusedWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder holds no named pipe";
#else
  // The lookup finds a regular file; a named pipe with no writer takes its place just before
  // the open. (The test's own open never waits, so that a run that would wait fails instead.)
  struct PipeCase {
    std::string relative;
    std::string dos_path;
  };
  for (const PipeCase& c :
       std::vector<PipeCase>{{"/SYSPATHS.CFG", "C:\\BBS\\SYSPATHS.CFG"},
                             {"/TESSIVAR.CFG", "C:\\BBS\\TESSIVAR.CFG"},
                             {"/DATA/USERFILE.DAT", "C:\\BBS\\DATA\\USERFILE.DAT"}}) {
    SCOPED_TRACE(c.relative);
    Bbs bbs;
    WriteBbs(bbs);
    piped_host_file = bbs.bbs + c.relative;
    opened_without_waiting = true;
    int exit_code;
    {
      testing::SysCallsGuard guard;
      Sys().open = [](const char* path, int flags, mode_t mode) {
        if (path == piped_host_file) {
          fs::remove(piped_host_file);
          EXPECT_EQ(mkfifo(piped_host_file.c_str(), 0666), 0);
          piped_host_file.clear();
          opened_without_waiting = (flags & O_NONBLOCK) != 0;
          flags |= O_NONBLOCK;
        }
        return RealSysCalls().open(path, flags, mode);
      };
      exit_code = bbs.Run();
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_TRUE(opened_without_waiting);
    EXPECT_EQ(bbs.state.error_lines,
              std::vector<std::string>{"cannot open " + c.dos_path + " (" + bbs.bbs + c.relative +
                                       "): it is a named pipe, not a regular file"});
  }
#endif
}

// ---- one run at a time ----

/// Creates the report as a first run does, holding the run's lock in `lock` as it would.
OpenFile HoldTheRunLock(Bbs& bbs, RunLock& lock) {
  RunTargets targets;
  return OpenTarget(bbs.resources.fs, kReport,
                    TargetOpening{"", TargetOpen::kCreate, TargetLock::kRun, &lock}, {}, targets);
}

TEST(OneRunAtATime, ASecondRunEndsAtOnceAndWritesNothing) {
  Bbs bbs;
  WriteBbs(bbs);
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0000    \r\n");
  // The first run is still going: it holds the report's lock.
  RunLock lock;
  OpenFile report = HoldTheRunLock(bbs, lock);
  WriteText(report, "the first run's header\r\n");
  CloseFile(report);

  // In this process, through a second open of the report.
  EXPECT_EQ(bbs.Run(), 1);
  const std::string line = std::string("*** Error: another Tessivar run is using ") + kReport;
  EXPECT_EQ(testing::RowText(bbs.resources.console, 12), line);
  // In a second process.
  testing::ProcessResult other = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.out.find(line + "\n"), std::string::npos) << other.out;
  EXPECT_EQ(other.err, "tessivar: another Tessivar run is using " + std::string(kReport) + " (" +
                           testing::NativePath(bbs.data + "/TESSIVAR.TXT") + ")\n");

  EXPECT_EQ(bbs.Report(), "the first run's header\r\n");
  EXPECT_EQ(bbs.RestrictList(), "555-0000    \r\n");

  // Once the first run has ended, the next one runs,
  lock = RunLock();
  EXPECT_EQ(bbs.Run(), 0);
  EXPECT_EQ(bbs.RestrictList(),
            "555-0000    \r\n555-0101    \r\n            \r\n555-0101    \r\n            \r\n");
  // and leaves no lock behind.
  testing::ProcessResult after = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(after.exit_code, 0) << after.out;
}

TEST(OneRunAtATime, TheLockHoldsWhenTheReportIsRenamedAway) {
  Bbs bbs;
  WriteBbs(bbs);
  RunLock lock;
  OpenFile report = HoldTheRunLock(bbs, lock);
  WriteText(report, "the first run's header\r\n");
  CloseFile(report);
  // The sysop keeps the report under another name while the first run goes on, and leaves an
  // empty one in its place.
  fs::rename(bbs.data + "/TESSIVAR.TXT", bbs.data + "/TESSIVAR.OLD");
  WriteFile(bbs.data + "/TESSIVAR.TXT", "");

  EXPECT_EQ(bbs.Run(), 1);
  const std::string line = std::string("*** Error: another Tessivar run is using ") + kReport;
  EXPECT_EQ(testing::RowText(bbs.resources.console, 12), line);
  testing::ProcessResult other = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.out.find(line + "\n"), std::string::npos) << other.out;
  EXPECT_EQ(bbs.Report(), "");
  EXPECT_EQ(ReadFile(bbs.data + "/TESSIVAR.OLD"), "the first run's header\r\n");

  lock = RunLock();
  EXPECT_EQ(bbs.Run(), 0);
}

const char kRunLock[] = "C:\\BBS\\DATA\\TESSIVAR.LCK";

TEST(OneRunAtATime, TheLockIsAFileOfTheRunsOwnBesideTheReportAndIsKept) {
  Bbs bbs;
  WriteBbs(bbs);
  const std::string lock_path = bbs.data + "/TESSIVAR.LCK";
  ASSERT_EQ(bbs.Run(), 0);
  ASSERT_TRUE(testing::FileExists(lock_path));
  EXPECT_EQ(ReadFile(lock_path), "") << "a lock, not a marker: nothing is written in it";
  struct stat first;
  ASSERT_EQ(stat(lock_path.c_str(), &first), 0);
#ifndef _WIN32
  EXPECT_EQ(first.st_mode & 0777, 0600u) << "only the run's account may open it";
#endif
  ASSERT_EQ(bbs.Run(), 0);
  struct stat second;
  ASSERT_EQ(stat(lock_path.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino) << "kept from run to run";

#ifndef _WIN32
  // A read lock on it, of another program that may open it: no run's, and told so.
  WriteFile(bbs.data + "/TESSIVAR.TXT", "last night's report\r\n");
  {
    testing::ChildHolder reader([&] {
      int fd = ::open(lock_path.c_str(), O_RDONLY);
      return fd >= 0 && testing::TakeReadLock(fd);
    });
    ASSERT_TRUE(reader.took);
    EXPECT_EQ(bbs.Run(), 1);
    const std::string line = std::string("*** Error: cannot lock ") + kRunLock +
                             ": a read lock of another program holds it";
    EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
    EXPECT_EQ(bbs.Report(), "last night's report\r\n") << "nothing was cut";
  }
  // A link in its place is never followed.
  fs::remove(lock_path);
  WriteFile(bbs.dir / "ELSEWHERE", "");
  Symlink(bbs.dir / "ELSEWHERE", lock_path);
  EXPECT_EQ(bbs.Run(), 1);
  const std::string line = std::string("*** Error: cannot lock ") + kRunLock +
                           ": it is a symbolic link, not a regular file";
  EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
  EXPECT_EQ(bbs.Report(), "last night's report\r\n");
#endif
}

TEST(OneRunAtATime, ARunWhoseAccountCannotOpenTheLockEndsSayingSo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no permission bits that keep a file of one's own from its owner";
#endif
  TESSIVAR_SKIP_UNLESS_UNPRIVILEGED("root opens any file");
  Bbs bbs;
  WriteBbs(bbs);
  WriteFile(bbs.data + "/TESSIVAR.TXT", "last night's report\r\n");
  // As a lock file that another account's run made (root's, say) is to this one.
  WriteFile(bbs.data + "/TESSIVAR.LCK", "");
  fs::permissions(bbs.data + "/TESSIVAR.LCK", fs::perms::none);
  EXPECT_EQ(bbs.Run(), 1);
  const std::string line =
      std::string("*** Error: cannot lock ") + kRunLock + ": Permission denied";
  EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
  EXPECT_EQ(bbs.state.error_lines,
            std::vector<std::string>{std::string("cannot lock ") + kRunLock + " (" +
                                     testing::NativePath(bbs.data + "/TESSIVAR.LCK") +
                                     "): Permission denied"});
  EXPECT_EQ(bbs.Report(), "last night's report\r\n");
  fs::permissions(bbs.data + "/TESSIVAR.LCK", fs::perms::owner_read | fs::perms::owner_write);
}

#ifndef _WIN32
int sleeps_in_run = 0;
#endif

TEST(OneRunAtATime, AsRootNoLockOfAnAccountThatMayOnlyReadTheBbsStopsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no root";
#else
  TESSIVAR_SKIP_UNLESS_ROOT("holds locks as another account (nobody)");
#if !TESSIVAR_HAVE_OFD_LOCKS
  GTEST_SKIP() << "a build without open-file-description locks locks with flock (and a record "
                  "lock beside it), which an account that may read the list can hold against it";
#endif
  constexpr int kNobody = 65534;
  // The BBS as it lies where other accounts log in: directories 0755, the list 0644.
  Bbs bbs;
  WriteBbs(bbs);
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0000    \r\n");
  for (const std::string& dir : {bbs.dir.path, bbs.bbs, bbs.data}) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << dir;
  }
  ASSERT_EQ(chmod((bbs.data + "/RESTRICT.CBV").c_str(), 0644), 0);
  ASSERT_EQ(bbs.Run(), 0) << "the first run makes the lock file";
  const std::string list = bbs.RestrictList();
  const std::string added = list.substr(std::string("555-0000    \r\n").size());

  // Shared flock locks of the data directory and the list, and a try at the lock file.
  bool lock_file_refused = false;
  auto take_flocks = [&] {
    int dir = ::open(bbs.data.c_str(), O_RDONLY | O_DIRECTORY);
    int listed = ::open((bbs.data + "/RESTRICT.CBV").c_str(), O_RDONLY);
    int lock = ::open((bbs.data + "/TESSIVAR.LCK").c_str(), O_RDONLY);
    lock_file_refused = lock < 0 && errno == EACCES;
    return dir >= 0 && listed >= 0 && ::flock(dir, LOCK_SH | LOCK_NB) == 0 &&
           ::flock(listed, LOCK_SH | LOCK_NB) == 0 && lock_file_refused;
  };
  {
    testing::ChildHolder nobody(take_flocks, kNobody, kNobody);
    ASSERT_TRUE(nobody.took) << "nobody took the flock locks and could not open TESSIVAR.LCK";
    EXPECT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);
    EXPECT_EQ(bbs.RestrictList(), list + added);
  }

  // A shared POSIX lock of the list: each append would wait for it and fail; it is told at once.
  {
    testing::ChildHolder nobody(
        [&] {
          int listed = ::open((bbs.data + "/RESTRICT.CBV").c_str(), O_RDONLY);
          return listed >= 0 && testing::TakeReadLock(listed);
        },
        kNobody, kNobody);
    ASSERT_TRUE(nobody.took);
    sleeps_in_run = 0;
    int exit_code;
    {
      testing::SysCallsGuard guard;
      Sys().sleep_ns = [](int64_t ns) {
        ++sleeps_in_run;
        RealSysCalls().sleep_ns(ns);
      };
      exit_code = bbs.Run();
    }
    EXPECT_EQ(exit_code, 1);
    const std::string line = std::string("*** Error: cannot append to ") + kList +
                             ": a read lock of another program holds it";
    EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
    EXPECT_EQ(sleeps_in_run, 0) << "no wait for another run";
    EXPECT_EQ(bbs.RestrictList(), list + added);
  }
#endif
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
  EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
  EXPECT_EQ(opened_in_root, std::vector<std::string>{drive + ":\\TESSIVAR.TXT"});
#else
  const std::string line =
      "*** Error: cannot create Z:\\TESSIVAR.TXT: that is in the host's root directory; map the "
      "BBS's drive with TESSIVAR_DRIVES";
  EXPECT_EQ(ErrorLine(bbs.resources, line.size()), line);
  EXPECT_EQ(opened_in_root, std::vector<std::string>());
#endif

  // With the drive mapped, the blank data directory is that drive's root, as on DOS.
  Sys() = guard.saved;
  bbs.environment.drives_variable = "C=" + bbs.dir.path;
  EXPECT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);
  EXPECT_TRUE(testing::FileExists(bbs.dir / "TESSIVAR.TXT"));
  EXPECT_TRUE(testing::FileExists(bbs.dir / "RESTRICT.CBV"));
}

}  // namespace
}  // namespace tessivar
