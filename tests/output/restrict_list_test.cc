// The restrict rule and the restrict list: when numbers are added, and to which file.
#include "output/restrict_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "output/report.h"
#include "platform/files/files.h"
#include "platform/os/syscalls.h"
#include "support/bbs.h"
#include "support/child_holder.h"
#include "support/syscalls_guard.h"
#include "support/target_files.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::OpenTextForAppend;
using testing::ReadFile;
using testing::WriteFile;

TEST(ShouldRestrict, ThresholdAgainstTheRunTotal) {
  struct Case {
    int32_t threshold;
    int64_t phone_matches;
    bool restrict;
  };
  const std::vector<Case> cases = {
      {-1, 0, false},
      {-1, 1000, false},
      {0, 0, true},
      {1, 0, false},
      {1, 1, true},
      {2, 1, false},
      {2, 3, true},
      {INT32_MAX, INT32_MAX - 1, false},
      {INT32_MAX, 1LL << 32, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldRestrict(c.threshold, c.phone_matches), c.restrict)
        << c.threshold << " " << c.phone_matches;
  }
}

TEST(RestrictList, TheWorkedExampleOfTheRule) {
  // RESTRICT=2, names and phones compared: 5 and 12 share a number, 9 and 20 a real name.
  Bbs bbs;
  std::vector<UserRec> users;
  for (int k = 1; k <= 20; ++k) {
    std::string number = (k < 10 ? "555-000" : "555-00") + std::to_string(k);
    users.push_back(MakeUser("Same handle", "Person " + std::to_string(k), number, "", "same"));
  }
  users[11] = MakeUser("Same handle", "Person 12", "555-0012", "555-0005", "same");
  users[8] = MakeUser("Same handle", "Same Name", "555-0009", "", "same");
  users[19] = MakeUser("Same handle", "Same Name", "555-0020", "", "same");
  bbs.WriteUsers(users);
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0000    \r\n");
  bbs.state.CheckHandles = false;
  bbs.state.CheckPasswords = false;
  bbs.state.RestrictThreshold = 2;

  WriteReportHeader(bbs.state, bbs.resources);
  for (int32_t n = 1; n <= 20; ++n) bbs.ExamineUser(n);

  std::vector<std::string> phone_lines;
  std::string report = bbs.Report();
  for (size_t at = report.find("Phone: "); at != std::string::npos;
       at = report.find("Phone: ", at + 1)) {
    phone_lines.push_back(report.substr(at, report.find("\r\n", at) - at));
  }
  EXPECT_EQ(phone_lines, (std::vector<std::string>{
                             "Phone: 555-0005 / ",
                             "Phone: 555-0009 / ",
                             "Phone: 555-0012 / 555-0005 (Added to RESTRICT.CBV)",
                             "Phone: 555-0020 /  (Added to RESTRICT.CBV)",
                         }));
  EXPECT_EQ(bbs.RestrictList(),
            "555-0000    \r\n555-0012    \r\n555-0005    \r\n555-0020    \r\n            \r\n");
}

const UserRec kUser = MakeUser("A", "A", "555-010-2233", "555-0144");
const std::string kLines = "555-010-2233\r\n555-0144    \r\n";

void Add(Bbs& bbs) {
  AddToRestrictList(bbs.state, bbs.resources, kUser.Phone1, kUser.Phone2);
}

TEST(RestrictList, AMissingListIsCreatedInTheDataDirectoryAndFoundThereLater) {
  Bbs bbs;
  Add(bbs);
  EXPECT_EQ(bbs.RestrictList(), kLines);
  Add(bbs);
  EXPECT_EQ(bbs.RestrictList(), kLines + kLines) << "numbers already listed are added again";
  EXPECT_FALSE(testing::FileExists(bbs.bbs + "/RESTRICT.CBV"));
}

TEST(RestrictList, AListInTheCurrentDirectoryIsPreferred) {
  Bbs bbs;
  WriteFile(bbs.bbs + "/restrict.cbv", "HERE\r\n");
  WriteFile(bbs.data + "/RESTRICT.CBV", "THERE\r\n");
  Add(bbs);
  EXPECT_EQ(ReadFile(bbs.bbs + "/restrict.cbv"), "HERE\r\n" + kLines);
  EXPECT_EQ(bbs.RestrictList(), "THERE\r\n");
}

TEST(RestrictList, ATrailingEndOfFileMarkGoesAndTheNewNumbersStartTheirOwnLine) {
  Bbs bbs;
  std::string data_26 = "111\r\n\x1a" + std::string(200, 'x') + "\r\n";
  WriteFile(bbs.data + "/RESTRICT.CBV", data_26 + "222\x1a\r\n");
  Add(bbs);
  EXPECT_EQ(bbs.RestrictList(), data_26 + "222\r\n" + kLines)
      << "a 26 with text after it stays; the mark goes, and its line end stays";
}

