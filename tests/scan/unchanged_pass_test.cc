// A pass over a kept copy of the user file sees the file exactly as reading it again would. Each
// case changes the file between two passes in a way that a check of its status could miss, and
// the run that keeps a copy, an index and directory listings is compared, step by step, with a
// run that keeps nothing and reads everything again (as TESSIVAR_REREAD=1 has it). Both look at
// the same files at the same moments.
//
// The file system's kind and the clock come through the system-call table: the kind is fixed
// to one that keeps exact times (or one that does not), and stamps can be put in the future.
// Before the first pass each case waits until the file's and its directories' stamps lie outside
// the racy window, so that the first pass takes a proven copy; the changes then come at once.
// The wait moves the table's clock rather than sleeping (WaitPastRacyWindow).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/run_end.h"
#include "hostdata/readers.h"
#include "platform/os/run_acts.h"
#include "platform/os/syscalls.h"
#include "platform/screen/console.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/fake_times.h"
#include "support/mounts.h"
#include "support/privilege.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"
#include "support/user_file_calls.h"
#include "user_file_cache/read_user.h"
#include "user_file_cache/status_proof.h"
#include "user_file_cache/user_file_cache.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::ScreenRow;
using testing::UserFileBytes;
using testing::WriteFile;

std::vector<UserRec> BaseUsers() {
  return {MakeUser("Alpha", "A One", "111", "", "a"), MakeUser("alpha", "B Two", "222", "", "b"),
          MakeUser("Gamma", "A One", "333", "", "c"), MakeUser("Delta", "D Four", "222", "", "d"),
          MakeUser("Eps", "E Five", "555", "", "A")};
}

std::string Trimmed(const char* field, size_t width) {
  return TrimRight(FieldToStr(field, width));
}

/// Everything a driver step shows of user `n`: the record read, the record count, the matches
/// with their marks, the run's phone matches and each matched record as read again; or how the
/// run ended. Each ReadUser and each pass is one use of the file (UserFileCalls).
std::string Examine(RunState& state, RunResources& resources, int32_t n) {
  using testing::UserFileCalls;
  std::string seen = "user " + LongToStr(n) + ": ";
  try {
    state.CurrentUser = n;
    UserFileCalls::Around([&] { ReadUser(state, resources, n, state.examined); });
    seen += Trimmed(state.examined.Handle, 40) + " of " + LongToStr(state.UserCount) + " |";
    UserFileCalls::Around([&] { ScanForMatches(state, resources); });
    for (const MatchNode& node : state.MatchList) {
      seen += " " + LongToStr(node.Number) + (node.HandleMatch ? "H" : "-") +
              (node.NameMatch ? "R" : "-") + (node.PhoneMatch ? "#" : "-") +
              (node.PasswordMatch ? "P" : "-");
    }
    seen += " | phones " + LongToStr(state.PhoneMatches) + " |";
    for (const MatchNode& node : state.MatchList) {
      UserRec match;
      UserFileCalls::Around([&] { ReadUser(state, resources, node.Number, match); });
      seen += " " + Trimmed(match.Handle, 40) + "/" + Trimmed(match.RealName, 40) + " of " +
              LongToStr(state.UserCount);
    }
  } catch (const RunEnded& ended) {
    seen +=
        "ended " + LongToStr(ended.exit_code) + ": " + TrimRight(ScreenRow(resources.console, 12));
  } catch (const IoFailure& failure) {
    seen += "I/O error: " + failure.message;
  }
  return seen;
}

/// Users 1 to 6 in turn, as far as the file reaches.
std::string ExamineAll(RunState& state, RunResources& resources) {
  std::string seen;
  for (int32_t n = 1; n <= 6; ++n) seen += Examine(state, resources, n) + "\n";
  return seen;
}

/// ExamineAll, with `uses` telling which proof each use of the file stood by.
std::string ExamineAllCounted(RunState& state, RunResources& resources,
                              testing::UserFileCallCounts& uses) {
  testing::UserFileCalls calls;
  std::string seen = ExamineAll(state, resources);
  uses = testing::user_file_calls;
  return seen;
}

FileStatus StatusOf(const std::string& path) {
  FileStatus status;
  EXPECT_EQ(RealSysCalls().stat(path.c_str(), status), 0) << path;
  return status;
}

// ---- waiting past the racy window on the table's clock ----
//
// Rather than sleep until the stamps lie outside the racy window, a case moves the table's clock
// on as if it had slept: the clock runs ahead of the real one by what every wait added, and each
// stamp of a change made after a wait is moved on by what that wait and the ones before it added.
// So what was there before a wait has aged by it, and a change after it is as recent on the
// table's clock as it really is: the racy rule sees the same times as after a real sleep.

