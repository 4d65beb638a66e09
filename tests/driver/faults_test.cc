// Faults during a run, end to end on real files: a data directory that cannot be written, a
// report that goes away between two entries, a restrict list that cannot be written when the rule
// first holds, a user file that grows or shrinks while the run goes on, a full file system, and a
// standard output that cannot be written. Each run must end with the right line and exit code,
// and keep everything it wrote before the failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/os/syscalls.h"
#include "platform/process/host.h"
#include "support/bbs.h"
#include "support/privilege.h"
#include "support/process.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::FileExists;
using testing::MakeUser;
using testing::ReadFile;
using testing::ScreenRow;
using testing::TempDir;
using testing::WriteFile;

// Users 1 and 2 share a handle, users 3 and 4 a phone number; every entry has five lines.
const std::vector<UserRec> kUsers = testing::TwoDuplicatePairs();
constexpr int kHeaderLines = 2;
constexpr int kEntryLines = 5;

// The runs are made with the console on a terminal without a frame rate; a watch sees the screen
// model after every flush, so that a test can change the files at a chosen moment of the run.
constexpr ConsoleMode kTerminal = ConsoleMode::kTerminal;

/// The first `count` lines of `text`, each with its CR LF.
std::string FirstLines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count; ++i) {
    end = text.find("\r\n", end);
    if (end == std::string::npos) return text;
    end += 2;
  }
  return text.substr(0, end);
}

/// The report of the same users without any fault.
std::string ReferenceReport(const std::vector<UserRec>& users = kUsers,
                            std::string_view options = "") {
  Bbs clean;
  clean.WriteFiles(users, options);
  EXPECT_EQ(clean.Run(kTerminal), 0);
  return clean.Report();
}

/// Whether the run ended with `line` at row 12 from column 1 (running on into row 13 when
/// longer than a row), the cursor at the start of the row after it, and a terminal stream that
/// shows the model.
::testing::AssertionResult EndsWithLine(const Bbs& bbs, const std::string& line) {
  const Console& console = bbs.resources.console;
  std::string rows = ScreenRow(console, 12) + ScreenRow(console, 13);
  if (rows.compare(0, line.size(), line) != 0) {
    return ::testing::AssertionFailure()
           << "row 12 shows \"" << testing::RowText(console, 12) << "\"";
  }
  // What follows the line on its row is the rest of the lower rule, or blanks.
  if (line.size() < rows.size() && rows[line.size()] != '\xC4' && rows[line.size()] != ' ') {
    return ::testing::AssertionFailure() << "the line goes on: \"" << rows << "\"";
  }
  int next_row = 12 + static_cast<int>(line.size() / kScreenColumns) + 1;
  if (!testing::CursorAt(console, 1, next_row)) {
    return ::testing::AssertionFailure() << testing::CursorAt(console, 1, next_row).message();
  }
  return testing::ShowsModel(testing::ReplayTerminal(bbs.stream), console);
}

/// The user number that the screen's user number line shows; 0 before the first.
int ShownUser(const Console& console) {
  std::string row = ScreenRow(console, 8);
  const std::string label = "Scanning User #";
  size_t at = row.find(label);
  if (at == std::string::npos) return 0;
  return std::atoi(row.c_str() + at + label.size());
}

// ---- faults injected through the system call table ----

/// What the injected system calls make fail: calls on host paths that contain `path_part`,
/// after `successes_first` such calls went through.
struct InjectedFault {
  /// kShortWrite: the first write it hits writes only the first half of its bytes, and the
  /// writes after it fail.
  enum Call { kOpenForWriting, kWrite, kShortWrite, kClose } call = kWrite;
  const char* path_part = "";
  int error = 0;
  int successes_first = 0;
};

InjectedFault injected;
int matching_calls = 0;
std::map<int, std::string> open_paths;  // descriptor -> host path, for write and close

