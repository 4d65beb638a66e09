// The exhaustive fault loop, in the style of SQLite's I/O-error tests. A whole run on a small BBS
// is made again and again; each time the Nth call of one kind of the system-call table fails
// (N = 1, 2, ... until the run makes no Nth call of that kind), and every entry of the table that
// can fail is one kind. After each run:
// - the exit code is the one the README gives: 1 with the I/O error line and a line for standard
//   error, or 0 where the design goes on (a file system that keeps no locks, a change watch that
//   cannot be armed, a directory whose times cannot be trusted), and then the report and the
//   restrict list are exactly those of a run without the fault;
// - the host files are unchanged, and nothing was made beside them that a run without the fault
//   would not make;
// - the report is last night's report, or holds only whole lines of this run's report;
// - the restrict list holds every line it held before the run, and after them only whole lines
//   of those this run adds;
// - nothing is left open: every descriptor the table opened was closed through it, the run's
//   files by the end of the run.
// The BBS is made afresh for each run, so that every run makes the same calls up to its fault.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/os/syscalls.h"
#include "platform/screen/console.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/syscalls_guard.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

// ---- the faults ----

/// The kinds of call that the loop fails: every entry of the table that can fail, and writes
/// twice over, as a write that fails and as a disk that fills up in the middle of one.
enum Kind {
  kOpen,
  kClose,
  kPread,
  kWrite,
  kShortWrite,
  kFstat,
  kFtruncate,
  kLock,
  kLockHolder,
  kStat,
  kLstat,
  kRealpath,
  kListDirectory,
  kFileSystemName,
  kWatchQueue,
  kWatchPath,
  kWatchReady,
  kPollChanges,
  kWatchEvents,
  kLongPath,
  kReadLink,
  kUnlock,
  kFileEnd,
  kKinds
};

// An entry added to the table must get its kind here, so that the loop fails it too, or be
// counted among those that cannot fail: the two clocks, the wait, the effective user, the
// machine's memory (0 when untold), the close at the process's end (whose failure leaves the
// queue to go with the process) and the end of a watch (whose failure closes its queue instead).
constexpr int kEntriesThatCannotFail = 7;
static_assert(sizeof(SysCalls) == (kKinds - 1 + kEntriesThatCannotFail) * sizeof(void*),
              "a new entry of the system-call table: give it a kind in the fault loop, or count "
              "it among the entries that cannot fail");

struct KindRec {
  const char* name;
  /// Whether every such call of a run is one that the run cannot do without: its failure must
  /// end the run with the I/O error line.
  bool ends_the_run;
};

constexpr std::array<KindRec, kKinds> kKindRecs = {{
    {"open", false},
    {"close", false},
    {"pread", false},
    {"write", true},
    {"write (the disk fills up)", true},
    {"fstat", false},
    {"ftruncate", true},
    {"lock (no locks kept)", false},
    {"lock_holder", false},
    {"stat", false},
    {"lstat", false},
    {"realpath", false},
    {"list_directory", false},
    {"file_system_name", false},
    {"watch_queue", false},
    {"watch_path", false},
    {"watch_ready", false},
    {"poll_changes", false},
    {"watch_events", false},
    {"long_path", false},
    {"read_link", false},
    {"unlock", false},
    {"file_end", false},
}};

/// What the loop's table does this run: which call fails, how many of each kind were made, which
/// descriptors are open.
struct LoopState {
  int kind = kKinds;  ///< the kind that fails; kKinds: none
  int at = 0;         ///< the number of the call of that kind that fails, from 1
  bool counting = false;
  std::array<int, kKinds> calls{};
  std::set<int> open;
  bool disk_full = false;  ///< after a short write: every write fails
  int watches = 0;         ///< the watch numbers given
  /// The clock: `clock_from` + (the real clock - `clock_from`) / `clock_slowed` + `clock_ahead`.
  int64_t clock_from = 0;
  int64_t clock_slowed = 1;
  int64_t clock_ahead = 0;
};

LoopState loop;

/// Counts a call of `kind`; true when it is the one to fail.
bool Hit(int kind) {
  if (!loop.counting) return false;
  return ++loop.calls[kind] == loop.at && loop.kind == kind;
}

int Fail(int error) {
  errno = error;
  return -1;
}

