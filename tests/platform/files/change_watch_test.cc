#include "platform/files/change_watch.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/os/run_acts.h"
#include "platform/os/syscalls.h"
#include "support/fixture.h"
#include "support/mounts.h"
#include "support/privilege.h"
#include "support/syscalls_guard.h"

namespace tessivar {
namespace {

using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

/// Skips a test where the system has no change notification (Windows).
#define TESSIVAR_NEEDS_CHANGE_NOTIFICATION()                          \
  do {                                                                \
    int probe = Sys().watch_queue();                                  \
    if (probe < 0) GTEST_SKIP() << "this system has no change queue"; \
    Sys().close(probe);                                               \
  } while (false)

/// A data directory with a user file, below a main directory, as a BBS has them.
struct WatchedBbs {
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order of their declaration.
  TempDir dir;
  std::string main = dir / "BBS";
  std::string data = dir / "BBS/DATA";
  std::string user_file = dir / "BBS/DATA/USERFILE.DAT";
  WatchedBbs() {
    // WriteFile makes the missing parent directories, so this line also creates BBS and BBS/DATA.
    // The 1048 bytes are repeated in the "same bytes" case below; change both together, or that
    // case no longer rewrites equal content.
    WriteFile(user_file, std::string(1048, 'x'));
    // Has to exist before arming, so that writing it later changes bytes only and adds no name to
    // the main directory.
    WriteFile(dir / "BBS/SYSPATHS.CFG", "paths");
  }
};

/// The watch asked once the run has acted since its last answer: the test's own changes stand for
/// another program's, which that program makes after seeing some act of the run (a question
/// asked before any act takes the last answer, as ItsAnswerStandsUntilTheRunsNextAct shows).
bool AskedAfterAnAct(ChangeWatch& watch) {
  NoteRunAct();
  return NothingChangedSince(watch);
}

/// The user file's lookup: the main directory first, then the data directory.
std::vector<std::string> kLookedUp(const WatchedBbs& bbs) {
  // The first name does not exist in the fixture. A file appearing there would be found before the
  // real one, which is why a new namesake in the main directory counts as a change.
  return {bbs.main + "/USERFILE.DAT", bbs.user_file};
}

TEST(ChangeWatch, EveryCompletedChangeThatALookupOrAReadWouldSeeCounts) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  struct Case {
    const char* change;
    std::function<void(const WatchedBbs&)> make;
    bool seen;
  };
  const Case cases[] = {
      {"nothing", [](const WatchedBbs&) {}, false},
      {"the file read", [](const WatchedBbs& b) { testing::ReadFile(b.user_file); }, false},
      {"another file of the main directory written",
       [](const WatchedBbs& b) { WriteFile(b.main + "/SYSPATHS.CFG", "other"); }, false},
      {"other names added, changed and removed beside the file",
       [](const WatchedBbs& b) {
         WriteFile(b.data + "/TESSIVAR.TXT", "report");
         testing::SetFileTimes(b.data + "/TESSIVAR.TXT", 0);
         fs::rename(b.data + "/TESSIVAR.TXT", b.data + "/TESSIVAR.OLD");
         fs::remove(b.data + "/TESSIVAR.OLD");
         WriteFile(b.dir / "ELSEWHERE", "x");
       },
       false},
      {"a namesake in another case added to the main directory",
       [](const WatchedBbs& b) { WriteFile(b.main + "/userfile.dat", "y"); }, true},
      {"the same bytes written again",
       [](const WatchedBbs& b) { WriteFile(b.user_file, std::string(1048, 'x')); }, true},
      {"its times set back", [](const WatchedBbs& b) { testing::SetFileTimes(b.user_file, 0); },
       true},
      {"its mode changed",
       [](const WatchedBbs& b) {
         fs::permissions(b.user_file, fs::perms::owner_read, fs::perm_options::replace);
       },
       true},
      // No byte and no name changes; watching directories for status changes would cost a
      // walk of everything the kernel holds of them (see watch_path).
      {"the data directory's mode changed",
       [](const WatchedBbs& b) {
         fs::permissions(b.data, fs::perms::owner_all | fs::perms::group_exec,
                         fs::perm_options::replace);
       },
       false},
      {"replaced by rename",
       [](const WatchedBbs& b) {
         WriteFile(b.data + "/NEW.DAT", "y");
         fs::rename(b.data + "/NEW.DAT", b.user_file);
       },
       true},
      {"removed", [](const WatchedBbs& b) { ASSERT_TRUE(testing::RemoveFile(b.user_file)); }, true},
      {"the data directory renamed",
       [](const WatchedBbs& b) { fs::rename(b.data, b.main + "/OLD"); }, true},
      {"the main directory renamed", [](const WatchedBbs& b) { fs::rename(b.main, b.dir / "OLD"); },
       true},
  };
  // On a fresh queue, and on the queue of a watch that saw a change and was armed again: the
  // events of its earlier watches are gone, and its new ones tell as a fresh queue's would.
  for (const Case& c : cases) {
    for (bool again : {false, true}) {
      SCOPED_TRACE(std::string(c.change) + (again ? ", armed again" : ""));
      WatchedBbs bbs;
      ChangeWatch watch;
      ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
      if (again) {
        WriteFile(bbs.user_file, std::string(1048, 'x'));
        WriteFile(bbs.main + "/userfile.dat", "y");
        fs::remove(bbs.main + "/userfile.dat");
        EXPECT_FALSE(AskedAfterAnAct(watch));
        int queue = watch.spare_queue_fd;
        EXPECT_GE(queue, 0) << "the queue is kept";
        ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
        EXPECT_EQ(watch.queue_fd, queue);
      }
      EXPECT_TRUE(AskedAfterAnAct(watch));
      c.make(bbs);
      EXPECT_EQ(AskedAfterAnAct(watch), !c.seen);
      // A change once seen stays told until the watch is armed again.
      if (c.seen) {
        EXPECT_FALSE(AskedAfterAnAct(watch));
      }
    }
  }
}

TEST(ChangeWatch, WatchesEveryDirectoryAboveBothAsGivenAndThroughItsLinks) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  TESSIVAR_NEEDS_SYMLINKS();
  WatchedBbs bbs;
  fs::create_directory_symlink(bbs.main, bbs.dir / "LINK");
  ChangeWatch watch;
  ASSERT_TRUE(ArmWatch(watch, {bbs.dir / "LINK/DATA/USERFILE.DAT"}, {}));
  // Something beside the link is no change of it.
  WriteFile(bbs.dir / "OTHER/FILE", "x");
  EXPECT_TRUE(AskedAfterAnAct(watch));
  std::string canonical = fs::canonical(bbs.user_file).string();
  for (std::string expected : {canonical, fs::path(canonical).parent_path().string(),
                               fs::canonical(bbs.dir.path).string(), std::string("/")}) {
    EXPECT_NE(std::find(watch.watched.begin(), watch.watched.end(), expected), watch.watched.end())
        << expected;
  }
  // The link replaced by another that leads elsewhere is a change of a name above the file.
  fs::remove(bbs.dir / "LINK");
  fs::create_directory_symlink(bbs.dir / "OTHER", bbs.dir / "LINK");
  EXPECT_FALSE(AskedAfterAnAct(watch));
}