bool Hits(InjectedFault::Call call, std::string path) {
  // The parts are written with '/', which Windows's host paths spell '\\'.
  for (char& c : path) c = c == '\\' ? '/' : c;
  if (injected.call != call || path.find(injected.path_part) == std::string::npos) return false;
  return matching_calls++ >= injected.successes_first;
}

int FaultyOpen(const char* path, int flags, mode_t mode) {
  bool for_writing = (flags & (O_WRONLY | O_RDWR)) != 0;
  if (for_writing && Hits(InjectedFault::kOpenForWriting, path)) {
    errno = injected.error;
    return -1;
  }
  int fd = RealSysCalls().open(path, flags, mode);
  if (fd >= 0) open_paths[fd] = path;
  return fd;
}

bool short_write_done = false;

ssize_t FaultyWrite(int fd, const void* buffer, size_t count) {
  if (Hits(InjectedFault::kWrite, open_paths[fd])) {
    errno = injected.error;
    return -1;
  }
  if (Hits(InjectedFault::kShortWrite, open_paths[fd])) {
    if (!short_write_done && count > 1) {
      short_write_done = true;
      return RealSysCalls().write(fd, buffer, count / 2);
    }
    errno = injected.error;
    return -1;
  }
  return RealSysCalls().write(fd, buffer, count);
}

int FaultyClose(int fd) {
  std::string path = open_paths[fd];
  open_paths.erase(fd);
  int result = RealSysCalls().close(fd);
  if (result == 0 && Hits(InjectedFault::kClose, path)) {
    errno = injected.error;
    return -1;
  }
  return result;
}

/// Sends open, write and close through the faulty versions above, until the guard goes.
void Inject(const InjectedFault& fault) {
  injected = fault;
  matching_calls = 0;
  short_write_done = false;
  open_paths.clear();
  Sys().open = FaultyOpen;
  Sys().write = FaultyWrite;
  Sys().close = FaultyClose;
}

struct FaultCase {
  const char* name;
  InjectedFault fault;
  bool restrict_list_exists;  ///< RESTRICT.CBV lies in the data directory before the run
  std::string line;           ///< the line the run ends with
  int kept_lines;             ///< complete lines of the reference report kept; -1: no report
};

