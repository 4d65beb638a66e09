// The report file: its header, the lines of an entry, and what a failure leaves behind.
#include "output/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "hostdata/readers.h"
#include "output/restrict_list.h"
#include "platform/os/syscalls.h"
#include "scan/scan.h"
#include "support/allocations.h"
#include "support/bbs.h"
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
using testing::ReadFile;
using testing::ScreenRow;
using testing::WriteFile;

/// The report's rule line with its line end.
std::string Rule() {
  return std::string(80, '\xc4') + "\r\n";
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kExampleHeader = "Tessivar v1.01 Report for Wed Sept 6, 1995\r\n" + Rule();

/// A user file of 73 users in which only users 12, 40 and 73 resemble each other: the others
/// differ in every field, and two copies of user 12 are inactive (3) or below level 0 (7).
std::vector<UserRec> ExampleUsers() {
  std::vector<UserRec> users;
  for (int k = 1; k <= 73; ++k) {
    std::string n = std::to_string(k);
    users.push_back(MakeUser("User " + n, "Person " + n, "555-7" + n, "", "pw" + n));
  }
  users[2] = MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "secret", 0);
  users[6] = MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "secret", -1);
  users[11] = MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "secret");
  users[39] = MakeUser("Night Owl", "Annie Lee", "555-0144", "555-4040", "other");
  users[72] = MakeUser("Owlet", "Ann Lee", "555-7373", "", "pw73");
  return users;
}

const std::string kUser12Entry = Lines({
    "Name:  #12 Night Owl (Ann Lee)",
    "Phone: 555-010-2233 / 555-0144 (Added to RESTRICT.CBV)",
    "Dupe:  {H-#-} #40 Night Owl (Annie Lee)",
    "Dupe:  {-R--} #73 Owlet (Ann Lee)",
});

TEST(Report, TheExampleEntryByteForByte) {
  Bbs bbs;
  bbs.state.CheckPasswords = false;
  bbs.WriteUsers(ExampleUsers());
  WriteReportHeader(bbs.state, bbs.resources);
  bbs.ExamineUser(12);
  EXPECT_EQ(bbs.Report(), kExampleHeader + kUser12Entry + Rule());
  EXPECT_EQ(bbs.RestrictList(), "555-010-2233\r\n555-0144    \r\n");
}

// While the user file's copy stands by its change watch, an entry's Dupe lines are made from the
// copy and the watch is asked once before they go out; a change the watch sees meanwhile makes
// them again from records read again, as the file holds them then.
TEST(Report, DupeLinesFromAWatchedCopyShowAChangeMadeBeforeTheyAreWritten) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "record 40 changed after the scan" : "nothing changed");
    Bbs bbs;
    bbs.state.CheckPasswords = false;
    std::vector<UserRec> users = ExampleUsers();
    bbs.WriteUsers(users);
    WriteReportHeader(bbs.state, bbs.resources);
    bbs.state.CurrentUser = 12;
    ReadUser(bbs.state, bbs.resources, 12, bbs.state.examined);
    ScanForMatches(bbs.state, bbs.resources);
    if (!UserFileCacheOf(bbs.resources).watched)
      GTEST_SKIP() << "no change watch can be armed here";
    if (changed) {
      users[39] = MakeUser("Night Owl", "Anna Leigh", "555-0144", "555-4040", "other");
      bbs.WriteUsers(users);
    }
    testing::UserFileCallCounts entry_calls;
    {
      testing::UserFileCalls calls;
      WriteReportEntry(bbs.state, bbs.resources);
      WriteEntryTail(bbs.resources);
      entry_calls = testing::user_file_calls;
    }
    std::string entry = bbs.Report().substr(kExampleHeader.size());
    EXPECT_NE(entry.find(changed ? "Dupe:  {H-#-} #40 Night Owl (Anna Leigh)\r\n"
                                 : "Dupe:  {H-#-} #40 Night Owl (Annie Lee)\r\n"),
              std::string::npos)
        << entry;
    // Without a change the watch's one answer let the copy give every line: nothing was read.
    EXPECT_EQ(entry_calls.reads > 0, changed);
  }
}