TEST(ChangeWatch, MoreNamesCountWhereTheirDirectoryIsWatchedAndTheRunsOwnCreationOnce) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  WatchedBbs bbs;
  fs::create_directory(bbs.dir / "ELSEWHERE");
  ChangeWatch watch;
  ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs),
                       {bbs.main + "/SYSPATHS.CFG", bbs.data + "/RESTRICT.CBV",
                        bbs.dir / "ELSEWHERE/TESSIVAR.CFG"}));
  EXPECT_TRUE(WatchCovers(watch, bbs.main + "/SYSPATHS.CFG"));
  EXPECT_TRUE(WatchCovers(watch, bbs.data + "/restrict.cbv"));
  EXPECT_TRUE(WatchCovers(watch, bbs.data + "/USERFILE.DAT"));
  EXPECT_FALSE(WatchCovers(watch, bbs.dir / "ELSEWHERE/TESSIVAR.CFG"));
  EXPECT_FALSE(WatchCovers(watch, bbs.data + "/TESSIVAR.TXT"));
  // Not watched: the other directory, and the bytes of a name counted in a directory.
  WriteFile(bbs.dir / "ELSEWHERE/TESSIVAR.CFG", "x");
  WriteFile(bbs.main + "/SYSPATHS.CFG", "other paths");
  EXPECT_TRUE(AskedAfterAnAct(watch));

  // The run's own creation is no change, once; what was proven before is proven afresh.
  uint64_t arming = watch.arming;
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0101\r\n");
  NoteOwnCreation(watch, bbs.data + "/RESTRICT.CBV");
  EXPECT_NE(watch.arming, arming);
  EXPECT_TRUE(AskedAfterAnAct(watch));
  ASSERT_TRUE(testing::RemoveFile(bbs.data + "/RESTRICT.CBV"));
  EXPECT_FALSE(AskedAfterAnAct(watch));

  // Another's creation of a counted name counts, told for whatever name the run expected.
  ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs), {bbs.main + "/TESSIVAR.LOG"}));
  NoteOwnCreation(watch, bbs.main + "/TESSIVAR.LOG");
  WriteFile(bbs.main + "/tessivar.Log", "a namesake");
  EXPECT_FALSE(AskedAfterAnAct(watch));
}