TEST(InjectedFaults, EachEndsWithItsLineAndKeepsWhatWasWritten) {
  const std::string kRestrictBefore = "555-9999    \r\n";
  // The complete entries of users 1 and 2, then user 3's Name line and the Phone line that
  // already says it was added.
  const int kUpToAddedPhoneLine = kHeaderLines + 2 * kEntryLines + 2;
  const std::vector<FaultCase> cases = {
      {"data directory read-only at start",
       {InjectedFault::kOpenForWriting, "/BBS/DATA/", EROFS},
       false,
       "*** Error: cannot create C:\\BBS\\DATA\\TESSIVAR.TXT: Read-only file system",
       -1},
      {"restrict list read-only when the rule first holds",
       {InjectedFault::kOpenForWriting, "/BBS/DATA/RESTRICT.CBV", EACCES},
       true,
       "*** Error: cannot append to C:\\BBS\\DATA\\RESTRICT.CBV: Permission denied",
       kUpToAddedPhoneLine},
      {"restrict list cannot be created when the rule first holds",
       {InjectedFault::kOpenForWriting, "/BBS/DATA/RESTRICT.CBV", EROFS},
       false,
       "*** Error: cannot create C:\\BBS\\DATA\\RESTRICT.CBV: Read-only file system",
       kUpToAddedPhoneLine},
      {"file system full at the report's header",
       {InjectedFault::kWrite, "/BBS/DATA/TESSIVAR.TXT", ENOSPC},
       false,
       "*** Error: cannot write C:\\BBS\\DATA\\TESSIVAR.TXT: No space left on device",
       0},
      // The header goes out a line at a time, an entry in one write.
      {"file system full in the second entry",
       {InjectedFault::kWrite, "/BBS/DATA/TESSIVAR.TXT", ENOSPC, kHeaderLines + 1},
       false,
       "*** Error: cannot write C:\\BBS\\DATA\\TESSIVAR.TXT: No space left on device",
       kHeaderLines + kEntryLines},
      // Half of the second entry is its Name, Phone and Pass lines and a part of its Dupe line:
      // that part is cut away again.
      {"file system full inside a line of the second entry",
       {InjectedFault::kShortWrite, "/BBS/DATA/TESSIVAR.TXT", ENOSPC, kHeaderLines + 1},
       false,
       "*** Error: cannot write C:\\BBS\\DATA\\TESSIVAR.TXT: No space left on device",
       kHeaderLines + kEntryLines + 3},
      {"file system full on the restrict list",
       {InjectedFault::kWrite, "/BBS/DATA/RESTRICT.CBV", ENOSPC},
       true,
       "*** Error: cannot write C:\\BBS\\DATA\\RESTRICT.CBV: No space left on device",
       kUpToAddedPhoneLine},
      // The entries hold the report open from one to the next: its close comes after the last.
      {"the report's close reports a lost write",
       {InjectedFault::kClose, "/BBS/DATA/TESSIVAR.TXT", EIO, 1},
       false,
       "*** Error: cannot close C:\\BBS\\DATA\\TESSIVAR.TXT: Input/output error",
       100},
  };
  const std::string reference = ReferenceReport();
  ASSERT_EQ(FirstLines(reference, 100), reference);

  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.WriteFiles(kUsers);
    if (c.restrict_list_exists) WriteFile(bbs.data + "/RESTRICT.CBV", kRestrictBefore);
    std::string userfile = ReadFile(bbs.UserFile());
    int exit_code;
    {
      testing::SysCallsGuard guard;
      Inject(c.fault);
      exit_code = bbs.Run(kTerminal);
    }

    EXPECT_EQ(exit_code, 1);
    EXPECT_TRUE(EndsWithLine(bbs, c.line));
    if (c.kept_lines < 0) {
      EXPECT_FALSE(FileExists(bbs.data + "/TESSIVAR.TXT"));
    } else {
      EXPECT_EQ(bbs.Report(), FirstLines(reference, c.kept_lines));
    }
    if (c.restrict_list_exists) {
      EXPECT_EQ(ReadFile(bbs.data + "/RESTRICT.CBV"), kRestrictBefore);
    } else if (std::string(c.fault.path_part) == "/BBS/DATA/RESTRICT.CBV") {
      EXPECT_FALSE(FileExists(bbs.data + "/RESTRICT.CBV")) << "a failed create leaves nothing";
    }
    EXPECT_EQ(ReadFile(bbs.UserFile()), userfile);
  }
}

TEST(InjectedFaults, AFailedWriteLeavesTheRestrictListAsItWasBeforeThatUser) {
  // A full disk in the middle of user 3's numbers: the list is cut back to where that append
  // began (after its end-of-file mark went and its last line was ended), never left with a part
  // of a number for the next run to glue its first number to.
  struct ListCase {
    const char* name;
    std::string before;
    int successes_first;  ///< writes to the list that go through first
    std::string after;
  };
  const std::vector<ListCase> cases = {
      {"inside the first number", "555-9999    \r\n", 0, "555-9999    \r\n"},
      {"after the mark went", "555-9999    \r\n\x1a", 0, "555-9999    \r\n"},
      {"after the last line was ended", "555-9999", 1, "555-9999\r\n"},
      {"inside the line end given to the last line", "555-9999", 0, "555-9999"},
  };
  // The lines each of users 3 and 4 (who share a number) adds.
  const std::string kAddedLines = "555-0101    \r\n            \r\n";
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.WriteFiles(kUsers);
    WriteFile(bbs.data + "/RESTRICT.CBV", c.before);
    int exit_code;
    {
      testing::SysCallsGuard guard;
      Inject({InjectedFault::kShortWrite, "/BBS/DATA/RESTRICT.CBV", ENOSPC, c.successes_first});
      exit_code = bbs.Run(kTerminal);
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_TRUE(EndsWithLine(
        bbs, "*** Error: cannot write C:\\BBS\\DATA\\RESTRICT.CBV: No space left on device"));
    EXPECT_EQ(bbs.RestrictList(), c.after);
    // The next run, with room on the disk, adds whole lines after it.
    EXPECT_EQ(bbs.Run(kTerminal), 0);
    std::string ended = c.after.back() == '\n' ? c.after : c.after + "\r\n";
    EXPECT_EQ(bbs.RestrictList(), ended + kAddedLines + kAddedLines);
  }
}