// The Dupe line's text and (CSV=YES) the match's columns of its row.
TEST(Report, TheTextOfADupeLineIsMadeAgainForEachNewCopy) {
  for (bool csv : {false, true}) {
    SCOPED_TRACE(csv ? "CSV=YES" : "CSV=NO");
    Bbs bbs;
    bbs.state.CheckPasswords = false;
    bbs.state.write_csv = csv;
    std::vector<UserRec> users = ExampleUsers();
    bbs.WriteUsers(users);
    WriteReportHeader(bbs.state, bbs.resources);
    bbs.ExamineUser(12);
    if (!UserFileCacheOf(bbs.resources).watched)
      GTEST_SKIP() << "no change watch can be armed here";
    users[72] = MakeUser("Owl Junior", "Ann Lee", "555-7373", "", "pw73");
    bbs.WriteUsers(users);
    testing::WriteFile(bbs.data + "/TESSIVAR.TXT", "");
    testing::WriteFile(bbs.data + "/TESSIVAR.CSV", "");
    // The scan takes a new copy under a new watch, and the entry is made from it.
    bbs.ExamineUser(73);
    bbs.ExamineUser(12);
    ASSERT_TRUE(UserFileCacheOf(bbs.resources).watched);
    EXPECT_NE(bbs.Report().find("Dupe:  {-R--} #73 Owl Junior (Ann Lee)\r\n"), std::string::npos)
        << bbs.Report();
    if (csv) {
      std::string rows = ReadFile(bbs.data + "/TESSIVAR.CSV");
      EXPECT_NE(rows.find("\r\n12,Night Owl,Ann Lee,73,Owl Junior,Ann Lee,-R--,yes,555-010-2233,"
                          "555-0144,555-7373,\r\n"),
                std::string::npos)
          << rows;
    }
  }
}

TEST(Report, TheExampleInAWholeRun) {
  // A user below level 0 is examined by the run, so the copy of user 12 at 7 must go for user
  // 12 to be the first with a match; the inactive copy at 3 is neither examined nor matched.
  std::vector<UserRec> users = ExampleUsers();
  users[6] = MakeUser("User 7", "Person 7", "555-77", "", "pw7", -1);
  Bbs bbs;
  bbs.WriteFiles(users, "PASSWORDS=NO\r\n");
  ASSERT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);

  std::string user40 = Lines({
      "Name:  #40 Night Owl (Annie Lee)",
      "Phone: 555-0144 / 555-4040 (Added to RESTRICT.CBV)",
      "Dupe:  {H-#-} #12 Night Owl (Ann Lee)",
  });
  std::string user73 = Lines({
      "Name:  #73 Owlet (Ann Lee)",
      "Phone: 555-7373 /  (Added to RESTRICT.CBV)",
      "Dupe:  {-R--} #12 Night Owl (Ann Lee)",
  });
  EXPECT_EQ(bbs.Report(),
            kExampleHeader + kUser12Entry + Rule() + user40 + Rule() + user73 + Rule());
  EXPECT_EQ(bbs.RestrictList(), Lines({"555-010-2233", "555-0144    ", "555-0144    ",
                                       "555-4040    ", "555-7373    ", "            "}));
}