int LoopOpen(const char* path, int flags, mode_t mode) {
  if (Hit(kOpen)) return Fail(EIO);
  int fd = RealSysCalls().open(path, flags, mode);
  if (fd >= 0) loop.open.insert(fd);
  return fd;
}

int LoopClose(int fd) {
  bool fails = Hit(kClose);
  loop.open.erase(fd);
  int result = RealSysCalls().close(fd);
  // The descriptor is gone all the same, as after a close that loses a write.
  return fails ? Fail(EIO) : result;
}

ssize_t LoopPread(int fd, void* buffer, size_t count, int64_t offset) {
  if (Hit(kPread)) return Fail(EIO);
  return RealSysCalls().pread(fd, buffer, count, offset);
}

ssize_t LoopWrite(int fd, const void* buffer, size_t count) {
  bool fails = Hit(kWrite);
  bool fills_up = Hit(kShortWrite);
  if (fails || loop.disk_full) return Fail(ENOSPC);
  if (fills_up) {
    loop.disk_full = true;
    if (count < 2) return Fail(ENOSPC);
    return RealSysCalls().write(fd, buffer, count / 2);
  }
  return RealSysCalls().write(fd, buffer, count);
}

int LoopFstat(int fd, FileStatus& info) {
  if (Hit(kFstat)) return Fail(EIO);
  return RealSysCalls().fstat(fd, info);
}

int LoopFtruncate(int fd, int64_t length) {
  if (Hit(kFtruncate)) return Fail(EIO);
  return RealSysCalls().ftruncate(fd, length);
}

int LoopLock(int fd) {
  if (Hit(kLock)) return Fail(ENOLCK);
  return RealSysCalls().lock(fd);
}

int LoopLockHolder(int fd, HeldLock& held) {
  if (Hit(kLockHolder)) return Fail(EIO);
  return RealSysCalls().lock_holder(fd, held);
}

int LoopStat(const char* path, FileStatus& info) {
  if (Hit(kStat)) return Fail(EIO);
  return RealSysCalls().stat(path, info);
}

int LoopLstat(const char* path, FileStatus& info) {
  if (Hit(kLstat)) return Fail(EIO);
  return RealSysCalls().lstat(path, info);
}

int LoopRealpath(const char* path, std::string& canonical) {
  if (Hit(kRealpath)) return Fail(EIO);
  return RealSysCalls().realpath(path, canonical);
}

int LoopListDirectory(const char* path, std::vector<std::string>& names) {
  if (Hit(kListDirectory)) {
    names.clear();
    return Fail(EIO);
  }
  return RealSysCalls().list_directory(path, names);
}

int LoopFileSystemName(int fd, std::string& name) {
  if (Hit(kFileSystemName)) return Fail(EIO);
  return RealSysCalls().file_system_name(fd, name);
}

int64_t LoopRealtime() {
  int64_t real = RealSysCalls().realtime_ns();
  return loop.clock_from + (real - loop.clock_from) / loop.clock_slowed + loop.clock_ahead;
}

int LoopWatchQueue() {
  if (Hit(kWatchQueue)) return Fail(EMFILE);
  int fd = RealSysCalls().watch_queue();
  if (fd >= 0) loop.open.insert(fd);
  return fd;
}

int LoopWatchPath(int, const char*, bool) {
  if (Hit(kWatchPath)) return Fail(ENOSPC);
  // Nothing that a watch counts changes during these runs, so a watch the kernel would keep
  // tells nothing here; the kernel's own watches are tested with the change watch. None is set:
  // each costs milliseconds, and the loop makes hundreds of runs.
  return ++loop.watches;
}

int LoopWatchReady(int queue_fd, int mounts_fd) {
  if (Hit(kWatchReady)) return Fail(EMFILE);
  int fd = RealSysCalls().watch_ready(queue_fd, mounts_fd);
  if (fd >= 0) loop.open.insert(fd);
  return fd;
}

int LoopPollChanges(int ready_fd) {
  if (Hit(kPollChanges)) return Fail(EIO);
  return RealSysCalls().poll_changes(ready_fd);
}

int LoopWatchEvents(int fd, std::vector<WatchEvent>& events) {
  if (Hit(kWatchEvents)) return Fail(EIO);
  return RealSysCalls().watch_events(fd, events);
}