// ---- the same with real permissions, where the test is not run by root ----

/// Skips a test of POSIX permission bits: on Windows they are the read-only attribute at most,
/// which a folder does not heed.
#ifdef _WIN32
#define TESSIVAR_NEEDS_PERMISSION_BITS(why_root_skips) \
  GTEST_SKIP() << "Windows has no POSIX permission bits to take away"
#else
#define TESSIVAR_NEEDS_PERMISSION_BITS(why_root_skips) \
  TESSIVAR_SKIP_UNLESS_UNPRIVILEGED(why_root_skips)
#endif

TEST(PermissionFaults, ReadOnlyDataDirectoryAndRestrictList) {
  TESSIVAR_NEEDS_PERMISSION_BITS("root writes through permission bits");
  namespace fs = std::filesystem;
  {
    Bbs bbs;
    bbs.WriteFiles(kUsers);
    fs::permissions(bbs.data, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(bbs.Run(kTerminal), 1);
    EXPECT_TRUE(EndsWithLine(
        bbs, "*** Error: cannot create C:\\BBS\\DATA\\TESSIVAR.TXT: Permission denied"));
  }
  {
    Bbs bbs;
    bbs.WriteFiles(kUsers);
    WriteFile(bbs.data + "/RESTRICT.CBV", "");
    fs::permissions(bbs.data + "/RESTRICT.CBV", fs::perms::owner_read);
    EXPECT_EQ(bbs.Run(kTerminal), 1);
    EXPECT_TRUE(EndsWithLine(
        bbs, "*** Error: cannot append to C:\\BBS\\DATA\\RESTRICT.CBV: Permission denied"));
    EXPECT_EQ(bbs.Report(), FirstLines(ReferenceReport(), kHeaderLines + 2 * kEntryLines + 2));
  }
}

/// A BBS whose data directory is spelled "data" on the host while SYSPATHS.CFG says DATA, so
/// finding it takes a listing of the BBS directory.
void SpellDataInSmallLetters(Bbs& bbs) {
  bbs.WriteFiles(kUsers);
  // In two steps: a file system that ignores case takes DATA and data for the same name.
  std::filesystem::rename(bbs.data, bbs.bbs + "/data.new");
  std::filesystem::rename(bbs.bbs + "/data.new", bbs.bbs + "/data");
  bbs.data = bbs.bbs + "/data";
}

// The user file is looked for in the BBS directory first, which holds no USERFILE.DAT under that
// spelling: whether it holds one under another cannot be told, so the lookup fails, and the run
// ends before the report is made.
const char kUnlistedLine[] =
    "*** Error: cannot look for C:\\BBS\\USERFILE.DAT: cannot list C:\\BBS: Permission denied";

std::string unlisted_directory;

TEST(PermissionFaults, ADirectoryThatCannotBeListedGivesItsOwnReason) {
  Bbs bbs;
  SpellDataInSmallLetters(bbs);
  testing::SysCallsGuard guard;
  unlisted_directory = bbs.bbs;
  Sys().list_directory = [](const char* path, std::vector<std::string>& names) {
    if (unlisted_directory == path) {
      names.clear();
      errno = EACCES;
      return -1;
    }
    return RealSysCalls().list_directory(path, names);
  };
#ifdef _WIN32
  // The file system's own lookup finds DATA as data: nothing is listed, so nothing fails.
  EXPECT_EQ(bbs.Run(kTerminal), 0) << ScreenText(bbs.resources.console);
  EXPECT_EQ(bbs.Report(), ReferenceReport());
#else
  EXPECT_EQ(bbs.Run(kTerminal), 1);
  EXPECT_TRUE(EndsWithLine(bbs, kUnlistedLine));
#endif
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.bbs)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"data"}) << "no second data directory beside it";
}