TEST(Report, AlikeMatchesAreMarkedInSmallLettersAndNeverRestrict) {
  // Users 1, 2 and 7 have alike handles, 1 and 2 alike phones, 5 and 6 alike handles; 3 and 4
  // share a phone exactly, 3 and 7 a password. With RESTRICT=1 the rule holds from user 3's
  // entry on, yet the entries of 5 and 6, whose matches are all alike, are never added, while
  // 7's, with an exact password match beside its alike ones, is. The alike phone of 1 and 2 is
  // no phone match: the run counts two, both 3's and 4's.
  Bbs bbs;
  bbs.WriteFiles(
      {
          MakeUser("Night Owl", "Ann Lee", "555-010-2233", "", "a"),
          MakeUser("N1ght_0wl", "Bob Smith", "(555)0102233", "", "b"),
          MakeUser("Carl", "Carl Jones", "555-7777", "", "c"),
          MakeUser("Dave", "Dan Brown", "555-7777", "", "d"),
          MakeUser("Eve", "Eve White", "", "", "e"),
          MakeUser("Eve2", "Eve Black", "", "", "f"),
          MakeUser("N1ghtOwl", "Gus Grey", "", "", "c"),
      },
      "ALIKE=YES\r\nRESTRICT=1\r\n");
  ASSERT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);
  EXPECT_EQ(bbs.Report(), kExampleHeader +
                              Lines({
                                  "Name:  #1 Night Owl (Ann Lee)",
                                  "Phone: 555-010-2233 / ",
                                  "Pass:  *",
                                  "Dupe:  {h-~-} #2 N1ght_0wl (Bob Smith)",
                                  "Dupe:  {h---} #7 N1ghtOwl (Gus Grey)",
                              }) +
                              Rule() +
                              Lines({
                                  "Name:  #2 N1ght_0wl (Bob Smith)",
                                  "Phone: (555)0102233 / ",
                                  "Pass:  *",
                                  "Dupe:  {h-~-} #1 Night Owl (Ann Lee)",
                                  "Dupe:  {h---} #7 N1ghtOwl (Gus Grey)",
                              }) +
                              Rule() +
                              Lines({
                                  "Name:  #3 Carl (Carl Jones)",
                                  "Phone: 555-7777 /  (Added to RESTRICT.CBV)",
                                  "Pass:  *",
                                  "Dupe:  {--#-} #4 Dave (Dan Brown)",
                                  "Dupe:  {---P} #7 N1ghtOwl (Gus Grey)",
                              }) +
                              Rule() +
                              Lines({
                                  "Name:  #4 Dave (Dan Brown)",
                                  "Phone: 555-7777 /  (Added to RESTRICT.CBV)",
                                  "Pass:  *",
                                  "Dupe:  {--#-} #3 Carl (Carl Jones)",
                              }) +
                              Rule() +
                              Lines({
                                  "Name:  #5 Eve (Eve White)",
                                  "Phone:  / ",
                                  "Pass:  *",
                                  "Dupe:  {h---} #6 Eve2 (Eve Black)",
                              }) +
                              Rule() +
                              Lines({
                                  "Name:  #6 Eve2 (Eve Black)",
                                  "Phone:  / ",
                                  "Pass:  *",
                                  "Dupe:  {h---} #5 Eve (Eve White)",
                              }) +
                              Rule() +
                              Lines({
                                  "Name:  #7 N1ghtOwl (Gus Grey)",
                                  "Phone:  /  (Added to RESTRICT.CBV)",
                                  "Pass:  *",
                                  "Dupe:  {h---} #1 Night Owl (Ann Lee)",
                                  "Dupe:  {h---} #2 N1ght_0wl (Bob Smith)",
                                  "Dupe:  {---P} #3 Carl (Carl Jones)",
                              }) +
                              Rule());
  EXPECT_EQ(bbs.RestrictList(), Lines({"555-7777    ", "            ", "555-7777    ",
                                       "            ", "            ", "            "}));
  EXPECT_EQ(bbs.state.PhoneMatches, 2);
  EXPECT_EQ(bbs.state.users_restricted, 3);
}

/// Users 1, 2 and 3 are linked (1 and 2 by their handles, 2 and 3 by their real names), 4 and 5
/// by a phone; 6 matches nobody.
std::vector<UserRec> LinkedUsers() {
  return {
      MakeUser("Owl", "Ann Lee", "", "", "a"),
      MakeUser("OWL", "Bob Ray", "", "", "b"),
      MakeUser("Cat", "bob ray", "", "", "c"),
      MakeUser("Dog", "Cy Dee", "555-0101", "", "d"),
      MakeUser("Elk", "Di Eve", "555-0101", "", "e"),
      MakeUser("Fox", "Ed Fay", "", "", "f"),
  };
}

