// The duplicate scan: what is compared with what, how matches are numbered and counted, and
// what the scan leaves behind for the report.
#include "scan/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "hostdata/readers.h"
#include "platform/os/run_acts.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/fake_times.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"
#include "support/user_file_calls.h"
#include "user_file_cache/read_user.h"
#include "user_file_cache/user_file_cache.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::ScreenRow;
using testing::UserFileBytes;

/// As the driver does: user n read into the examined-user buffer, then scanned for.
void Scan(Bbs& bbs, int32_t n) {
  bbs.state.CurrentUser = n;
  ReadUser(bbs.state, bbs.resources, n, bbs.state.examined);
  ScanForMatches(bbs.state, bbs.resources);
}

/// The match list as text, "number:marks" joined by ",", marks as "HR#P" with "-" for clear.
std::string Matches(const RunState& state) {
  // Entries keep the order of the list, so a comparison with this text checks the order of the
  // matches as well as their marks. An empty list gives an empty string.
  std::string text;
  for (const MatchNode& node : state.MatchList) {
    if (!text.empty()) text += ",";
    text += LongToStr(node.Number) + ":";
    text += node.HandleMatch ? 'H' : '-';
    text += node.NameMatch ? 'R' : '-';
    text += node.PhoneMatch ? '#' : '-';
    text += node.PasswordMatch ? 'P' : '-';
  }
  return text;
}

// Overwrites the start of the handle and leaves the rest of the field as it was. `bytes` must not
// be longer than Handle. The record is taken by value, so the caller's copy stays unchanged.
UserRec WithHandleBytes(UserRec user, std::string_view bytes) {
  std::memcpy(user.Handle, bytes.data(), bytes.size());
  return user;
}

// These two share no handle, real name, phone or password, so kOther can stand in a file as a
// record that must not match kOwl. The case variants of kOwl's values in the tables below test the
// folding.
const UserRec kOwl = MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "hoot");
const UserRec kOther = MakeUser("Other", "Someone Else", "555-999", "555-998", "x");