TEST(PermissionFaults, ADirectoryThatCannotBeListedGivesItsOwnReasonUnprivileged) {
  TESSIVAR_NEEDS_PERMISSION_BITS("root lists any directory");
  Bbs bbs;
  SpellDataInSmallLetters(bbs);
  // Searchable, so the files spelled as named are found, but not readable.
  std::filesystem::permissions(
      bbs.bbs, std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec);
  EXPECT_EQ(bbs.Run(kTerminal), 1);
  std::filesystem::permissions(bbs.bbs, std::filesystem::perms::owner_all);
  EXPECT_TRUE(EndsWithLine(bbs, kUnlistedLine));
  EXPECT_FALSE(FileExists(bbs.bbs + "/DATA/TESSIVAR.TXT"));
}

// ---- files that change while the run goes on ----

TEST(ChangingFiles, AReportMovedAwayBetweenTwoEntries) {
  // Moved away while user 3 is on the screen, after the entries of users 1 and 2. The entries
  // hold the report open from one to the next only while its name leads to it: with nothing
  // under the name the next entry fails, as appending never creates the report; with another
  // file under it, the entries that follow go there.
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another report put in its place" : "nothing in its place");
    Bbs bbs;
    bbs.WriteFiles(kUsers);
    std::string moved = bbs.data + "/TESSIVAR.OLD";
    int exit_code = bbs.Run(kTerminal, [&](const Console& console) {
      if (ShownUser(console) == 3 && !FileExists(moved)) {
        std::rename((bbs.data + "/TESSIVAR.TXT").c_str(), moved.c_str());
        if (replaced) WriteFile(bbs.data + "/TESSIVAR.TXT", "");
      }
    });
    std::string reference = ReferenceReport();
    std::string first = FirstLines(reference, kHeaderLines + 2 * kEntryLines);
    EXPECT_EQ(ReadFile(moved), first);
    if (replaced) {
      EXPECT_EQ(exit_code, 0);
      EXPECT_EQ(bbs.Report(), reference.substr(first.size()));
    } else {
      EXPECT_EQ(exit_code, 1);
      EXPECT_TRUE(EndsWithLine(
          bbs,
          "*** Error: cannot append to C:\\BBS\\DATA\\TESSIVAR.TXT: No such file or directory"));
      EXPECT_FALSE(FileExists(bbs.data + "/TESSIVAR.TXT")) << "appending never creates the report";
    }
  }
}