TEST(RestrictList, ALastLineWithoutALineEndIsEndedBeforeTheNewNumbers) {
  struct Case {
    const char* what;
    std::string before, after;
  };
  for (const Case& c : std::vector<Case>{
           {"no line end", "111-111-1111", "111-111-1111\r\n"},
           {"no line end before the mark", "111-111-1111\x1a", "111-111-1111\r\n"},
           {"a bare LF ends the line", "111-111-1111\n", "111-111-1111\n"},
           {"a CR alone does not", "111-111-1111\r", "111-111-1111\r\r\n"},
           {"an empty list gets nothing", "", ""},
           {"nor one that is empty once the mark is cut", "\x1a", ""},
       }) {
    Bbs bbs;
    WriteFile(bbs.data + "/RESTRICT.CBV", c.before);
    Add(bbs);
    EXPECT_EQ(bbs.RestrictList(), c.after + kLines) << c.what;
  }
}

// ---- two runs that share one list ----

const std::string kOtherRunsLines = "555-7777    \r\n555-7778    \r\n";
std::string shared_list;  // the host path of the list the other run writes

// A list of another account's (writable to the run) may not be opened without stamping its
// access time: the run opens it as before.
TEST(RestrictList, AListWhoseAccessTimeTheRunMayNotSpareIsOpenedAsEver) {
  if (O_NOATIME == 0) GTEST_SKIP() << "this system cannot spare a file's access time";
  Bbs bbs;
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0000    \r\n");
  testing::SysCallsGuard guard;
  Sys().open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_NOATIME) != 0) {
      errno = EPERM;
      return -1;
    }
    return RealSysCalls().open(path, flags, mode);
  };
  Add(bbs);
  EXPECT_EQ(bbs.RestrictList(), "555-0000    \r\n" + kLines);
}

TEST(RestrictList, AListMadeMeanwhileByAnotherRunIsAppendedToNeverEmptied) {
  // Another node, sharing this list through a link, creates it between this run's lookup (which
  // found none) and its create.
  Bbs bbs;
  // In the system's own form, as the file layer gives it to the table.
  shared_list = testing::NativePath(bbs.data + "/RESTRICT.CBV");
  testing::SysCallsGuard guard;
  Sys().open = [](const char* path, int flags, mode_t mode) {
    if (path == shared_list && (flags & O_CREAT) != 0 && !testing::FileExists(path)) {
      WriteFile(shared_list, kOtherRunsLines);
    }
    return RealSysCalls().open(path, flags, mode);
  };
  Add(bbs);
  EXPECT_EQ(bbs.RestrictList(), kOtherRunsLines + kLines);
}

// The other run holds the list's lock; this run's clock and its sleeps are the table's, so the
// wait takes no real time.
OpenFile other_run;
int64_t fake_clock_ns = 0;
int sleeps = 0;
int release_after_sleeps = 0;  // 0: the other run never lets go

TEST(RestrictList, EachAppendWaitsForAnotherRunsLockAFewSecondsAtMost) {
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "released during the wait" : "held past the wait");
    Bbs bbs;
    WriteFile(bbs.data + "/RESTRICT.CBV", "555-0000    \r\n");
    other_run = OpenTextForAppend(bbs.resources.fs, "C:\\BBS\\DATA\\RESTRICT.CBV", {});
    ASSERT_EQ(Sys().lock(other_run.fd), 0);
    fake_clock_ns = 0;
    sleeps = 0;
    release_after_sleeps = released ? 3 : 0;
    testing::SysCallsGuard guard;
    Sys().monotonic_ns = [] { return fake_clock_ns; };
    Sys().sleep_ns = [](int64_t ns) {
      fake_clock_ns += ns;
      if (++sleeps == release_after_sleeps) {
        // Its two lines and the end-of-file mark its editor leaves; then it closes the list.
        WriteText(other_run, kOtherRunsLines + "\x1a");
        other_run = OpenFile();
      }
    };
    std::string failure;
    try {
      Add(bbs);
    } catch (const IoFailure& ended) {
      failure = ended.message;
    }
    other_run = OpenFile();
    if (released) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(sleeps, 3);
      EXPECT_EQ(bbs.RestrictList(), "555-0000    \r\n" + kOtherRunsLines + kLines)
          << "the mark is cut under the lock, after the other run's lines";
    } else {
      EXPECT_EQ(failure,
                "cannot append to C:\\BBS\\DATA\\RESTRICT.CBV: another run kept it locked for 5 "
                "seconds");
      EXPECT_GE(fake_clock_ns, kAppendLockWaitNs);
      EXPECT_LT(fake_clock_ns, kAppendLockWaitNs + 1'000'000'000);
      EXPECT_EQ(bbs.RestrictList(), "555-0000    \r\n");
    }
  }
}

#ifndef _WIN32
bool lock_holder_fails = false;
#endif