TEST(Report, GroupsOfLinkedAccountsAfterTheLastEntry) {
  Bbs bbs;
  bbs.WriteFiles(LinkedUsers(), "RESTRICT=-1\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  const std::string without_groups = bbs.Report();
  bbs.WriteFiles(LinkedUsers(), "RESTRICT=-1\r\nGROUPS=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_EQ(bbs.Report(), without_groups +
                              Lines({
                                  "Groups of linked accounts: 2",
                                  "Group 1: 3 accounts: #1, #2, #3",
                                  "Group 2: 2 accounts: #4, #5",
                              }) +
                              Rule());

  // Nothing linked: the report ends as without groups, with its header.
  bbs.WriteFiles({LinkedUsers()[0], LinkedUsers()[5]}, "GROUPS=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_EQ(bbs.Report(), kExampleHeader);
}

TEST(Report, AFailedRunListsNoGroups) {
  Bbs bbs;
  bbs.WriteFiles(LinkedUsers(), "RESTRICT=-1\r\nGROUPS=YES\r\n");
  testing::SysCallsGuard guard;
  // The last entry's lines cannot be written: a full disk.
  Sys().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    if (std::string_view(static_cast<const char*>(buffer), count).starts_with("Name:  #5 ")) {
      errno = ENOSPC;
      return -1;
    }
    return RealSysCalls().write(fd, buffer, count);
  };
  EXPECT_EQ(bbs.Run(), 1);
  std::string report = bbs.Report();
  EXPECT_NE(report.find("Name:  #4 "), std::string::npos) << report;
  EXPECT_EQ(report.find("Groups"), std::string::npos) << report;
}

TEST(Report, HeaderDatesAndPath) {
  struct Case {
    RunDate date;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{1995, 9, 6, 3}, "Tessivar v1.01 Report for Wed Sept 6, 1995"},
      {{2000, 1, 1, 6}, "Tessivar v1.01 Report for Sat Jan 1, 2000"},
      {{2024, 12, 31, 2}, "Tessivar v1.01 Report for Tue Dec 31, 2024"},
      {{2023, 5, 14, 0}, "Tessivar v1.01 Report for Sun May 14, 2023"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    WriteFile(bbs.data + "/TESSIVAR.TXT", "an old report, to be emptied\r\n");
    bbs.state.date = c.date;
    WriteReportHeader(bbs.state, bbs.resources);
    EXPECT_EQ(bbs.Report(), c.line + "\r\n" + Rule());
  }

  Bbs bbs;
  bbs.SetDataDir("C:\\DATA");
  EXPECT_EQ(ReportPath(bbs.state), "C:\\DATA\\TESSIVAR.TXT");
  bbs.SetDataDir("C:\\DATA\\");
  EXPECT_EQ(ReportPath(bbs.state), "C:\\DATA\\\\TESSIVAR.TXT");
  bbs.SetDataDir("");
  EXPECT_EQ(ReportPath(bbs.state), "\\TESSIVAR.TXT");
}

TEST(Report, EntryLines) {
  struct Case {
    const char* what;
    const char* checks;  // "HR#P", "-" for a comparison switched off
    UserRec examined;
    std::vector<MatchNode> nodes;
    int64_t phone_matches;
    std::vector<std::string> lines;  // the entry without its rule line
  };
  const UserRec owl = MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "secret");
  const MatchNode all{1, true, true, true, true};
  const MatchNode handle_only{3, true, false, false, false};
  const std::vector<Case> cases = {
      {"everything on",
       "HR#P",
       owl,
       {all, handle_only},
       0,
       {"Name:  #2 Night Owl (Ann Lee)", "Phone: 555-010-2233 / 555-0144", "Pass:  ******",
        "Dupe:  {HR#P} #1 Dup One (First Dup)", "Dupe:  {H---} #3   Lead ()"}},
      {"names only: no number, no Phone or Pass line, '-' for what is off",
       "-R--",
       owl,
       {all},
       5,
       {"(Ann Lee)", "Dupe:  {-R--} #1 Dup One (First Dup)"}},
      {"handles only: the Name line ends in a blank",
       "H---",
       owl,
       {all},
       0,
       {"Name:  #2 Night Owl ", "Dupe:  {H---} #1 Dup One (First Dup)"}},
      {"handles and names off: an empty Name line",
       "--#-",
       owl,
       {all},
       0,
       {"", "Phone: 555-010-2233 / 555-0144", "Dupe:  {--#-} #1 Dup One (First Dup)"}},
      {"blank handle and Phone2",
       "HR#-",
       MakeUser("", "Ann Lee", "555-1"),
       {all},
       0,
       {"Name:  #2  (Ann Lee)", "Phone: 555-1 / ", "Dupe:  {HR#-} #1 Dup One (First Dup)"}},
      {"blank Phone2 when the rule holds",
       "--#-",
       MakeUser("", "", "555-1"),
       {all},
       1,
       {"", "Phone: 555-1 /  (Added to RESTRICT.CBV)", "Dupe:  {--#-} #1 Dup One (First Dup)"}},
      {"leading blanks stay",
       "HR#P",
       MakeUser("  Owl", " Ann", " 555-1", "  555-2", " pw"),
       {handle_only},
       0,
       {"Name:  #2   Owl ( Ann)", "Phone:  555-1 /   555-2", "Pass:  ***",
        "Dupe:  {H---} #3   Lead ()"}},
      {"any byte of a field is written as it is",
       "HR--",
       MakeUser(std::string("A\0\x03\xff\x7f\x9b", 6), "\x08\x07"),
       {handle_only},
       0,
       {std::string("Name:  #2 A\0\x03\xff\x7f\x9b (\x08\x07)", 21), "Dupe:  {H---} #3   Lead ()"}},
      {"but line ends, end-of-file marks and ESC as '?': no field forges a line",
       "HR#-",
       MakeUser("Owl\r\nDupe:  {HR#P} #9 X (Y)", "\x1b]2;pwned\x07", "1\r\n555-0100", "\x1a"),
       {handle_only},
       0,
       {"Name:  #2 Owl??Dupe:  {HR#P} #9 X (Y) (?]2;pwned\x07)", "Phone: 1??555-0100 / ?",
        "Dupe:  {H---} #3   Lead ()"}},
      {"a node with nothing switched on matched gets no line and is not read again",
       "-R--",
       owl,
       {MatchNode{999, true, false, true, true}, all},
       0,
       {"(Ann Lee)", "Dupe:  {-R--} #1 Dup One (First Dup)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.WriteUsers({MakeUser("Dup One", "First Dup"), c.examined, MakeUser("  Lead", "")});
    WriteFile(bbs.data + "/TESSIVAR.TXT", "");
    bbs.state.CheckHandles = c.checks[0] == 'H';
    bbs.state.CheckNames = c.checks[1] == 'R';
    bbs.state.CheckPhones = c.checks[2] == '#';
    bbs.state.CheckPasswords = c.checks[3] == 'P';
    bbs.state.CurrentUser = 2;
    bbs.state.examined = c.examined;
    bbs.state.MatchList = c.nodes;
    bbs.state.UserMatchCount = static_cast<int32_t>(c.nodes.size());
    bbs.state.PhoneMatches = c.phone_matches;
    WriteReportEntry(bbs.state, bbs.resources);
    WriteEntryTail(bbs.resources);
    EXPECT_EQ(bbs.Report(), Lines(c.lines) + Rule());
  }
}

int64_t g_report_clock_ns = 1;

TEST(Report, ARestrictedEntrysLastLinesGoWithTheNextWrite) {
  // Written before the restrict list is touched: the Name and Phone lines. The Pass and Dupe
  // lines and the rule wait for the next entry's first write, a tenth of a second at most, and
  // go to the file they were made for when the report is replaced meanwhile.
  testing::SysCallsGuard guard;
  Sys().monotonic_ns = [] { return g_report_clock_ns; };
  const std::string head =
      "Name:  #2 Night Owl (Ann Lee)\r\nPhone: 555-1 /  (Added to RESTRICT.CBV)\r\n";
  const std::string tail = "Pass:  **\r\nDupe:  {HR#P} #1 Dup One (First Dup)\r\n" + Rule();
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "the report replaced between two entries" : "the clock moves on");
    Bbs bbs;
    bbs.WriteUsers(
        {MakeUser("Dup One", "First Dup"), MakeUser("Night Owl", "Ann Lee", "555-1", "", "pw")});
    WriteFile(bbs.data + "/TESSIVAR.TXT", "");
    bbs.state.CurrentUser = 2;
    ReadUser(bbs.state, bbs.resources, 2, bbs.state.examined);
    bbs.state.PhoneMatches = 1;
    auto entry = [&bbs] {
      bbs.state.MatchList = {MatchNode{1, true, true, true, true}};
      bbs.state.UserMatchCount = 1;
      WriteReportEntry(bbs.state, bbs.resources);
    };
    entry();
    EXPECT_EQ(bbs.Report(), head);
    EXPECT_EQ(bbs.RestrictList(), "555-1       \r\n            \r\n");
    if (!replaced) {
      g_report_clock_ns += kEntryTailWaitNs - 1;
      WriteEntryTailWhenDue(bbs.resources);
      EXPECT_EQ(bbs.Report(), head);
      g_report_clock_ns += 1;
      WriteEntryTailWhenDue(bbs.resources);
      EXPECT_EQ(bbs.Report(), head + tail);
      entry();
      CloseReport(bbs.resources);
      EXPECT_EQ(bbs.Report(), head + tail + head + tail);
    } else {
      std::rename((bbs.data + "/TESSIVAR.TXT").c_str(), (bbs.data + "/TESSIVAR.OLD").c_str());
      WriteFile(bbs.data + "/TESSIVAR.TXT", "");
      entry();
      EXPECT_EQ(ReadFile(bbs.data + "/TESSIVAR.OLD"), head + tail);
      EXPECT_EQ(bbs.Report(), head);
      CloseReport(bbs.resources);
      EXPECT_EQ(bbs.Report(), head + tail);
    }
  }
}