TEST(ChangingFiles, RecordsAppendedDuringTheRunAreExamined) {
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  // User 5, added while user 2 is examined, shares user 1's real name.
  std::vector<UserRec> grown = kUsers;
  grown.push_back(MakeUser("Newcomer", "Ed Fox"));
  grown.push_back(MakeUser("Late", "Ann Lee", "", "", "w4"));
  bool appended = false;
  int exit_code = bbs.Run(kTerminal, [&](const Console& console) {
    if (ShownUser(console) == 2 && !appended) {
      appended = true;
      WriteFile(bbs.UserFile(), testing::UserFileBytes(grown));
    }
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(bbs.state.UserCount, 6);
  EXPECT_EQ(ShownUser(bbs.resources.console), 6);
  EXPECT_NE(testing::RowText(bbs.resources.console, 13).find("Done."), std::string::npos);
  std::string report = bbs.Report();
  EXPECT_NE(report.find("Name:  #6 Late (Ann Lee)\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Dupe:  {-R--} #1 Night Owl (Ann Lee)\r\n"), std::string::npos) << report;
  // User 1 was scanned before the new records came, so its entry does not list user 6.
  EXPECT_EQ(report.find("#6"), report.find("Name:  #6") + 7) << report;
  EXPECT_TRUE(testing::ShowsModel(testing::ReplayTerminal(bbs.stream), bbs.resources.console));
}

TEST(ChangingFiles, UserFileShrinksBelowCurrentUser) {
  // While user 3 is on the screen the file is cut to two records. Where user 3 has no match the
  // read of user 4 ends the run. Where user 3 shares user 1's real name, its scan still finds
  // user 1, and the report's read of user 1 ends the run: the test is made against CurrentUser,
  // whoever reads.
  struct ShrinkCase {
    const char* name;
    const char* real_name_of_user_3;
    int kept_lines;
  };
  // Users 1 and 2 share a handle, users 4 and 5 too.
  const std::vector<ShrinkCase> cases = {
      {"no match for user 3", "Cy Dee", kHeaderLines + 2 * kEntryLines},
      // user 1's entry has a second Dupe line; user 3's stops after its Pass line
      {"user 3 matches user 1", "Ann Lee", kHeaderLines + (kEntryLines + 1) + kEntryLines + 3},
  };
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UserRec> users = kUsers;
    users[2] = MakeUser("Lark", c.real_name_of_user_3, "", "", "y2");
    users.push_back(MakeUser("wren", "Gil Ho", "", "", "g5"));
    Bbs bbs;
    bbs.WriteFiles(users);
    bool cut = false;
    int exit_code = bbs.Run(kTerminal, [&](const Console& console) {
      if (ShownUser(console) == 3 && !cut) {
        cut = true;
        std::filesystem::resize_file(bbs.UserFile(), 2 * kUserRecSize);
      }
    });
    EXPECT_EQ(exit_code, 3);
    EXPECT_TRUE(EndsWithLine(bbs, "*** Error: User Number Invalid"));
    EXPECT_EQ(bbs.state.UserCount, 2);
    EXPECT_EQ(bbs.Report(), FirstLines(ReferenceReport(users), c.kept_lines));
  }
}

TEST(ChangingFiles, UserFileShrinksBelowAMatchTheReportReads) {
  // User 1 matches user 5 by handle. Once the scan has counted that match the file is cut to
  // three records: the report's read of user 5 passes the test against CurrentUser and fails
  // as a read.
  std::vector<UserRec> users = {
      MakeUser("Night Owl", "Ann Lee", "", "", "hoot"),
      MakeUser("B", "B", "", "", "b"),
      MakeUser("C", "C", "", "", "c"),
      MakeUser("D", "D", "", "", "d"),
      MakeUser("NIGHT OWL", "Zed", "", "", "e"),
  };
  Bbs bbs;
  bbs.WriteFiles(users);
  bool cut = false;
  int exit_code = bbs.Run(kTerminal, [&](const Console& console) {
    bool counted = testing::RowText(console, 11).find("Duplicates Found: 1") != std::string::npos;
    if (ShownUser(console) == 1 && counted && !cut) {
      cut = true;
      std::filesystem::resize_file(bbs.UserFile(), 3 * kUserRecSize);
    }
  });
  EXPECT_EQ(exit_code, 1);
  EXPECT_TRUE(EndsWithLine(bbs,
                           "*** Error: cannot read C:\\BBS\\DATA\\USERFILE.DAT: user 5 lies beyond "
                           "the end of the file"));
  // The entry stops before its Dupe line: no line for the record that is gone, no rule.
  EXPECT_EQ(bbs.Report(), FirstLines(ReferenceReport(users), kHeaderLines + 3));
}

// ---- a real full file system ----

/// Runs `body` in a child process that has its own mount table with a tmpfs of `size` mounted
/// at `where`; the child's exit code comes back. 77 when the system does not allow it.
int InPrivateMount(const std::string& where, const char* size, const std::function<int()>& body) {
#ifndef __linux__  // mount namespaces and Linux's mount(2)
  (void)where, (void)size, (void)body;
  return 77;
#else
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    std::string options = std::string("size=") + size;
    if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) _exit(77);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

TEST(FullFileSystem, ReportOnASmallTmpfs) {
  // Forty users share a real name, so the report runs to some 60 KB; the data directory is a
  // tmpfs of 8 KB. The user file lies in the BBS directory, where it is found first.
  std::vector<UserRec> users;
  for (int i = 0; i < 40; ++i) {
    users.push_back(MakeUser("User " + std::to_string(i), "Same Name", "", "", "p"));
  }
  const std::string reference = ReferenceReport(users, "PASSWORDS=NO\r\n");
  ASSERT_GT(reference.size(), 16384u);

  Bbs bbs;
  bbs.WriteFiles(users, "PASSWORDS=NO\r\n");
  std::filesystem::rename(bbs.UserFile(), bbs.bbs + "/USERFILE.DAT");
  const std::string kept = bbs.dir / "kept.txt";
  const std::string screen = bbs.dir / "screen.txt";
  int exit_code = InPrivateMount(bbs.data, "8k", [&] {
    int code = bbs.Run(kTerminal);
    // The child's view of the tmpfs dies with it: what it kept is copied out.
    WriteFile(kept, bbs.Report());
    WriteFile(screen, testing::RowText(bbs.resources.console, 12) +
                          testing::RowText(bbs.resources.console, 13));
    return code;
  });
  if (exit_code == 77) GTEST_SKIP() << "no private mount of a tmpfs here (none on Windows)";
  EXPECT_EQ(exit_code, 1);
  const std::string line =
      "*** Error: cannot write C:\\BBS\\DATA\\TESSIVAR.TXT: No space left on device";
  EXPECT_EQ(ReadFile(screen).substr(0, line.size()), line);
  std::string report = ReadFile(kept);
  EXPECT_GE(report.size(), 4096u);
  EXPECT_LT(report.size(), reference.size());
  EXPECT_EQ(report, reference.substr(0, report.size())) << "what was written stays as written";
}

// ---- standard output that cannot be written, in text mode ----

TEST(StdoutFaults, RunCompletesItsFilesAndTellsOnStandardError) {
  struct StdoutCase {
    testing::StdoutKind kind;
    std::string err;
  };
  std::vector<StdoutCase> cases = {
      {testing::StdoutKind::kBrokenPipe,
       "tessivar: cannot write to standard output: Broken pipe\n"},
  };
#ifndef _WIN32
  // Wine gives a program started without a standard output handle the one of its own Unix
  // process, so under Wine the case cannot be made.
  cases.push_back({testing::StdoutKind::kClosed,
                   "tessivar: cannot write to standard output: Bad file descriptor\n"});
  // Windows has no device that is always full, as /dev/full is.
  cases.push_back({testing::StdoutKind::kFull,
                   "tessivar: cannot write to standard output: No space left on device\n"});
#endif
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  testing::ProcessResult reference =
      testing::RunProgramWithStdout(bbs.bbs, bbs.Env(), testing::StdoutKind::kPipe);
  ASSERT_EQ(reference.exit_code, 0);
  ASSERT_EQ(reference.err, "");
  std::string report = bbs.Report();
  std::string restrict_list = ReadFile(bbs.data + "/RESTRICT.CBV");
  ASSERT_NE(report, "");

  for (const StdoutCase& c : cases) {
    SCOPED_TRACE(c.err);
    std::filesystem::remove(bbs.data + "/TESSIVAR.TXT");
    std::filesystem::remove(bbs.data + "/RESTRICT.CBV");
    testing::ProcessResult result = testing::RunProgramWithStdout(bbs.bbs, bbs.Env(), c.kind);
    EXPECT_EQ(result.exit_code, 1) << "not killed by SIGPIPE, and not taken for success";
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(bbs.Report(), report);
    EXPECT_EQ(ReadFile(bbs.data + "/RESTRICT.CBV"), restrict_list);
  }

  // A run that fails tells why on standard error, in full with the host path, before the stdout
  // failure: the error line on the lost screen must not be the only place it was said. Its path
  // holds an ESC, which standard error gets as its glyph.
  std::filesystem::remove_all(bbs.data);
  bbs.data = bbs.bbs;
  bbs.WriteUsers(kUsers);
  WriteFile(bbs.bbs + "/SYSPATHS.CFG", testing::SysPathsBytes("C:\\BBS\\\x1b[2J"));
  testing::ProcessResult failed = testing::RunProgramWithStdout(
      bbs.bbs, bbs.Env({{"LC_ALL", "C.UTF-8"}}), testing::StdoutKind::kBrokenPipe);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.err, "tessivar: cannot create C:\\BBS\\\u2190[2J\\TESSIVAR.TXT (" +
                            testing::NativePath(bbs.bbs + "/\u2190[2J/TESSIVAR.TXT") +
                            "): No such file or directory\n"
                            "tessivar: cannot write to standard output: Broken pipe\n");

  // The three plain lines of a missing SYSPATHS.CFG are the whole output: lost, they are a
  // failure too, told after the line that says why the run ended.
  TempDir empty;
  testing::ProcessResult lost =
      testing::RunProgramWithStdout(empty.path, {}, testing::StdoutKind::kBrokenPipe);
  EXPECT_EQ(lost.exit_code, 1);
  EXPECT_TRUE(lost.err.starts_with("tessivar: SYSPATHS.CFG not found! Looked in ")) << lost.err;
  EXPECT_TRUE(lost.err.ends_with(testing::NativePath("/SYSPATHS.CFG)\n") +
                                 "tessivar: cannot write to standard output: Broken pipe\n"))
      << lost.err;
}