int LoopReadLink(const char* path, std::string& target) {
  if (Hit(kReadLink)) return Fail(EIO);
  return RealSysCalls().read_link(path, target);
}

int LoopLongPath(const char* path, std::string& long_path) {
  if (Hit(kLongPath)) return Fail(EIO);
  return RealSysCalls().long_path(path, long_path);
}

int LoopUnlock(int fd) {
  if (Hit(kUnlock)) return Fail(ENOLCK);
  return RealSysCalls().unlock(fd);
}

int64_t LoopFileEnd(int fd) {
  if (Hit(kFileEnd)) return Fail(EIO);
  return RealSysCalls().file_end(fd);
}

void InstallLoopTable() {
  SysCalls& sys = Sys();
  sys.open = LoopOpen;
  sys.close = LoopClose;
  sys.pread = LoopPread;
  sys.write = LoopWrite;
  sys.fstat = LoopFstat;
  sys.ftruncate = LoopFtruncate;
  sys.lock = LoopLock;
  sys.lock_holder = LoopLockHolder;
  sys.stat = LoopStat;
  sys.lstat = LoopLstat;
  sys.realpath = LoopRealpath;
  sys.list_directory = LoopListDirectory;
  sys.file_system_name = LoopFileSystemName;
  sys.realtime_ns = LoopRealtime;
  sys.watch_queue = LoopWatchQueue;
  sys.watch_path = LoopWatchPath;
  sys.watch_ready = LoopWatchReady;
  sys.poll_changes = LoopPollChanges;
  sys.watch_events = LoopWatchEvents;
  sys.long_path = LoopLongPath;
  sys.read_link = LoopReadLink;
  sys.unlock = LoopUnlock;
  sys.file_end = LoopFileEnd;
}

// ---- the BBS and what a run leaves ----

const std::string kEarlierReport =
    "Tessivar v1.01 Report for Tue Sept 5, 1995\r\n" + std::string(80, '\xC4') + "\r\n";
const std::string kEarlierList = "111-111-1111\r\n222-222-2222\r\n";

struct Variant {
  const char* name;
  /// Last night's report and a restrict list are there; otherwise neither is, and the data
  /// directory is spelled "data" on the host, so that its lookups list directories.
  bool earlier_files;
  /// The files an hour old, so that copies, the index and the change watch are taken; otherwise
  /// just written, too new to prove anything, so that every pass reads the file.
  bool files_old;
  /// TESSIVAR.CFG; TESSIVAR.OK when not null (the run's keys for every night).
  const char* options = "";
  const char* known = nullptr;
  /// The data directory a symbolic link to a directory beside the BBS (POSIX), so that the
  /// watch's arming reads the link.
  bool data_linked = false;
};

/// Last night's log, with the settings of that run.
const std::string kEarlierLog =
    "2027-01-03 03:00:01 start  tessivar 1.01  HANDLES=YES\r\n"
    "2027-01-03 03:00:02 end    completed  4 users, 2 entries, 0 restricted, 0 numbers added\r\n";

/// The BBS of a variant, made once: four users, two pairs of duplicates, the last two
/// restricted. Between the runs the files a run writes are put back as they were.
struct LoopBbs {
  const Variant& variant;
  Bbs bbs;
  std::set<std::string> names;  ///< as made
  int64_t made_at = 0;          ///< the real clock just before the files were written

  explicit LoopBbs(const Variant& v) : variant(v) {
    made_at = RealSysCalls().realtime_ns();
    bbs.WriteFiles(testing::TwoDuplicatePairs(), variant.options);
    if (variant.known != nullptr) WriteFile(bbs.bbs + "/TESSIVAR.OK", variant.known);
    if (!variant.earlier_files) {
      std::filesystem::rename(bbs.data, bbs.bbs + "/data.new");
      std::filesystem::rename(bbs.bbs + "/data.new", bbs.bbs + "/data");
      bbs.data = bbs.bbs + "/data";
    }
#ifndef _WIN32
    if (variant.data_linked) {
      std::filesystem::rename(bbs.data, bbs.dir / "REALDATA");
      std::filesystem::create_directory_symlink("../REALDATA", bbs.data);
    }
#endif
    PutBack();
  }