TEST(Report, AReportThatCannotBeCreatedEndsTheRunAndLeavesTheListAlone) {
  Bbs bbs;
  bbs.SetDataDir("C:\\NOWHERE");
  EXPECT_THROW(WriteReportHeader(bbs.state, bbs.resources), IoFailure);

  // In a whole run: the user file and the list in the current directory, the data directory
  // missing.
  Bbs run;
  WriteFile(run.bbs + "/SYSPATHS.CFG", testing::SysPathsBytes("C:\\NOWHERE"));
  WriteFile(run.bbs + "/TESSIVAR.CFG", "HANDLES=YES\r\n");
  WriteFile(run.bbs + "/USERFILE.DAT",
            testing::UserFileBytes({MakeUser("A", "A", "555-1"), MakeUser("A", "A", "555-1")}));
  WriteFile(run.bbs + "/RESTRICT.CBV", "555-0000    \r\n\x1a");
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(ReadFile(run.bbs + "/RESTRICT.CBV"), "555-0000    \r\n\x1a");
  EXPECT_NE(ScreenRow(run.resources.console, 12).find("*** Error: "), std::string::npos);
}

TEST(Report, AReportRemovedBetweenEntriesFailsBeforeTheListIsTouched) {
#ifdef _WIN32
  GTEST_SKIP() << "a file removed while the run holds it open stays until it is closed under "
                  "Wine (Windows's delete-pending), so the run appends to it";
#endif
  Bbs bbs;
  bbs.WriteUsers({MakeUser("A", "A", "555-1"), MakeUser("A", "A", "555-1")});
  WriteReportHeader(bbs.state, bbs.resources);
  std::remove((bbs.data + "/TESSIVAR.TXT").c_str());
  bbs.state.CurrentUser = 1;
  ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
  ScanForMatches(bbs.state, bbs.resources);
  ASSERT_TRUE(ShouldRestrict(bbs.state.RestrictThreshold, bbs.state.PhoneMatches));
  EXPECT_THROW(WriteReportEntry(bbs.state, bbs.resources), IoFailure);
  EXPECT_FALSE(testing::FileExists(bbs.data + "/TESSIVAR.TXT")) << "appending creates nothing";
  EXPECT_FALSE(testing::FileExists(bbs.data + "/RESTRICT.CBV"));
}