int64_t g_watch_clock_ns = 0;
int g_polls = 0;

TEST(ChangeWatch, ItsAnswerStandsUntilTheRunsNextActOrAMillisecond) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  testing::SysCallsGuard guard;
  Sys().poll_changes = [](int fd) {
    ++g_polls;
    return RealSysCalls().poll_changes(fd);
  };
  Sys().monotonic_ns = [] { return g_watch_clock_ns; };
  WatchedBbs bbs;
  ChangeWatch watch;
  ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
  g_polls = 0;
  EXPECT_TRUE(NothingChangedSince(watch));
  // Asked again before any act of the run, the answer is the one just given: no poll.
  WriteFile(bbs.user_file, "changed");
  EXPECT_TRUE(NothingChangedSince(watch));
  EXPECT_EQ(g_polls, 1);
  // After an act (a write, the terminal, a lock...) the watch is asked, and tells.
  NoteRunAct();
  EXPECT_FALSE(NothingChangedSince(watch));
  EXPECT_EQ(g_polls, 2);

  // A millisecond without an act ends the span as well.
  ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
  EXPECT_TRUE(NothingChangedSince(watch));
  WriteFile(bbs.user_file, "changed again");
  g_watch_clock_ns += kQuietSpanNs - 1;
  EXPECT_TRUE(NothingChangedSince(watch));
  g_watch_clock_ns += 1;
  EXPECT_FALSE(NothingChangedSince(watch));
}