/// One wait: stamps later than `after_ns` (real) are moved on by `added_ns`.
struct ClockWait {
  int64_t after_ns;
  int64_t added_ns;
};
std::vector<ClockWait> clock_waits;

/// What the waits before a change stamped `stamp_ns` (real) added to the time.
int64_t AddedBefore(int64_t stamp_ns) {
  int64_t added = 0;
  for (const ClockWait& wait : clock_waits) {
    if (stamp_ns > wait.after_ns) added += wait.added_ns;
  }
  return added;
}

int64_t WaitedClock() {
  int64_t added = 0;
  for (const ClockWait& wait : clock_waits) added += wait.added_ns;
  return RealSysCalls().realtime_ns() + added;
}

int MovedStamps(int result, FileStatus& info) {
  if (result == 0) {
    info.modified_ns += AddedBefore(info.modified_ns);
    info.changed_ns += AddedBefore(info.changed_ns);
  }
  return result;
}
int WaitedStat(const char* path, FileStatus& info) {
  return MovedStamps(RealSysCalls().stat(path, info), info);
}
int WaitedLstat(const char* path, FileStatus& info) {
  return MovedStamps(RealSysCalls().lstat(path, info), info);
}
int WaitedFstat(int fd, FileStatus& info) {
  return MovedStamps(RealSysCalls().fstat(fd, info), info);
}

/// Waits, a tick of the clock that stamps files at most, until a change made now gets a later
/// stamp than `latest_ns`: a change after a real sleep would, and the stamps that a wait ages are
/// told from the later ones by that alone.
void WaitForLaterStamps(int64_t latest_ns) {
  static testing::TempDir probes;
  const std::string probe = probes / "probe";
  const int64_t give_up = RealSysCalls().realtime_ns() + int64_t{5} * 1'000'000'000;
  while (true) {
    WriteFile(probe, "x");
    if (StatusOf(probe).modified_ns > latest_ns) return;
    if (RealSysCalls().realtime_ns() > give_up) {
      ADD_FAILURE() << "no file got a later stamp than " << latest_ns << " in five seconds";
      return;
    }
    std::this_thread::yield();
  }
}

/// Moves the table's clock on until the stamps of every path lie further back than the racy
/// window, as a sleep until then would. A case that has put a clock of its own in the table sets
/// the time itself: nothing is moved.
void WaitPastRacyWindow(const std::vector<std::string>& paths) {
  if (Sys().realtime_ns == RealSysCalls().realtime_ns) {
    clock_waits.clear();
    Sys().realtime_ns = WaitedClock;
    // A case's own stat stays: it tells its own times.
    if (Sys().stat == RealSysCalls().stat) Sys().stat = WaitedStat;
    if (Sys().lstat == RealSysCalls().lstat) Sys().lstat = WaitedLstat;
    if (Sys().fstat == RealSysCalls().fstat) Sys().fstat = WaitedFstat;
  } else if (Sys().realtime_ns != WaitedClock) {
    return;
  }
  int64_t latest = 0;
  for (const std::string& path : paths) {
    FileStatus status = StatusOf(path);
    latest = std::max({latest, status.modified_ns, status.changed_ns});
  }
  WaitForLaterStamps(latest);
  // In whole seconds, so that a whole-second stamp moved on stays one.
  constexpr int64_t kSecond = 1'000'000'000;
  int64_t aged = latest + AddedBefore(latest);
  int64_t short_by = aged + RacyWindowOf(aged) + 2'000'000 - WaitedClock() + 1;
  if (short_by > 0) clock_waits.push_back({latest, (short_by + kSecond - 1) / kSecond * kSecond});
}