TEST(Report, ThePhoneLineIsCompleteBeforeTheRestrictListIsTouched) {
  Bbs bbs;
  bbs.WriteUsers({MakeUser("A", "A", "555-1"), MakeUser("B", "B")});
  // A directory where the list would be created: creating it fails.
  WriteFile(bbs.data + "/RESTRICT.CBV/.keep", "");
  WriteReportHeader(bbs.state, bbs.resources);
  bbs.state.CurrentUser = 1;
  bbs.state.examined = MakeUser("A", "A", "555-1");
  bbs.state.PhoneMatches = 1;
  bbs.state.MatchList = {MatchNode{2, true, false, false, false}};
  EXPECT_THROW(WriteReportEntry(bbs.state, bbs.resources), IoFailure);
  EXPECT_EQ(bbs.Report(),
            kExampleHeader + Lines({"Name:  #1 A (A)", "Phone: 555-1 /  (Added to RESTRICT.CBV)"}));
}

TEST(Report, AFailingReReadLeavesTheEntryIncompleteAfterThePhoneLine) {
  Bbs bbs;
  bbs.WriteUsers({MakeUser("A", "A", "555-1"), MakeUser("B", "B")});
  WriteReportHeader(bbs.state, bbs.resources);
  bbs.state.CurrentUser = 1;
  bbs.state.examined = MakeUser("A", "A", "555-1");
  bbs.state.CheckPasswords = false;
  bbs.state.PhoneMatches = 1;
  // A record that lies beyond the end of the user file by now.
  bbs.state.MatchList = {MatchNode{7, true, false, false, false}};
  EXPECT_THROW(WriteReportEntry(bbs.state, bbs.resources), IoFailure);
  EXPECT_EQ(bbs.Report(),
            kExampleHeader + Lines({"Name:  #1 A (A)", "Phone: 555-1 /  (Added to RESTRICT.CBV)"}));
  EXPECT_EQ(bbs.RestrictList(), Lines({"555-1       ", "            "}));
}