/// What the system-call table was asked to write to standard output and error, in the process.
int stdout_writes;
std::string stderr_bytes;

TEST(StdoutFaults, AFailedWriteInTheProcessStopsTheOutputAndNothingElse) {
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  ASSERT_EQ(bbs.Run(), 0);
  const std::string report = bbs.Report();
  const std::string restrict_list = bbs.RestrictList();
  ASSERT_NE(report, "");

  testing::SysCallsGuard guard;
  Sys().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    if (fd == 1) {
      ++stdout_writes;
      errno = ENOSPC;
      return -1;
    }
    if (fd == 2) {
      stderr_bytes.append(static_cast<const char*>(buffer), count);
      return static_cast<ssize_t>(count);
    }
    return RealSysCalls().write(fd, buffer, count);
  };
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "text");
    std::filesystem::remove(bbs.data + "/TESSIVAR.TXT");
    std::filesystem::remove(bbs.data + "/RESTRICT.CBV");
    stdout_writes = 0;
    stderr_bytes.clear();
    bbs.environment.stdout_is_terminal = terminal;
    bbs.Prepare();
    StdoutState stdout_state;
    SetUpConsole(bbs.resources.console, bbs.environment, stdout_state);
    EXPECT_EQ(RunTessivar(bbs.environment, bbs.state, bbs.resources), 0)
        << "the run itself goes through";
    EXPECT_EQ(stdout_state.first_error, ENOSPC);
    EXPECT_EQ(stdout_writes, 1) << "after the failed write nothing more is sent";
    EXPECT_EQ(bbs.Report(), report);
    EXPECT_EQ(bbs.RestrictList(), restrict_list);
    EXPECT_EQ(stderr_bytes, "") << "told once, at the end of the process";
    ReportStdoutFailure(stdout_state.first_error);
    EXPECT_EQ(stderr_bytes, "tessivar: cannot write to standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace tessivar