/// Writes `user` as record `k` (from 1) in place, the file's size kept.
void PutRecord(const std::string& path, int32_t k, const UserRec& user) {
  std::string bytes = testing::ReadFile(path);
  ASSERT_GE(bytes.size(), static_cast<size_t>(k) * kUserRecSize);
  bytes.replace(static_cast<size_t>(k - 1) * kUserRecSize, kUserRecSize,
                reinterpret_cast<const char*>(&user), kUserRecSize);
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void Append(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

int NetworkKind(int, std::string& name) {
  name = "nfs";
  return 0;
}

/// Stamps an hour ahead of the clock.
constexpr int64_t kHourNs = int64_t{3600} * 1'000'000'000;
int FutureStat(const char* path, FileStatus& info) {
  int result = RealSysCalls().stat(path, info);
  info.modified_ns += kHourNs;
  info.changed_ns += kHourNs;
  return result;
}
int FutureFstat(int fd, FileStatus& info) {
  int result = RealSysCalls().fstat(fd, info);
  info.modified_ns += kHourNs;
  info.changed_ns += kHourNs;
  return result;
}

/// A file system that keeps whole seconds (ext4 with 128-byte inodes, ext2, ext3; FAT keeps two),
/// with the clock at a chosen moment: every status shows `whole_second_stamp`, the second in which
/// the last change fell, and the clock stands at `whole_second_clock`. A change that a case makes
/// in the same second leaves the stamps as they were, as such a file system does.
int64_t whole_second_stamp = 0;
int64_t whole_second_clock = 0;
int WholeSecondStat(const char* path, FileStatus& info) {
  int result = RealSysCalls().stat(path, info);
  info.modified_ns = info.changed_ns = whole_second_stamp;
  return result;
}
int WholeSecondFstat(int fd, FileStatus& info) {
  int result = RealSysCalls().fstat(fd, info);
  info.modified_ns = info.changed_ns = whole_second_stamp;
  return result;
}
/// Whole-second stamps with the clock `after_ns` past the stamps' second.
void SetUpWholeSeconds(int64_t after_ns) {
  constexpr int64_t kSecond = 1'000'000'000;
  whole_second_stamp = RealSysCalls().realtime_ns() / kSecond * kSecond;
  whole_second_clock = whole_second_stamp + after_ns;
  Sys().stat = WholeSecondStat;
  Sys().fstat = WholeSecondFstat;
  Sys().realtime_ns = [] { return whole_second_clock; };
}

/// A run beside `bbs`'s own that keeps nothing and reads everything again, as TESSIVAR_REREAD=1
/// has it, on the same files.
void PrepareRereading(RunState& reread, RunResources& reread_resources, const Bbs& bbs) {
  testing::PrepareState(reread, reread_resources, bbs.environment);
  reread.paths = bbs.state.paths;
  SetUpUserFileCache(reread_resources, false);
}

struct ChangeCase {
  const char* name;
  /// Each step changes the BBS; after each, both runs examine every user.
  std::vector<std::function<void(Bbs&)>> steps;
  /// Whether the first pass can take a proven copy (false: the times prove nothing).
  bool copy_proven = true;
  void (*set_up)() = nullptr;  ///< replaces table entries before the first pass
  /// Whether the first change shows in what the users see (a file renamed to another spelling
  /// is found as before).
  bool visible = true;
  /// Whether the change watch can be armed there (not on a file system it does not trust).
  bool watchable = true;
};

/// The two proofs a kept copy stands by: its status alone (no change watch), or the watch.
enum class Proof { kStatus, kWatch };

/// Whether this system has change notification at all (Windows has none that is used).
bool SystemCanWatch() {
  int probe = Sys().watch_queue();
  if (probe < 0) return false;
  Sys().close(probe);
  return true;
}

TEST(UnchangedPass, EveryChangeBetweenPassesIsSeenAsRereadingSeesIt) {
  const UserRec kChanged = MakeUser("ALPHA", "Changed", "555", "", "b");
  const std::vector<ChangeCase> cases = {
      {"in place, same size", {[&](Bbs& bbs) { PutRecord(bbs.UserFile(), 3, kChanged); }}},
      {"in place, the old modification time put back", {[&](Bbs& bbs) {
         int64_t modified = StatusOf(bbs.UserFile()).modified_ns;
         PutRecord(bbs.UserFile(), 3, kChanged);
         testing::SetFileTimes(bbs.UserFile(), modified);
       }}},
      {"replaced by rename with the old times", {[&](Bbs& bbs) {
         std::vector<UserRec> users = BaseUsers();
         users[3] = kChanged;
         std::string fresh = bbs.data + "/USERFILE.NEW";
         WriteFile(fresh, UserFileBytes(users));
         testing::SetFileTimes(fresh, StatusOf(bbs.UserFile()).modified_ns);
         std::filesystem::rename(fresh, bbs.UserFile());  // over the old file, on Windows too
       }}},
      {"removed and recreated with the same times", {[&](Bbs& bbs) {
         int64_t modified = StatusOf(bbs.UserFile()).modified_ns;
         std::vector<UserRec> users = BaseUsers();
         users[1] = kChanged;
         ASSERT_TRUE(testing::RemoveFile(bbs.UserFile()));
         bbs.WriteUsers(users);
         testing::SetFileTimes(bbs.UserFile(), modified);
       }}},
      {"grown by a partial record, then by the rest of it",
       {[&](Bbs& bbs) {
          std::string record(reinterpret_cast<const char*>(&kChanged), kUserRecSize);
          Append(bbs.UserFile(), record.substr(0, 500));
        },
        [&](Bbs& bbs) {
          std::string record(reinterpret_cast<const char*>(&kChanged), kUserRecSize);
          Append(bbs.UserFile(), record.substr(500));
        }}},
      {"shrunk below the users examined",
       {[&](Bbs& bbs) { ASSERT_EQ(truncate(bbs.UserFile().c_str(), 2 * kUserRecSize), 0); }}},
      {"removed", {[&](Bbs& bbs) { ASSERT_TRUE(testing::RemoveFile(bbs.UserFile())); }}},
      {"renamed to another spelling",
       {[&](Bbs& bbs) { std::filesystem::rename(bbs.UserFile(), bbs.data + "/userfile.dat"); }},
       true,
       nullptr,
       false},
      {"a new spelling appears in the current directory and goes again",
       {[&](Bbs& bbs) {
          std::vector<UserRec> users = BaseUsers();
          users[4] = kChanged;
          WriteFile(bbs.bbs + "/UserFile.Dat", UserFileBytes(users));
        },
        [&](Bbs& bbs) { ASSERT_TRUE(testing::RemoveFile(bbs.bbs + "/UserFile.Dat")); }}},
      {"two changes within microseconds",
       {[&](Bbs& bbs) { PutRecord(bbs.UserFile(), 2, kChanged); },
        [&](Bbs& bbs) { PutRecord(bbs.UserFile(), 4, kChanged); }}},
      {"a change after the copy has aged past the racy window", {[&](Bbs& bbs) {
         WaitPastRacyWindow({bbs.UserFile(), bbs.data, bbs.bbs});
         PutRecord(bbs.UserFile(), 1, kChanged);
       }}},
      {"on a file system that is not trusted",
       {[&](Bbs& bbs) { PutRecord(bbs.UserFile(), 3, kChanged); }},
       false,
       [] { Sys().file_system_name = NetworkKind; },
       true,
       false},
      {"on a file system of whole seconds, a change in the second of the read",
       {[&](Bbs& bbs) { PutRecord(bbs.UserFile(), 3, kChanged); }},
       false,
       [] { SetUpWholeSeconds(500'000'000); }},
      {"on a file system of whole seconds, a change once the stamps have aged 2 s",
       {[&](Bbs& bbs) {
         PutRecord(bbs.UserFile(), 3, kChanged);
         // The change falls in the clock's second, 2.5 s after the stamps.
         whole_second_stamp += 2'000'000'000;
       }},
       true,
       [] { SetUpWholeSeconds(2'500'000'000); }},
      {"with stamps in the future",
       {[&](Bbs& bbs) { PutRecord(bbs.UserFile(), 3, kChanged); }},
       false,
       [] {
         Sys().stat = FutureStat;
         Sys().fstat = FutureFstat;
       }},
  };

  for (Proof proof : {Proof::kStatus, Proof::kWatch}) {
    for (const ChangeCase& change : cases) {
#ifdef _WIN32
      // The watch holds the user file open, and Windows refuses a rename over an open file and
      // keeps the name of one deleted until it is closed (under Wine, and without the newer
      // deletion of Windows 10): another program cannot replace or remove the file held.
      std::string_view name(change.name);
      if (proof == Proof::kWatch &&
          (name.starts_with("replaced by rename") || name.starts_with("removed") ||
           name.starts_with("a new spelling appears"))) {
        continue;
      }
#endif
      SCOPED_TRACE(std::string(change.name) + (proof == Proof::kWatch ? ", watched" : ""));
      testing::SysCallsGuard guard;
      Sys().file_system_name = testing::ExactTimesKind;
      if (proof == Proof::kStatus) testing::NoChangeWatch();
      Bbs bbs;
      bbs.WriteUsers(BaseUsers());
      RunState& kept = bbs.state;
      RunResources& kept_resources = bbs.resources;
      RunState reread;
      RunResources reread_resources;
      PrepareRereading(reread, reread_resources, bbs);
      if (change.set_up != nullptr) change.set_up();

      WaitPastRacyWindow({bbs.UserFile(), bbs.data, bbs.bbs});
      testing::UserFileCallCounts uses;
      std::string first = ExamineAllCounted(kept, kept_resources, uses);
      ASSERT_EQ(first, ExamineAll(reread, reread_resources));
      // Which proof the copy stood by: the watch wherever it can be armed, else the status.
      bool watched = proof == Proof::kWatch && change.watchable && SystemCanWatch();
      ASSERT_EQ(UserFileCacheOf(kept_resources).watched, watched);
      ASSERT_EQ(UserFileCacheOf(kept_resources).proof.valid, change.copy_proven);
      ASSERT_EQ(uses.by_watch > 0, watched);
      ASSERT_EQ(uses.by_status > 0, !watched && change.copy_proven);
      for (size_t step = 0; step < change.steps.size(); ++step) {
        SCOPED_TRACE("after change " + std::to_string(step + 1));
        change.steps[step](bbs);
        std::string seen = ExamineAll(kept, kept_resources);
        EXPECT_EQ(seen, ExamineAll(reread, reread_resources));
        if (step == 0 && change.visible) {
          EXPECT_NE(seen, first) << "the change shows";
        }
      }
      // A copy read again in place under a watch: only the changed record is noted, for the
      // index to be brought up to date from.
      if (std::string_view(change.name) == "in place, same size" && watched) {
        EXPECT_NE(UserFileCacheOf(kept_resources).compared_with, 0u);
        EXPECT_EQ(UserFileCacheOf(kept_resources).changed, std::vector<int32_t>{3});
      }
    }
  }
}

/// Stamps that never move (the whole-second stamps above, held at one moment), with the clock
/// standing 1 ms after them: every change falls in the same tick as the read, so the status never
/// proves a copy (the racy rule), and a change leaves the stamps as they were.
constexpr int64_t kFrozenNs = int64_t{1'700'000'000} * 1'000'000'000;

// What only the watch can see, and what ends its proof. Each compares the kept run with one that
// reads everything again, and says which proof stood.
TEST(UnchangedPass, TheWatchSeesWhatTheStatusCannotAndFallsBackWhenItCannotTell) {
  if (!SystemCanWatch()) GTEST_SKIP() << "this system has no change queue";
  const UserRec kChanged = MakeUser("ALPHA", "Changed", "555", "", "b");
  struct WatchCase {
    const char* name;
    void (*set_up)();
    std::function<void(Bbs&)> change;
    /// What stands after the change: the watched copy (nothing that counts changed), a new
    /// copy taken under a new watch (the change was seen), or the copy by its status (the watch
    /// could not tell).
    enum { kWatchedCopy, kNewCopy, kStatus } after;
    /// The watch is armed again once the status has stood a little while.
    bool watched_again = false;
  };
  static bool mounts_told;
  const WatchCase cases[] = {
      {"a change in the same tick of the stamps as the read",
       [] {
         whole_second_stamp = kFrozenNs;
         Sys().stat = WholeSecondStat;
         Sys().fstat = WholeSecondFstat;
         Sys().realtime_ns = [] { return kFrozenNs + 1'000'000; };
       },
       [&](Bbs& bbs) { PutRecord(bbs.UserFile(), 3, kChanged); }, WatchCase::kNewCopy},
      {"the BBS writing other files beside the user file", nullptr,
       [&](Bbs& bbs) {
         WriteFile(bbs.data + "/CALLERS.LOG", "a caller");
         WriteFile(bbs.bbs + "/NODE1.LOG", "a node");
       },
       WatchCase::kWatchedCopy},
      {"a queue that overflowed", nullptr,
       [&](Bbs&) {
         Sys().poll_changes = [](int) { return kQueueHasEvents; };
         Sys().watch_events = [](int, std::vector<WatchEvent>& events) {
           events = {WatchEvent{-1, true, ""}};
           return 0;
         };
       },
       WatchCase::kStatus},
      {"the mount table changed elsewhere, once", nullptr,
       [&](Bbs&) {
         mounts_told = false;
         Sys().poll_changes = [](int ready_fd) {
           if (mounts_told) return RealSysCalls().poll_changes(ready_fd);
           mounts_told = true;
           return kMountsChanged;
         };
       },
       WatchCase::kStatus, true},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SysCallsGuard guard;
    Sys().file_system_name = testing::ExactTimesKind;
    Bbs bbs;
    bbs.WriteUsers(BaseUsers());
    RunState reread;
    RunResources reread_resources;
    PrepareRereading(reread, reread_resources, bbs);
    if (c.set_up != nullptr) c.set_up();
    WaitPastRacyWindow({bbs.UserFile(), bbs.data, bbs.bbs});
    std::string seen = ExamineAll(bbs.state, bbs.resources);
    ASSERT_EQ(seen, ExamineAll(reread, reread_resources));
    const UserFileCacheRec& kept = UserFileCacheOf(bbs.resources);
    ASSERT_TRUE(kept.watched);
    c.change(bbs);
    uint64_t generation = kept.generation;
    testing::UserFileCallCounts uses;
    seen = ExamineAllCounted(bbs.state, bbs.resources, uses);
    EXPECT_EQ(seen, ExamineAll(reread, reread_resources));
    EXPECT_EQ(kept.generation > generation, c.after == WatchCase::kNewCopy);
    EXPECT_EQ(uses.by_status > 0, c.after == WatchCase::kStatus);
    if (c.after == WatchCase::kWatchedCopy) {
      EXPECT_GT(uses.by_watch, 0);
    }
    if (c.watched_again) {
      EXPECT_TRUE(kept.watched);
      seen = ExamineAllCounted(bbs.state, bbs.resources, uses);
      EXPECT_EQ(seen, ExamineAll(reread, reread_resources));
      EXPECT_GT(uses.by_watch, 0);
    }
  }
}

#ifdef __linux__  // mount namespaces and Linux's mount(2)
TEST(UnchangedPass, AMountOverTheDataDirectoryEndsTheWatchsProof) {
  if (!SystemCanWatch()) GTEST_SKIP() << "this system has no change queue";
  TESSIVAR_SKIP_UNLESS_ROOT("mounts a file system");
  if (std::string why = testing::UseOwnMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  testing::SysCallsGuard guard;
  Sys().file_system_name = testing::ExactTimesKind;
  Bbs bbs;
  bbs.WriteUsers(BaseUsers());
  WaitPastRacyWindow({bbs.UserFile(), bbs.data, bbs.bbs});
  std::string first = ExamineAll(bbs.state, bbs.resources);
  ASSERT_TRUE(UserFileCacheOf(bbs.resources).watched);
  if (mount("tessivar-test", bbs.data.c_str(), "tmpfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
  }
  std::vector<UserRec> users = BaseUsers();
  users[0] = MakeUser("Mounted", "M One", "111", "", "a");
  WriteFile(bbs.UserFile(), UserFileBytes(users));
  std::string seen = ExamineAll(bbs.state, bbs.resources);
  // The run ends before the file system goes: while the watch stands it holds the user file open.
  bbs.resources = RunResources();
  EXPECT_EQ(umount(bbs.data.c_str()), 0);
  EXPECT_NE(seen, first);
  EXPECT_NE(seen.find("user 1: Mounted"), std::string::npos) << seen;
}
#endif

TEST(UnchangedPass, AnUnchangedFileIsReadOnceAndItsRecordsComeFromTheCopy) {
  testing::SysCallsGuard guard;
  Sys().file_system_name = testing::ExactTimesKind;
  static int reads;
  reads = 0;
  Sys().pread = [](int fd, void* buffer, size_t count, int64_t offset) {
    ++reads;
    return RealSysCalls().pread(fd, buffer, count, offset);
  };
  Bbs bbs;
  bbs.WriteUsers(BaseUsers());
  WaitPastRacyWindow({bbs.UserFile(), bbs.data, bbs.bbs});
  std::string seen = ExamineAll(bbs.state, bbs.resources);
  EXPECT_NE(seen.find("user 1: Alpha of 5 | 2H--- 3-R-- 5---P"), std::string::npos) << seen;
  // Users 1's record, then the whole file once for the copy; after that nothing is read.
  EXPECT_LE(reads, 3);
  int after_first = reads;
  ExamineAll(bbs.state, bbs.resources);
  EXPECT_EQ(reads, after_first);
}

#ifdef __linux__  // the calls a check makes on Linux: the poll of inotify and the held file's fstat
int64_t quiet_clock_ns = 1;
int held_file_statuses = 0;
int watch_polls = 0;
SysCalls counted_beneath;

// A check of the watched copy takes the last check's answer until the run's next act that
// another program could see, or a millisecond: the examined user's record and his scan are one
// check (one poll, one fstat of the held file); a change made meanwhile, which no other program
// could have ordered before the scan, is seen at the first check after an act or after the
// millisecond.
TEST(UnchangedPass, ACheckStandsUntilTheRunsNextActOrAMillisecond) {
  if (!SystemCanWatch()) GTEST_SKIP() << "this system has no change queue";
  for (bool by_act : {true, false}) {
    SCOPED_TRACE(by_act ? "an act ends the span" : "a millisecond ends it");
    testing::SysCallsGuard guard;
    Sys().file_system_name = testing::ExactTimesKind;
    Sys().monotonic_ns = [] { return quiet_clock_ns; };
    Bbs bbs;
    bbs.WriteUsers(BaseUsers());
    WaitPastRacyWindow({bbs.UserFile(), bbs.data, bbs.bbs});
    counted_beneath = Sys();
    Sys().fstat = [](int fd, FileStatus& info) {
      ++held_file_statuses;
      return counted_beneath.fstat(fd, info);
    };
    Sys().poll_changes = [](int fd) {
      ++watch_polls;
      return counted_beneath.poll_changes(fd);
    };
    ExamineAll(bbs.state, bbs.resources);
    const UserFileCacheRec& kept = UserFileCacheOf(bbs.resources);
    ASSERT_TRUE(kept.watched);
    NoteRunAct();
    held_file_statuses = 0;
    watch_polls = 0;
    bbs.state.CurrentUser = 1;
    ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
    // User 3 no longer shares user 1's real name.
    PutRecord(bbs.UserFile(), 3, MakeUser("Gamma", "C Changed", "333", "", "c"));
    ScanForMatches(bbs.state, bbs.resources);
    EXPECT_EQ(watch_polls, 1);
    EXPECT_EQ(held_file_statuses, 1);
    EXPECT_EQ(bbs.state.MatchList.size(), 3u) << "the scan takes the record's check";
    bbs.state.MatchList.clear();
    if (by_act) {
      NoteRunAct();
    } else {
      quiet_clock_ns += kQuietSpanNs;
    }
    ScanForMatches(bbs.state, bbs.resources);
    EXPECT_EQ(bbs.state.MatchList.size(), 2u) << "user 3's new name is seen";
    bbs.state.MatchList.clear();
  }
}
#endif

/// The machine's memory as the test tells it.
int64_t told_memory = 0;

// The copy is bounded by the machine's memory, a quarter of it: a file above that is read in
// blocks and never copied; one within it is copied; 256 MiB where the memory is not told.
TEST(UnchangedPass, TheCopyIsBoundedByTheMachinesMemory) {
  const int64_t file_size = static_cast<int64_t>(BaseUsers().size() * kUserRecSize);
  struct Case {
    int64_t memory;
    bool copied;
  };
  const Case cases[] = {{4 * file_size - 4, false}, {8 * file_size, true}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("memory " + std::to_string(c.memory));
    testing::SysCallsGuard guard;
    Sys().file_system_name = testing::ExactTimesKind;
    told_memory = c.memory;
    Sys().physical_memory = [] { return told_memory; };
    EXPECT_EQ(MaxCopiedUserFileBytes(), c.memory > 0 ? c.memory / 4 : int64_t{256} << 20);
    Bbs bbs;
    bbs.WriteUsers(BaseUsers());
    WaitPastRacyWindow({bbs.UserFile(), bbs.data, bbs.bbs});
    RunState& state = bbs.state;
    RunResources& resources = bbs.resources;
    state.CurrentUser = 1;
    ReadUser(state, resources, 1, state.examined);
    ScanForMatches(state, resources);
    EXPECT_EQ(state.UserMatchCount, 3);
    EXPECT_EQ(UserFileCacheOf(resources).records.size(), c.copied ? BaseUsers().size() : 0u);
    if (!c.copied) {
      EXPECT_FALSE(UserFileCacheOf(resources).proof.valid);
      EXPECT_EQ(UserFileCacheOf(resources).records.capacity(), 0u);
    }
  }
}

// TESSIVAR_REREAD=1: no copy, every pass reads the file; the listings of the lookup's
// directories stand by their status all the same (a write through a mapping adds no name).
TEST(UnchangedPass, RereadKeepsNoCopyButTheListings) {
  testing::SysCallsGuard guard;
  Sys().file_system_name = testing::ExactTimesKind;
  Bbs bbs;
  bbs.environment.reread = true;
  bbs.WriteFiles(BaseUsers());
  WaitPastRacyWindow({bbs.UserFile(), bbs.data, bbs.bbs});
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_FALSE(UserFileCacheOf(bbs.resources).proof.valid);
  EXPECT_TRUE(UserFileCacheOf(bbs.resources).records.empty());
#ifndef _WIN32
  // The user file is not in the current directory: that miss is the listing kept, and a re-read
  // lists nothing.
  EXPECT_FALSE(UserFileCacheOf(bbs.resources).lookup.listings.empty());
  static int listings;
  listings = 0;
  Sys().list_directory = [](const char* path, std::vector<std::string>& names) {
    ++listings;
    return RealSysCalls().list_directory(path, names);
  };
  UserRec record;
  bbs.state.CurrentUser = 1;
  ReadUser(bbs.state, bbs.resources, 1, record);
  EXPECT_EQ(listings, 0);
#endif
}

#ifdef __linux__  // a loop device and Linux's mount(2)
/// A whole-second ext4 (128-byte inodes keep no fraction of a second), made in an image file in a
/// temporary directory and mounted on a loop device there; unmounted when the object goes.
/// `skip` says why none could be made.
struct WholeSecondExt4 {
  testing::TempDir dir;
  std::string mount_point = dir / "mnt";
  bool mounted = false;
  std::string skip;

  WholeSecondExt4() {
    std::string image = dir / "ext4.img";
    std::filesystem::create_directory(mount_point);
    { std::ofstream(image, std::ios::binary); }
    std::filesystem::resize_file(image, 8 << 20);
    std::string path = "PATH=\"$PATH:/sbin:/usr/sbin\" ";
    if (std::system((path + "command -v mkfs.ext4 >/dev/null").c_str()) != 0) {
      skip = "mkfs.ext4 is not installed (e2fsprogs)";
      return;
    }
    if (std::system((path + "mkfs.ext4 -q -F -I 128 '" + image + "' >/dev/null 2>&1").c_str()) !=
        0) {
      skip = "mkfs.ext4 -I 128 failed";
      return;
    }
    if (std::system(
            (path + "mount -o loop '" + image + "' '" + mount_point + "' 2>/dev/null").c_str()) !=
        0) {
      skip = "cannot mount an image on a loop device here (no loop devices?)";
      return;
    }
    mounted = true;
  }
  ~WholeSecondExt4() {
    if (mounted && umount2(mount_point.c_str(), 0) != 0) umount2(mount_point.c_str(), MNT_DETACH);
  }
};
#endif

// The case the racy rule alone missed: a BBS on a whole-second ext4 changes a record in the same
// second as the pass that read it. The copy of that pass must not stand for the file.
TEST(UnchangedPass, OnAWholeSecondExt4AChangeInTheSecondOfTheReadIsSeen) {
#ifndef __linux__
  GTEST_SKIP() << "needs root: mounts a whole-second ext4 on a loop device (Linux)";
#else
  TESSIVAR_SKIP_UNLESS_ROOT("mounts a whole-second ext4 on a loop device");
  if (std::string why = testing::UseOwnMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  WholeSecondExt4 ext4;
  if (!ext4.skip.empty()) GTEST_SKIP() << ext4.skip;
  constexpr int64_t kSecond = 1'000'000'000;
  const UserRec kChanged = MakeUser("ALPHA", "Changed", "555", "", "b");
  // The real table throughout: the kind of file system and its stamps are the system's; only the
  // change watch is kept out, so that the stamps alone must prove the copy, and the clock runs
  // 60 ms ahead, so that every read is as late after the file's stamp as the racy window of exact
  // times would take for proof.
  testing::SysCallsGuard guard;
  testing::NoChangeWatch();
  Sys().realtime_ns = [] { return RealSysCalls().realtime_ns() + 60'000'000; };
  bool same_second = false;
  for (int attempt = 0; attempt < 3 && !same_second; ++attempt) {
    Bbs bbs;
    bbs.bbs = ext4.mount_point + "/BBS" + std::to_string(attempt);
    bbs.data = bbs.bbs + "/DATA";
    std::filesystem::create_directories(bbs.data);
    bbs.environment = testing::TestEnvironment(bbs.bbs);
    bbs.environment.drives_variable = "C=" + ext4.mount_point;
    bbs.Prepare();
    RunState& kept = bbs.state;
    RunResources& kept_resources = bbs.resources;
    bbs.SetDataDir("C:\\BBS" + std::to_string(attempt) + "\\DATA\\");
    RunState reread;
    RunResources reread_resources;
    PrepareRereading(reread, reread_resources, bbs);

    // The file is written, read and changed within one second: a try whose change falls in the
    // next second is made again, from the start of that second.
    bbs.WriteUsers(BaseUsers());
    FileStatus written = StatusOf(bbs.UserFile());
    ASSERT_EQ(written.modified_ns % kSecond, 0) << "the file system keeps whole seconds";
    std::string first = ExamineAll(kept, kept_resources);
    ASSERT_EQ(first, ExamineAll(reread, reread_resources));
    PutRecord(bbs.UserFile(), 3, kChanged);
    FileStatus changed = StatusOf(bbs.UserFile());
    same_second =
        changed.modified_ns == written.modified_ns && changed.changed_ns == written.changed_ns;
    if (!same_second) continue;  // the change fell in the next second: try again
    std::string seen = ExamineAll(kept, kept_resources);
    EXPECT_EQ(seen, ExamineAll(reread, reread_resources));
    EXPECT_NE(seen, first) << "the change shows";
  }
  EXPECT_TRUE(same_second) << "no change fell in the second of its read";
#endif
}

}  // namespace
}  // namespace tessivar