// ---- a change watch that sees only the test's own directory ----
//
// The watch of a run in a test covers the directories above the test's own as well (/tmp), where
// other programs' files come and go; taking those events off its queue allocates, so a count of a
// run's allocations would change with them. Through this table the watch sees only the test's
// directory: events about other names above it are taken off the queue, uncounted, and dropped.

/// The test's own directory, the queue its watches are on, and for each watch of a directory
/// above it the name of the directory below it on the way down.
std::string own_directory;
int own_queue = -1;
std::map<int, std::string> watched_above;
/// The test's own events, taken off the queue while the table looked for them.
std::vector<WatchEvent> own_events;

int OwnWatchPath(int fd, const char* path, bool directory) {
  int number = RealSysCalls().watch_path(fd, path, directory);
  own_queue = fd;
#ifdef _WIN32
  constexpr std::string_view kSeparators = "\\/";
  const std::string separator = "\\";
#else
  constexpr std::string_view kSeparators = "/";
  const std::string separator = "/";
#endif
  // The root ("/", "C:\\") ends in its separator; any other directory is named without one.
  std::string above = path;
  if (!above.empty() && kSeparators.find(above.back()) != std::string_view::npos) above.pop_back();
  if (number >= 0 && directory && own_directory.starts_with(above + separator)) {
    std::string below = own_directory.substr(above.size() + 1);
    watched_above[number] = below.substr(0, below.find_first_of(kSeparators));
  }
  return number;
}