TEST(ChangeWatch, ArmsNothingWhereTheSystemCannotReportEveryChange) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  struct Case {
    const char* why;
    std::function<void(SysCalls&)> break_table;
  };
  const Case cases[] = {
      {"a network file system",
       [](SysCalls& sys) {
         sys.file_system_name = [](int, std::string& name) {
           name = "nfs";
           return 0;
         };
       }},
      {"overlayfs, whose lower layers change unseen",
       [](SysCalls& sys) {
         sys.file_system_name = [](int, std::string& name) {
           name = "overlayfs";
           return 0;
         };
       }},
      {"no change queue",
       [](SysCalls& sys) {
         sys.watch_queue = [] {
           errno = ENOSYS;
           return -1;
         };
       }},
      {"the watch limit reached",
       [](SysCalls& sys) {
         sys.watch_path = [](int, const char*, bool) {
           errno = ENOSPC;
           return -1;
         };
       }},
      {"no set that asks the queue and the mount table at once",
       [](SysCalls& sys) {
         sys.watch_ready = [](int, int) {
           errno = EMFILE;
           return -1;
         };
       }},
#ifndef _WIN32  // Windows has no mount table to follow
      {"the mount table cannot be opened",
       [](SysCalls& sys) {
         sys.open = [](const char* path, int flags, mode_t mode) {
           if (std::string(path) == "/proc/self/mountinfo") {
             errno = ENOENT;
             return -1;
           }
           return RealSysCalls().open(path, flags, mode);
         };
       }},
#endif
  };
  static int open_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WatchedBbs bbs;
    testing::SysCallsGuard guard;
    c.break_table(Sys());
    // Every descriptor the attempt opened is closed again.
    SysCalls broken = Sys();
    static SysCalls* inner;
    inner = &broken;
    open_count = 0;
    Sys().open = [](const char* path, int flags, mode_t mode) {
      int fd = inner->open(path, flags, mode);
      if (fd >= 0) ++open_count;
      return fd;
    };
    Sys().watch_queue = [] {
      int fd = inner->watch_queue();
      if (fd >= 0) ++open_count;
      return fd;
    };
    Sys().watch_ready = [](int queue_fd, int mounts_fd) {
      int fd = inner->watch_ready(queue_fd, mounts_fd);
      if (fd >= 0) ++open_count;
      return fd;
    };
    Sys().close = [](int fd) {
      --open_count;
      return inner->close(fd);
    };
    ChangeWatch watch;
    EXPECT_FALSE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
    EXPECT_FALSE(AskedAfterAnAct(watch));
    EXPECT_EQ(open_count, 0);
  }
}