  /// The BBS as it was made, before a run.
  void PutBack() {
    if (variant.earlier_files) {
      WriteFile(bbs.data + "/TESSIVAR.TXT", kEarlierReport);
      WriteFile(bbs.data + "/RESTRICT.CBV", kEarlierList);
      if (variant.known != nullptr) WriteFile(bbs.data + "/TESSIVAR.LOG", kEarlierLog);
    }
    if (names.empty()) {
      names = NamesIn();
      return;
    }
    for (const std::string& name : NamesIn()) {
      if (names.count(name) == 0) std::filesystem::remove_all(name);
    }
  }

  /// The paths in the BBS directory and the data directory.
  std::set<std::string> NamesIn() const {
    std::set<std::string> found;
    for (const std::string& dir : {bbs.bbs, bbs.data}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        found.insert(entry.path().string());
      }
    }
    return found;
  }

  /// The clock for a run: an hour ahead of the files, or slowed down a million times from just
  /// before they were written, so that they stay too new to prove anything (their times lie in
  /// the clock's future) from run to run while the clock still moves.
  void SetClock() const {
    loop.clock_from = made_at;
    loop.clock_slowed = variant.files_old ? 1 : 1'000'000;
    loop.clock_ahead = variant.files_old ? int64_t{3600} * 1'000'000'000 : 0;
  }
};

std::string HostFiles(const Bbs& bbs) {
  return ReadFile(bbs.bbs + "/SYSPATHS.CFG") + "|" + ReadFile(bbs.bbs + "/TESSIVAR.CFG") + "|" +
         ReadFile(bbs.UserFile()) + "|" + ReadFile(bbs.bbs + "/TESSIVAR.OK");
}

struct Outcome {
  int exit_code = -1;
  std::string report;         ///< "<none>" when there is none
  std::string restrict_list;  ///< "<none>" when there is none
  std::string log;            ///< TESSIVAR.LOG; "<none>" when there is none
  std::string stream;         ///< what the console sent
  std::vector<std::string> error_lines;
  std::string host_files;
  std::set<std::string> names;  ///< the paths in the BBS directory and the data directory
  std::set<int> open_after_run;
  std::set<int> open_after_state;
  std::array<int, kKinds> calls{};
};

std::string FileOrNone(const std::string& path) {
  return FileExists(path) ? ReadFile(path) : "<none>";
}

/// A whole run on the BBS with the Nth call of `kind` failing (kKinds: none); the BBS is put
/// back afterwards.
Outcome RunWithFault(LoopBbs& loop_bbs, int kind, int at) {
  Bbs& bbs = loop_bbs.bbs;
  bbs.Prepare();
  Outcome outcome;
  {
    testing::SysCallsGuard guard;
    loop = LoopState();
    loop.kind = kind;
    loop.at = at;
    loop_bbs.SetClock();
    InstallLoopTable();

    loop.counting = true;
    outcome.exit_code = RunTessivar(bbs.environment, bbs.state, bbs.resources);
    loop.counting = false;
    outcome.calls = loop.calls;
    // The change watch of the user file's copy may stay armed until the run's state goes.
    outcome.open_after_run = loop.open;
    // What the cache holds while its watch stands, to the end of the run.
    outcome.open_after_run.erase(UserFileCacheOf(bbs.resources).watched_file.fd);
    const ChangeWatch& watch = UserFileCacheOf(bbs.resources).watch;
    outcome.open_after_run.erase(watch.queue_fd);
    outcome.open_after_run.erase(watch.mounts_fd);
    outcome.open_after_run.erase(watch.ready_fd);
    outcome.open_after_run.erase(watch.spare_queue_fd);
    outcome.stream = bbs.stream;
    outcome.error_lines = bbs.state.error_lines;
    bbs.state = RunState();
    bbs.resources = RunResources();
    outcome.open_after_state = loop.open;
  }
  outcome.report = FileOrNone(bbs.data + "/TESSIVAR.TXT");
  outcome.restrict_list = FileOrNone(bbs.data + "/RESTRICT.CBV");
  outcome.log = FileOrNone(bbs.data + "/TESSIVAR.LOG");
  outcome.host_files = HostFiles(bbs);
  outcome.names = loop_bbs.NamesIn();
  loop_bbs.PutBack();
  return outcome;
}