TEST(ScanForMatches, ComparisonRules) {
  struct Case {
    const char* what;
    std::vector<UserRec> file;
    int32_t current;
    std::string expected;
    // Expected PhoneMatches after the one scan. It counts matching candidates, not equal pairs of
    // numbers.
    int64_t phone_matches = 0;
    // One position for each comparison, in the order of the marks in Matches; any other character
    // switches that one off. With "-R-P", two identical owls give "2:-R-P" and no phone match.
    const char* checks = "HR#P";
  };
  // Expected numbers are places in the file, counted from 1, and skipped records keep their place:
  // in the level case records 2 and 3 are passed over and the match is still number 4. In the
  // several-fields case both phones of record 3 equal the owl's, crosswise, yet the phone count is
  // 1.
  const std::vector<Case> cases = {
      {"handles differing only in letter case match",
       {kOwl, MakeUser("nIGHT oWL", "Bob", "1", "2", "a")},
       1,
       "2:H---"},
      {"a leading blank makes handles differ",
       {kOwl, MakeUser(" Night Owl", "Bob", "1", "2", "a")},
       1,
       ""},
      {"the fill is compared: a NUL after the handle is not a blank",
       {kOwl, WithHandleBytes(MakeUser("Night Owl", "Bob", "1", "2", "a"), std::string(1, '\0'))},
       1,
       ""},
      {"only a-z are folded, not CP437 letters",
       {MakeUser("J\x84rvi", "A", "", "", "p"), MakeUser("J\x8eRVI", "B", "", "", "q")},
       1,
       ""},
      {"real names and passwords are folded too",
       {kOwl, MakeUser("Bob", "aNN lEE", "1", "2", "HOOT")},
       1,
       "2:-R-P"},
      {"candidate Phone1 against examined Phone2",
       {kOwl, MakeUser("Bob", "B", "555-0144", "", "a")},
       1,
       "2:--#-",
       1},
      {"candidate Phone2 against examined Phone1",
       {kOwl, MakeUser("Bob", "B", "", "555-010-2233", "a")},
       1,
       "2:--#-",
       1},
      {"both candidate phones equal to one examined phone count once",
       {kOwl, MakeUser("Bob", "B", "555-010-2233", "555-010-2233", "a")},
       1,
       "2:--#-",
       1},
      {"phones are compared exactly: no folding, leading blanks count",
       {MakeUser("A", "A", "555-CALL", "", "p"), MakeUser("B", "B", "555-call", " 555-CALL", "q")},
       1,
       ""},
      {"blank candidate phones never match, not even blank examined phones",
       {MakeUser("A", "A", "", "", "p"), MakeUser("B", "B", "", "", "q")},
       1,
       ""},
      {"blank handles match",
       {MakeUser("", "A", "", "", "p"), MakeUser("", "B", "", "", "q")},
       1,
       "2:H---"},
      {"a candidate matching on several fields is listed once",
       {kOwl, kOther, MakeUser("night owl", "ann lee", "555-0144", "555-010-2233", "HOOT")},
       1,
       "3:HR#P",
       1},
      {"switched-off comparisons are not made", {kOwl, kOwl}, 1, "2:-R-P", 0, "-R-P"},
      {"candidates at level 0 or below are skipped",
       {kOwl, MakeUser("Night Owl", "Ann Lee", "555-0144", "", "hoot", 0),
        MakeUser("Night Owl", "Ann Lee", "555-0144", "", "hoot", -1),
        MakeUser("Night Owl", "Ann Lee", "555-0144", "", "hoot", 1)},
       1,
       "4:HR#P",
       1},
      {"an examined user with a negative level is scanned",
       {MakeUser("Night Owl", "Ann Lee", "", "", "", -5), MakeUser("Night Owl", "X", "", "", "y")},
       1,
       "2:H---"},
      {"the examined user is never matched with himself", {kOther, kOwl, kOwl}, 2, "3:HR#P", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Bbs for each case, because PhoneMatches adds up over scans and would carry over from
    // the case before.
    Bbs bbs;
    bbs.state.CheckHandles = c.checks[0] == 'H';
    bbs.state.CheckNames = c.checks[1] == 'R';
    bbs.state.CheckPhones = c.checks[2] == '#';
    bbs.state.CheckPasswords = c.checks[3] == 'P';
    bbs.WriteUsers(c.file);
    Scan(bbs, c.current);
    EXPECT_EQ(Matches(bbs.state), c.expected);
    EXPECT_EQ(bbs.state.UserMatchCount, static_cast<int32_t>(bbs.state.MatchList.size()));
    EXPECT_EQ(bbs.state.PhoneMatches, c.phone_matches);
  }
}

TEST(ScanForMatches, BlanksNoMatchesNoBlankHandleNameOrPassword) {
  struct Case {
    const char* what;
    std::vector<UserRec> file;
    std::string expected;
  };
  const UserRec blank = MakeUser("", "", "", "", "");
  const std::string nul_handle(40, '\0');
  const std::vector<Case> cases = {
      {"blank handles, real names and passwords match nothing", {blank, blank}, ""},
      {"a blank field does not stop the others matching",
       {MakeUser("", "Ann Lee", "555-1", "", ""), MakeUser("", "ann lee", "", "555-1", "")},
       "2:-R#-"},
      {"fields that are not blank match as before",
       {MakeUser("Owl", "Ann", "", "", "hoot"), MakeUser("OWL", "ANN", "", "", "HOOT")},
       "2:HR-P"},
      {"a field of NUL bytes is not blank",
       {WithHandleBytes(blank, nul_handle), WithHandleBytes(blank, nul_handle)},
       "2:H---"},
      {"leading blanks before a value are no blank field",
       {MakeUser("  x", "", "", "", ""), MakeUser("  X", "", "", "", "")},
       "2:H---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.state.blanks_match = false;
    bbs.WriteUsers(c.file);
    Scan(bbs, 1);
    EXPECT_EQ(Matches(bbs.state), c.expected);
  }
}

TEST(ScanForMatches, RecordsAreNumberedByPlaceAcrossBlocksAndAPartialTailIsNoRecord) {
  // Sizes around the scan's reads of kRecordsPerBlock records: one short of a block, a block,
  // one over, two blocks, and two blocks followed by a partial record (a copy of the examined
  // user's first bytes), which the last read returns alone.
  constexpr size_t kBlock = kRecordsPerBlock;
  struct Case {
    size_t count;
    bool partial_tail;
  };
  for (Case c : {Case{kBlock - 1, false}, Case{kBlock, false}, Case{kBlock + 1, false},
                 Case{2 * kBlock, false}, Case{2 * kBlock, true}}) {
    SCOPED_TRACE(std::to_string(c.count) + (c.partial_tail ? " and a partial record" : ""));
    std::vector<UserRec> users;
    for (size_t k = 1; k <= c.count; ++k) {
      users.push_back(MakeUser("User " + std::to_string(k), "Person " + std::to_string(k)));
    }
    // Twins of the examined user's handle at both sides of every block boundary and last.
    std::set<size_t> twins = {2, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, c.count};
    std::string expected;
    for (size_t k : twins) {
      if (k > c.count) continue;
      users[k - 1] = MakeUser("twin", "Person " + std::to_string(k));
      expected += (expected.empty() ? "" : ",") + std::to_string(k) + ":H---";
    }
    users[0] = MakeUser("TWIN", "First");
    Bbs bbs;
    bbs.state.CheckPasswords = false;  // the users' passwords are all blank
    std::string bytes = UserFileBytes(users);
    if (c.partial_tail) bytes += UserFileBytes({users[0]}).substr(0, 500);
    bbs.WriteUserBytes(bytes);
    bbs.state.CurrentUser = 1;
    ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
    testing::UserFileCallCounts pass;
    {
      testing::UserFileCalls calls;
      ScanForMatches(bbs.state, bbs.resources);
      pass = testing::user_file_calls;
    }
    EXPECT_EQ(Matches(bbs.state), expected);
    EXPECT_EQ(pass.furthest, static_cast<int64_t>(bytes.size()))
        << "the pass read the file to its end";
  }
}

// A and B share 555-1, and the pair is counted once from each side: scanning 1 finds 2, scanning 2
// finds 1, total 2. Scanning C finds nothing, which empties the list and leaves the total at 2.
TEST(ScanForMatches, PhoneMatchesIsARunTotalAndEachScanStartsAFreshList) {
  Bbs bbs;
  bbs.state.CheckPasswords = false;  // the users' passwords are all blank
  bbs.WriteUsers(
      {MakeUser("A", "A", "555-1"), MakeUser("B", "B", "", "555-1"), MakeUser("C", "C", "555-3")});
  Scan(bbs, 1);
  EXPECT_EQ(Matches(bbs.state), "2:--#-");
  Scan(bbs, 2);
  EXPECT_EQ(Matches(bbs.state), "1:--#-");
  EXPECT_EQ(bbs.state.PhoneMatches, 2);
  Scan(bbs, 3);
  EXPECT_EQ(Matches(bbs.state), "");
  EXPECT_EQ(bbs.state.UserMatchCount, 0);
  EXPECT_EQ(bbs.state.PhoneMatches, 2);
}

TEST(ScanForMatches, ShowsThePercentageAndTheMatchCount) {
  Bbs bbs;
  bbs.WriteUsers({kOwl, kOwl, kOther, kOwl});
  Scan(bbs, 1);
  std::string row = ScreenRow(bbs.resources.console, 11);
  EXPECT_NE(row.find("Total Processed:  25.00%"), std::string::npos) << row;
  EXPECT_NE(row.find("Duplicates Found: 2"), std::string::npos) << row;
}

TEST(ScanForMatches, AUserFileGoneSinceItWasReadIsAnIoFailure) {
  Bbs bbs;
  // The data directory C:\DATA, beside the BBS directory.
  bbs.SetDataDir("C:\\DATA");
  bbs.data = bbs.dir / "DATA";
  bbs.WriteUsers({kOwl, kOwl});
  bbs.state.CurrentUser = 1;
  ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
  std::remove(bbs.UserFile().c_str());
  try {
    ScanForMatches(bbs.state, bbs.resources);
    FAIL() << "the scan must end the run";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.message, "cannot open C:\\DATA\\USERFILE.DAT: No such file or directory");
  }
}

/// The file-system calls of the table made since Count() began, by kind.
struct Calls {
  int opens = 0;   ///< attempts
  int opened = 0;  ///< of which succeeded
  int closes = 0;
  int stats = 0;  ///< stat and lstat, by name
  int fstats = 0;
  int preads = 0;
  int listings = 0;  ///< directories listed
};
Calls g_calls;

void Count() {
  g_calls = Calls();
  Sys().open = [](const char* path, int flags, mode_t mode) {
    ++g_calls.opens;
    int fd = RealSysCalls().open(path, flags, mode);
    if (fd >= 0) ++g_calls.opened;
    return fd;
  };
  Sys().close = [](int fd) {
    ++g_calls.closes;
    return RealSysCalls().close(fd);
  };
  Sys().stat = [](const char* path, FileStatus& info) {
    ++g_calls.stats;
    return RealSysCalls().stat(path, info);
  };
  Sys().lstat = [](const char* path, FileStatus& info) {
    ++g_calls.stats;
    return RealSysCalls().lstat(path, info);
  };
  Sys().fstat = [](int fd, FileStatus& info) {
    ++g_calls.fstats;
    return RealSysCalls().fstat(fd, info);
  };
  Sys().pread = [](int fd, void* buffer, size_t count, int64_t offset) {
    ++g_calls.preads;
    return RealSysCalls().pread(fd, buffer, count, offset);
  };
  Sys().list_directory = [](const char* path, std::vector<std::string>& names) {
    ++g_calls.listings;
    return RealSysCalls().list_directory(path, names);
  };
}

/// Night Owl as users 1 and 600, in the third block of a pass, the others apart: the user file
/// of `bbs`, which keeps nothing of it (TESSIVAR_REREAD=1, and always on Windows).
std::vector<UserRec> WriteOwlsApartKeepingNothing(Bbs& bbs) {
  std::vector<UserRec> users(2 * kRecordsPerBlock + 100, kOther);
  users[0] = kOwl;
  users.back() = kOwl;
  bbs.WriteUsers(users);
  SetUpUserFileCache(bbs.resources, false);
  return users;
}

TEST(ScanForMatches, WithNothingKeptAPassAndAReReadEachOpenTheUserFileOnce) {
  // What each pass and each re-read of a record costs where nothing of the user file is kept
  // (TESSIVAR_REREAD=1, and always on Windows): the lookup of the current directory, which
  // misses, and of the data directory; one open of the file found and one status of the open
  // file, which tells both that it is a regular file and how many records it holds; then a
  // re-read reads one record, and a pass the file in blocks. On Windows the open is the lookup,
  // so the data directory's file is asked nothing before it is opened.
#ifdef _WIN32
  const Calls lookup{2, 1, 0, 0, 0, 0};
#else
  // The current directory's miss takes four: the path as spelled, each component on the way
  // (C:\BBS, then USERFILE.DAT, whose directory is then listed for another spelling), and the
  // name it matched; the data directory's hit one; and the status of the directory listed, by
  // which its listing would be kept (not here: it is too new to be proven).
  const Calls lookup{1, 1, 0, 6, 0, 0, 1};
#endif
  Bbs bbs;
  WriteOwlsApartKeepingNothing(bbs);
  testing::SysCallsGuard guard;
  // The directory listed stays too new to be proven however long the test takes (a loaded
  // machine may take longer than the racy window between writing the BBS and reading it).
  Sys().realtime_ns = testing::StoppedClock;
  bbs.state.CurrentUser = 1;
  for (int32_t n : {1, 600, 1}) {
    SCOPED_TRACE("re-read of user " + std::to_string(n));
    Count();
    UserRec match;
    ReadUser(bbs.state, bbs.resources, n, n == 1 ? bbs.state.examined : match);
    EXPECT_EQ(g_calls.opens, lookup.opens);
    EXPECT_EQ(g_calls.opened, 1);
    EXPECT_EQ(g_calls.stats, lookup.stats);
    EXPECT_EQ(g_calls.fstats, 1);
    EXPECT_EQ(g_calls.preads, 1);
    EXPECT_EQ(g_calls.closes, 1);
    EXPECT_EQ(g_calls.listings, lookup.listings);
  }
  Count();
  ScanForMatches(bbs.state, bbs.resources);
  EXPECT_EQ(Matches(bbs.state), "600:HR#P");
  EXPECT_EQ(g_calls.opens, lookup.opens);
  EXPECT_EQ(g_calls.opened, 1);
  EXPECT_EQ(g_calls.stats, lookup.stats);
  EXPECT_EQ(g_calls.fstats, 1);
  EXPECT_EQ(g_calls.preads, 4) << "three blocks, and the read that finds the end";
  EXPECT_EQ(g_calls.listings, lookup.listings);
  EXPECT_EQ(g_calls.closes, 1);
}

TEST(ScanForMatches, WithNothingKeptTheUserFileStaysOpenWhileItsLookupFindsItUnchanged) {
  // Every use still reads the file; the open is saved while the lookup finds the same file
  // (device and inode) with the same rights and change time, on a file system that keeps exact
  // times, and the lookup too where no act of the run has followed the last one. A record changed
  // in place (which moves the change time), a file put in the place of the old one, and a change
  // of rights are each seen at the next use after an act.
#ifdef _WIN32
  GTEST_SKIP() << "Windows holds no user file open: an open file would keep the BBS from "
                  "renaming it, so every use opens it";
#endif
  Bbs bbs;
  const std::vector<UserRec> users = WriteOwlsApartKeepingNothing(bbs);
  testing::SysCallsGuard guard;
  Sys().realtime_ns = testing::LaterClock;  // the file's change time lies well before each open
  Sys().file_system_name = testing::ExactTimesKind;
  Sys().monotonic_ns = [] { return int64_t{0}; };  // only an act ends a lookup's answer
  bbs.state.CurrentUser = 1;
  struct Use {
    std::string change;  ///< what is done to the file before the use
    int opened;          ///< opens of the user file that the use makes
    std::string matches;
  };
  const int32_t last = static_cast<int32_t>(users.size());
  // The first uses open the file, and the current directory to ask its file system.
  Scan(bbs, 1);
  for (const Use& use : std::vector<Use>{
           {"", 0, "600:HR#P"},
           {"record 600 rewritten in place", 1, ""},
           {"", 0, ""},
           {"another file renamed into its place", 1, "600:HR#P"},
           {"", 0, "600:HR#P"},
           {"made readable by its owner alone", 1, "600:HR#P"},
           {"", 0, "600:HR#P"},
       }) {
    SCOPED_TRACE(use.change.empty() ? "unchanged" : use.change);
    if (use.change == "record 600 rewritten in place") {
      std::FILE* file = std::fopen(bbs.UserFile().c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      std::fseek(file, static_cast<long>((last - 1) * sizeof(UserRec)), SEEK_SET);
      std::fwrite(&kOther, sizeof kOther, 1, file);
      std::fclose(file);
    } else if (use.change == "another file renamed into its place") {
      std::string other = bbs.UserFile() + ".NEW";
      std::FILE* file = std::fopen(other.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(users.data(), sizeof(UserRec), users.size(), file);
      std::fclose(file);
      ASSERT_EQ(std::rename(other.c_str(), bbs.UserFile().c_str()), 0);
    } else if (use.change == "made readable by its owner alone") {
      ASSERT_EQ(chmod(bbs.UserFile().c_str(), 0600), 0);
    }
    // The change stands for another program's, made after it saw some act of the run.
    NoteRunAct();
    Count();
    ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
    const int lookup_stats = g_calls.stats;
    EXPECT_GT(lookup_stats, 0);
    UserRec record;
    ReadUser(bbs.state, bbs.resources, last, record);
    EXPECT_EQ(std::memcmp(&record, use.matches.empty() ? &kOther : &kOwl, sizeof record), 0);
    ScanForMatches(bbs.state, bbs.resources);
    EXPECT_EQ(Matches(bbs.state), use.matches);
    EXPECT_EQ(g_calls.opened, use.opened);
    EXPECT_EQ(g_calls.closes, use.opened) << "the file held before, once another is opened";
    EXPECT_EQ(g_calls.fstats, use.opened);
    EXPECT_EQ(g_calls.preads, 2 + 4) << "two records, three blocks and the read at the end";
    if (use.opened == 0) {
      EXPECT_EQ(g_calls.stats, lookup_stats) << "no act since the first use's lookup";
    }
  }
  // After an act each use looks the file up again.
  Count();
  for (int i = 0; i < 3; ++i) {
    NoteRunAct();
    ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
  }
  EXPECT_EQ(g_calls.opened, 0);
  EXPECT_GE(g_calls.stats, 3 * 2) << "the current directory's listing vouched for, and the file";
}

TEST(ScanForMatches, WithNothingKeptAUserFileWhoseTimesAreNotTrustedIsOpenedForEveryUse) {
  // On NFS, FUSE and the like an open may be what brings the file's bytes up to date, and a change
  // time proves nothing: the file is opened for every use, as before.
#ifdef _WIN32
  GTEST_SKIP() << "Windows holds no user file open on any file system";
#endif
  Bbs bbs;
  WriteOwlsApartKeepingNothing(bbs);
  testing::SysCallsGuard guard;
  Sys().realtime_ns = testing::LaterClock;
  Sys().file_system_name = [](int, std::string& name) {
    name = "nfs";
    return 0;
  };
  Sys().monotonic_ns = [] { return int64_t{0}; };
  Scan(bbs, 1);
  Count();
  for (int i = 0; i < 3; ++i) {
    NoteRunAct();
    Scan(bbs, 1);
  }
  EXPECT_EQ(Matches(bbs.state), "600:HR#P");
  EXPECT_EQ(g_calls.opened, 3 * 2);
  EXPECT_EQ(g_calls.closes, 3 * 2);
}

}  // namespace
}  // namespace tessivar