#ifdef __linux__  // mount namespaces and Linux's mount(2)
TEST(ChangeWatch, AMountOverTheDataDirectoryIsAChange) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  TESSIVAR_SKIP_UNLESS_ROOT("mounts a file system");
  if (std::string why = testing::UseOwnMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  WatchedBbs bbs;
  ChangeWatch watch;
  ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
  if (mount("tessivar-test", bbs.data.c_str(), "tmpfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
  }
  // Hidden below the mount, the file itself never changed.
  EXPECT_FALSE(AskedAfterAnAct(watch));
  EXPECT_EQ(umount(bbs.data.c_str()), 0);
}
#endif

#ifdef _WIN32
/// Runs `command` through Windows's command interpreter in `directory`, as another program of
/// the machine, and waits for it to end; false when it could not be run or failed.
bool RunElsewhere(const std::string& directory, const std::string& command) {
  std::wstring line = L"cmd.exe /c " + std::wstring(command.begin(), command.end());
  std::wstring place = fs::path(directory).wstring();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      place.c_str(), &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code == 0;
}

TEST(ChangeWatch, OnWindowsAChangeThatAnotherProgramMakesIsSeenAtTheNextQuestion) {
  // The real table: one ReadDirectoryChangesW on each directory of the lookup, and the stamps the
  // table reads itself. Another process makes each change, and the watch is asked at once after
  // it ends; the table's stat and fstat fail meanwhile, so what is seen is the watch's alone:
  // a fresh file's writes by their notification, a settled one's by its stamps.
  struct Case {
    const char* change;
    bool in_main;  // run in the main directory, else in the data directory
    const char* command;
    bool seen;
    /// The watch first asked once the stamps are old enough to tell of every later change, so
    /// that its questions ask nothing of Wine's server and the file's writes are told by them.
    bool settled = false;
  };
  const Case cases[] = {
      {"another file beside it written", false, "echo x>CALLERS.LOG", false},
      {"another file beside it written, the stamps settled", false, "echo x>CALLERS.LOG", false,
       true},
      {"the user file appended to, the stamps settled", false, "echo x>>USERFILE.DAT", true, true},
      {"a namesake made in the main directory, the stamps settled", true, "echo y>userfile.dat",
       true, true},
      {"another file beside it renamed and removed", false,
       "echo x>A.TMP && ren A.TMP B.TMP && del B.TMP", false},
      {"the user file appended to", false, "echo x>>USERFILE.DAT", true},
      {"the user file's attributes changed", false, "attrib +r USERFILE.DAT", true},
      {"the user file renamed", false, "ren USERFILE.DAT OLD.DAT", true},
      {"a namesake made in the main directory", true, "echo y>userfile.dat", true},
      {"the data directory renamed", true, "ren DATA OLD", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    WatchedBbs bbs;
    ChangeWatch watch;
    if (c.settled) {
      testing::SetFileTimes(bbs.user_file, int64_t{1'600'000'000} * 1'000'000'000);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
    EXPECT_TRUE(AskedAfterAnAct(watch));
    if (c.settled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(AskedAfterAnAct(watch));
    }
    ASSERT_TRUE(RunElsewhere(c.in_main ? bbs.main : bbs.data, c.command));
    testing::SysCallsGuard guard;
    Sys().fstat = [](int, FileStatus&) {
      errno = EIO;
      return -1;
    };
    Sys().stat = [](const char*, FileStatus&) {
      errno = EIO;
      return -1;
    };
    EXPECT_EQ(AskedAfterAnAct(watch), !c.seen);
  }
}

TEST(ChangeWatch, OnWindowsOnlyVolumesThatTellOfEveryChangeAreWatched) {
  // A local fixed disk is watched (the test's temporary directory is on one); the NUL device,
  // no directory of any volume, is not.
  WatchedBbs bbs;
  int queue = Sys().watch_queue();
  ASSERT_GE(queue, 0);
  EXPECT_GE(Sys().watch_path(queue, bbs.data.c_str(), true), 0);
  EXPECT_LT(Sys().watch_path(queue, "NUL", true), 0);
  EXPECT_EQ(Sys().close(queue), 0);
}
#endif

// At the run's end the queue is closed through close_at_exit and the rest as DropWatch closes
// it: no descriptor of the watch stays open in the process.
TEST(ChangeWatch, DroppedAtExitTheQueueGoesByItsOwnClose) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  WatchedBbs bbs;
  testing::SysCallsGuard guard;
  ChangeWatch watch;
  ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
  static int closed_at_exit;
  closed_at_exit = -1;
  Sys().close_at_exit = [](int fd) {
    closed_at_exit = fd;
    return RealSysCalls().close_at_exit(fd);
  };
  const int queue = watch.queue_fd;
  [[maybe_unused]] const int ready = watch.ready_fd;  // looked at on POSIX only
  DropWatchAtExit(watch);
  EXPECT_EQ(closed_at_exit, queue);
  EXPECT_EQ(watch.queue_fd, -1);
  EXPECT_EQ(watch.ready_fd, -1);
  EXPECT_TRUE(watch.watched.empty());
#ifndef _WIN32
  for (int fd : {queue, ready}) {
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd << " is still open";
  }
#endif
}

TEST(ChangeWatch, AQueueThatCannotBeAskedProvesNothing) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  WatchedBbs bbs;
  testing::SysCallsGuard guard;
  ChangeWatch watch;
  ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
  Sys().poll_changes = [](int) {
    errno = EINTR;
    return -1;
  };
  EXPECT_FALSE(AskedAfterAnAct(watch));
  EXPECT_EQ(watch.queue_fd, -1);
}

TEST(ChangeWatch, AnOverflowedQueueProvesNothing) {
  TESSIVAR_NEEDS_CHANGE_NOTIFICATION();
  WatchedBbs bbs;
  testing::SysCallsGuard guard;
  ChangeWatch watch;
  ASSERT_TRUE(ArmWatch(watch, {bbs.user_file}, kLookedUp(bbs)));
  Sys().poll_changes = [](int) { return kQueueHasEvents; };
  Sys().watch_events = [](int, std::vector<WatchEvent>& events) {
    events = {WatchEvent{-1, true, ""}};
    return 0;
  };
  EXPECT_FALSE(AskedAfterAnAct(watch));
}

}  // namespace
}  // namespace tessivar