/// Whether `text` is the start of `whole` up to the end of one of its units of `lines` lines
/// each (or nothing).
bool IsWholeLinesOf(const std::string& text, const std::string& whole, int lines = 1) {
  if (whole.compare(0, text.size(), text) != 0) return false;
  size_t ends = 0;
  for (char c : text) ends += c == '\n' ? 1 : 0;
  return (text.empty() || text.back() == '\n') && ends % static_cast<size_t>(lines) == 0;
}

::testing::AssertionResult ReportIsWhole(const Outcome& outcome, const Outcome& reference,
                                         const std::string& earlier) {
  if (outcome.report == earlier || IsWholeLinesOf(outcome.report, reference.report)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the report holds a part of a line or lines of no run:\n"
                                       << outcome.report;
}

::testing::AssertionResult RestrictListIsWhole(const Outcome& outcome, const Outcome& reference,
                                               const std::string& earlier) {
  if (outcome.restrict_list == earlier) return ::testing::AssertionSuccess();
  std::string before = earlier == "<none>" ? "" : earlier;
  if (outcome.restrict_list.compare(0, before.size(), before) != 0) {
    return ::testing::AssertionFailure() << "lines held before the run are lost:\n"
                                         << outcome.restrict_list;
  }
  // Each restricted user's two numbers are appended together, or not at all.
  if (!IsWholeLinesOf(outcome.restrict_list.substr(before.size()),
                      reference.restrict_list.substr(before.size()), 2)) {
    return ::testing::AssertionFailure()
           << "the restrict list holds a part of a line, or one number of a user's two:\n"
           << outcome.restrict_list;
  }
  return ::testing::AssertionSuccess();
}

/// The log's lines after the `earlier` ones, each line's time as "T"; false when the log does
/// not hold the earlier lines, or ends inside a line.
bool LinesAfter(const std::string& log, const std::string& earlier, std::vector<std::string>& out) {
  std::string before = earlier == "<none>" ? "" : earlier;
  if (log == "<none>" || log.compare(0, before.size(), before) != 0) return log == earlier;
  std::string rest = log.substr(before.size());
  if (!rest.empty() && !rest.ends_with("\r\n")) return false;
  constexpr size_t kTime = 19;  // "2027-01-04 03:00:01"
  for (size_t at = 0; at < rest.size();) {
    size_t end = rest.find("\r\n", at);
    std::string line = rest.substr(at, end - at);
    if (line.size() < kTime) return false;
    out.push_back("T" + line.substr(kTime));
    at = end + 2;
  }
  return true;
}

/// LOG=YES: the log holds last night's lines, then whole lines of this run's: those of the run
/// without the fault, up to the last, which may be the end line of a run that failed.
::testing::AssertionResult LogIsWhole(const Outcome& outcome, const Outcome& reference,
                                      const std::string& earlier) {
  std::vector<std::string> lines;
  std::vector<std::string> whole;
  if (!LinesAfter(outcome.log, earlier, lines) || !LinesAfter(reference.log, earlier, whole)) {
    return ::testing::AssertionFailure() << "earlier lines lost, or a part of a line:\n"
                                         << outcome.log;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    bool last = i + 1 == lines.size();
    if (i < whole.size() && lines[i] == whole[i] &&
        (!last || outcome.exit_code == 0 || !lines[i].starts_with("T end    complet"))) {
      continue;
    }
    if (last && outcome.exit_code != 0 && lines[i].starts_with("T end    failed: ")) continue;
    return ::testing::AssertionFailure() << "line " << i + 1 << " is no line of the run's:\n"
                                         << outcome.log;
  }
  if (outcome.exit_code == 0 && lines != whole) {
    return ::testing::AssertionFailure() << "a run that goes on writes its whole log:\n"
                                         << outcome.log;
  }
  return ::testing::AssertionSuccess();
}

void CheckOutcome(const Outcome& outcome, const Outcome& reference, const Variant& variant,
                  int kind) {
  const std::string earlier_report = variant.earlier_files ? kEarlierReport : "<none>";
  const std::string earlier_list = variant.earlier_files ? kEarlierList : "<none>";
  if (kKindRecs[kind].ends_the_run) {
    EXPECT_EQ(outcome.exit_code, 1) << "the failure is told";
  } else {
    EXPECT_TRUE(outcome.exit_code == 0 || outcome.exit_code == 1) << outcome.exit_code;
  }
  if (outcome.exit_code == 0) {
    EXPECT_EQ(outcome.report, reference.report) << "a run that goes on does its whole work";
    EXPECT_EQ(outcome.restrict_list, reference.restrict_list);
  } else {
    EXPECT_NE(outcome.stream.find("*** Error: "), std::string::npos) << outcome.stream;
    // And a second one when the log's end line cannot be written either (a full disk).
    bool log_told = outcome.error_lines.size() == 2 &&
                    outcome.error_lines[1].find("TESSIVAR.LOG") != std::string::npos;
    EXPECT_TRUE(outcome.error_lines.size() == 1 || log_told)
        << "one line for standard error: " << ::testing::PrintToString(outcome.error_lines);
    if (kind == kListDirectory) {
      EXPECT_NE(outcome.stream.find("cannot list"), std::string::npos)
          << "a listing that fails is told, never taken for a missing file: " << outcome.stream;
    }
  }
  EXPECT_EQ(outcome.host_files, reference.host_files) << "the host files are only read";
  for (const std::string& name : outcome.names) {
    EXPECT_EQ(reference.names.count(name), 1u) << name << " is made by no run without the fault";
  }
  EXPECT_TRUE(ReportIsWhole(outcome, reference, earlier_report));
  EXPECT_TRUE(RestrictListIsWhole(outcome, reference, earlier_list));
  if (variant.known != nullptr) {
    EXPECT_TRUE(LogIsWhole(outcome, reference, variant.earlier_files ? kEarlierLog : "<none>"));
  }
  EXPECT_TRUE(outcome.open_after_run.empty()) << outcome.open_after_run.size() << " left open";
  EXPECT_TRUE(outcome.open_after_state.empty()) << "the change watch is closed with the state";
}

int FailuresSoFar() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

/// The loop over every kind and every call of a run of the variant.
void LoopOverEveryCall(const Variant& variant) {
  LoopBbs loop_bbs(variant);
  Outcome reference = RunWithFault(loop_bbs, kKinds, 0);
  ASSERT_EQ(reference.exit_code, 0) << reference.stream;
  ASSERT_NE(reference.restrict_list, variant.earlier_files ? kEarlierList : "<none>")
      << "the run adds to the restrict list";
  ASSERT_TRUE(reference.open_after_run.empty());
  for (int kind = 0; kind < kKinds; ++kind) {
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(kKindRecs[kind].name) + " call " + std::to_string(at) + " fails");
      Outcome outcome = RunWithFault(loop_bbs, kind, at);
      if (outcome.calls[kind] < at) break;  // the run made no such call
      int failures_before = FailuresSoFar();
      CheckOutcome(outcome, reference, variant, kind);
      // One fault of each kind told at a time: the next kind's faults go on.
      if (FailuresSoFar() > failures_before) break;
    }
  }
}

// Appending to last night's files, every pass reading the user file in blocks.
TEST(FaultLoop, AppendingWhileEveryPassReadsTheFile) {
  LoopOverEveryCall({"last night's files, the files just written", true, false});
}

// The keys for every night: the log appended to (a run target like the report), TESSIVAR.OK
// read, the summary written.
TEST(FaultLoop, WithTheLogTheKnownPairsAndTheSummary) {
  // The files just written: the clock is slowed down, so that the summary's time stays the
  // same from run to run.
  LoopOverEveryCall({"last night's files and log, the files just written", true, false,
                     "LOG=YES\r\nSUMMARY=YES\r\nKNOWN=YES\r\n", "#1 #2\r\n"});
}

// Making the report and the restrict list afresh, with the directory spelled in other letters
// than the paths record's (and reached through a link), and the copy, its index and its change
// watch taken.
TEST(FaultLoop, CreatingThroughListingsWithTheCopyTaken) {
  LoopOverEveryCall({"a first run, data spelled in small letters and a link, the files an hour old",
                     false, true, "", nullptr, true});
}

}  // namespace
}  // namespace tessivar