bool OwnEvent(const WatchEvent& event) {
  auto above = watched_above.find(event.watch);
  return event.overflow || above == watched_above.end() || event.name.empty() ||
         event.name == above->second;
}

/// Takes the queued events into own_events, the test's own alone; without counting them.
int TakeOwnEvents(int fd) {
  testing::UncountedAllocations uncounted;
  std::vector<WatchEvent> taken;
  if (RealSysCalls().watch_events(fd, taken) != 0) return -1;
  for (WatchEvent& event : taken) {
    if (OwnEvent(event)) own_events.push_back(std::move(event));
  }
  return 0;
}

int OwnPollChanges(int ready_fd) {
  int ready = RealSysCalls().poll_changes(ready_fd);
  if ((ready & kQueueHasEvents) != 0 && own_events.empty() && own_queue >= 0 &&
      TakeOwnEvents(own_queue) == 0 && own_events.empty()) {
    ready &= ~kQueueHasEvents;
  }
  return ready;
}

int OwnWatchEvents(int fd, std::vector<WatchEvent>& events) {
  if (TakeOwnEvents(fd) != 0) return -1;
  events.clear();
  events.swap(own_events);
  return 0;
}

/// Puts the table above in place for a test whose own directory is `directory`.
void WatchOnlyOwnDirectory(const std::string& directory) {
  own_directory = directory;
  own_queue = -1;
  watched_above.clear();
  own_events.clear();
  Sys().watch_path = OwnWatchPath;
  Sys().poll_changes = OwnPollChanges;
  Sys().watch_events = OwnWatchEvents;
}

// An entry's lines are made in a buffer kept from entry to entry, from texts made once for each
// record of the copy: once both have been made, an entry of 40 Dupe lines allocates no more than
// an entry of one (what each allocates is the report's lookup), with TESSIVAR.CSV or without.
TEST(Report, AnEntrysLinesAllocateNothingOfTheirOwn) {
  for (bool csv : {false, true}) {
    SCOPED_TRACE(csv ? "CSV=YES" : "CSV=NO");
    testing::SysCallsGuard guard;
    Bbs bbs;
    WatchOnlyOwnDirectory(bbs.dir.path);
    bbs.state.write_csv = csv;
    // Users 1-41 share a handle, 42 and 43 another; names long enough to need room of their own.
    std::vector<UserRec> users;
    for (int k = 1; k <= 43; ++k) {
      std::string n = std::to_string(k);
      users.push_back(MakeUser(k <= 41 ? "Twin" : "Pair", "A real name of some length " + n,
                               "555-" + n, "", "pw" + n));
    }
    bbs.WriteUsers(users);
    WriteReportHeader(bbs.state, bbs.resources);
    auto entry_allocations = [&bbs](int32_t n) {
      bbs.state.CurrentUser = n;
      ReadUser(bbs.state, bbs.resources, n, bbs.state.examined);
      ScanForMatches(bbs.state, bbs.resources);
      testing::AllocationCounter allocations;
      WriteReportEntry(bbs.state, bbs.resources);
      uint64_t count = allocations.Count();
      bbs.state.MatchList.clear();
      return count;
    };
    // Between them, these entries show every record once.
    for (int32_t n : {1, 2, 42, 43}) entry_allocations(n);
    if (!UserFileCacheOf(bbs.resources).watched)
      GTEST_SKIP() << "no change watch can be armed here";
    size_t report_before = bbs.Report().size();
    uint64_t forty_lines = entry_allocations(3);
    std::string entry = bbs.Report().substr(report_before);
    EXPECT_EQ(forty_lines, entry_allocations(43));
    const std::string first_lines =
        "Name:  #3 Twin (A real name of some length 3)\r\nPhone: 555-3 / \r\nPass:  ***\r\n";
    EXPECT_EQ(entry.substr(0, first_lines.size()), first_lines);
    EXPECT_NE(entry.find("Dupe:  {H---} #41 Twin (A real name of some length 41)\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tessivar