TEST(RestrictList, AReadLockOfAnotherProgramIsToldAtOnceWithoutTheWait) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows cannot tell who holds a lock: any holder is waited for as a run";
#else
  // In another process: a POSIX lock of this one's would not stand in the way of its own opens.
  for (bool holder_told : {true, false}) {
    SCOPED_TRACE(holder_told ? "the system tells the holder" : "asking for the holder fails");
    Bbs bbs;
    WriteFile(bbs.data + "/RESTRICT.CBV", "555-0000    \r\n");
    testing::ChildHolder holder([&] {
      // Left open for the child's life.
      int fd = ::open((bbs.data + "/RESTRICT.CBV").c_str(), O_RDONLY);
      return fd >= 0 && testing::TakeReadLock(fd);
    });
    ASSERT_TRUE(holder.took);
    fake_clock_ns = 0;
    sleeps = 0;
    std::string failure;
    {
      testing::SysCallsGuard guard;
      Sys().monotonic_ns = [] { return fake_clock_ns; };
      Sys().sleep_ns = [](int64_t ns) {
        fake_clock_ns += ns;
        ++sleeps;
      };
      lock_holder_fails = !holder_told;
      Sys().lock_holder = [](int fd, HeldLock& held) {
        if (lock_holder_fails) {
          errno = EIO;
          return -1;
        }
        return RealSysCalls().lock_holder(fd, held);
      };
      try {
        Add(bbs);
      } catch (const IoFailure& ended) {
        failure = ended.message;
      }
    }
    if (holder_told) {
      EXPECT_EQ(failure,
                "cannot append to C:\\BBS\\DATA\\RESTRICT.CBV: a read lock of another program "
                "holds it");
      EXPECT_EQ(sleeps, 0) << "no wait";
    } else {
      // A holder that cannot be told may be another run: waited for as one.
      EXPECT_EQ(failure,
                "cannot append to C:\\BBS\\DATA\\RESTRICT.CBV: another run kept it locked for 5 "
                "seconds");
      EXPECT_GE(fake_clock_ns, kAppendLockWaitNs);
    }
    EXPECT_EQ(bbs.RestrictList(), "555-0000    \r\n") << "nothing was written";
    // Once it lets go the list is appended to as ever.
    holder.Release();
    Add(bbs);
    EXPECT_EQ(bbs.RestrictList(), "555-0000    \r\n" + kLines);
  }
#endif
}

TEST(RestrictList, AListCutInsideANumberGetsALineEndBeforeTheNextNumbers) {
  // A run killed in the middle of its append (kill -9 at a block boundary) leaves the list's last
  // line cut; the next run's append starts on a line of its own.
  Bbs bbs;
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0000    \r\n555-01");
  Add(bbs);
  EXPECT_EQ(bbs.RestrictList(), "555-0000    \r\n555-01\r\n" + kLines);
}

TEST(RestrictList, BlankDataDirectoryCreatesInTheRootAndNeverEmptiesAListThere) {
  Bbs bbs;
  bbs.SetDataDir("");
  Add(bbs);
  EXPECT_EQ(ReadFile(bbs.dir / "RESTRICT.CBV"), kLines) << "\\RESTRICT.CBV on the current drive";
  Add(bbs);
  EXPECT_EQ(ReadFile(bbs.dir / "RESTRICT.CBV"), kLines + kLines);

  Bbs existing;
  existing.SetDataDir("");
  WriteFile(existing.dir / "RESTRICT.CBV", "OLD\r\n\x1a");
  Add(existing);
  EXPECT_EQ(ReadFile(existing.dir / "RESTRICT.CBV"), "OLD\r\n" + kLines);
}

TEST(RestrictList, ADataDirectoryOfADriveAloneNeverEmptiesTheListInItsRoot) {
  // "C:" is searched as the current directory of C: (C:\BBS) but created as C:\RESTRICT.CBV.
  Bbs bbs;
  bbs.SetDataDir("C:");
  WriteFile(bbs.dir / "RESTRICT.CBV", "OLD\r\n");
  Add(bbs);
  Add(bbs);
  EXPECT_EQ(ReadFile(bbs.dir / "RESTRICT.CBV"), "OLD\r\n" + kLines + kLines);
}

TEST(RestrictList, FieldsGoAtFullWidthWithEveryByteButLineEndsEndMarksAndEsc) {
  Bbs bbs;
  UserRec user = MakeUser("A", "A", "123456789012", "");
  user.Phone2[3] = '\0';
  user.Phone2[4] = '\xff';
  AddToRestrictList(bbs.state, bbs.resources, user.Phone1, user.Phone2);
  EXPECT_EQ(bbs.RestrictList(), "123456789012\r\n" + std::string("   \0\xff       ", 12) + "\r\n");

  // A number holding CR LF would otherwise add someone else's number to the list.
  Bbs forged;
  UserRec hostile = MakeUser("A", "A", "1\r\n555-0100", "\x1a\x1b[2J");
  AddToRestrictList(forged.state, forged.resources, hostile.Phone1, hostile.Phone2);
  EXPECT_EQ(forged.RestrictList(), "1??555-0100 \r\n??[2J       \r\n");
}

}  // namespace
}  // namespace tessivar
