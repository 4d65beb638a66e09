// The keys for a sysop's nightly runs, run after run on one BBS: known pairs and numbers
// (KNOWN=YES, TESSIVAR.OK, tessivar --known), a restrict list that stays one line per number
// (REPEATS=NO, two nodes appending at once), restricting only on a phone of one's own
// (OWNPHONE=YES), the log of every ending (LOG=YES) and the summary (SUMMARY=YES).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/run.h"
#include "output/target_files.h"
#include "platform/os/syscalls.h"
#include "platform/process/signals.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/process.h"
#include "support/syscalls_guard.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::ReadFile;
using testing::WriteFile;

testing::ProcessResult RunWith(const Bbs& bbs, const std::vector<std::string>& arguments = {}) {
  return testing::RunProgramWithStdout(bbs.bbs, bbs.Env(), testing::StdoutKind::kPipe, {},
                                       arguments);
}

/// The lines of `text` (ended by CR LF, or LF), without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', begin)) {
    std::string line = text.substr(begin, lf - begin);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
    begin = lf + 1;
  }
  return lines;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

/// The entry of user `n` in the report; "" when it has none.
std::string EntryOf(const std::string& report, int n) {
  size_t at = report.find("Name:  #" + std::to_string(n) + " ");
  if (at == std::string::npos) return "";
  return report.substr(at, report.find("\xC4\xC4\xC4", at) - at);
}

// ---- KNOWN=YES ----

TEST(Known, ARunBeforeAndAfterTessivarKnown) {
  // 1 and 2 share a handle, 3 and 4 a phone; 5 and 6 a real name and a password.
  std::vector<UserRec> users = testing::TwoDuplicatePairs();
  users.push_back(MakeUser("Kite", "Ed Fay", "555-0505", "", "same"));
  users.push_back(MakeUser("Hawk", "Ed Fay", "555-0606", "", "same"));
  Bbs bbs;
  bbs.WriteFiles(users, "KNOWN=YES\r\nCSV=YES\r\nGROUPS=YES\r\n");
  testing::ProcessResult before = RunWith(bbs);
  ASSERT_EQ(before.exit_code, 0) << before.err;
  EXPECT_EQ(before.err, "") << "no TESSIVAR.OK is no error";
  const std::string report_before = bbs.Report();
  ASSERT_NE(EntryOf(report_before, 3), "");
  ASSERT_NE(EntryOf(report_before, 3).find("(Added to RESTRICT.CBV)"), std::string::npos);
  const std::string list_before = bbs.RestrictList();

  // The sysop judges 3 and 4 a household, and 1 and 2 the same person twice, on one line.
  testing::ProcessResult known = RunWith(bbs, {"--known", "3", "#4"});
  EXPECT_EQ(known.exit_code, 0) << known.err;
  const std::string line = ReadFile(bbs.bbs + "/TESSIVAR.OK");
  EXPECT_TRUE(std::regex_match(line, std::regex("#3 #4 @[0-9a-f]{8}\r\n"))) << line;
  EXPECT_EQ(known.out, "added \"" + line.substr(0, line.size() - 2) +
                           "\" to C:\\BBS\\TESSIVAR.OK (" +
                           testing::NativePath(bbs.bbs + "/TESSIVAR.OK") + ")\n");
  EXPECT_EQ(RunWith(bbs, {"--known", "1", "2"}).exit_code, 0);
  EXPECT_EQ(Lines(ReadFile(bbs.bbs + "/TESSIVAR.OK")).size(), 2u) << "appended, never emptied";

  std::remove((bbs.data + "/RESTRICT.CBV").c_str());
  testing::ProcessResult after = RunWith(bbs);
  ASSERT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err, "");
  const std::string report = bbs.Report();
  // No entry for the known pairs, their phone match counts for nobody (so 5 and 6, matched on
  // a real name and a password after it, are not restricted), and they are in no CSV row and no
  // group.
  for (int n : {1, 2, 3, 4}) EXPECT_EQ(EntryOf(report, n), "") << n;
  EXPECT_NE(EntryOf(report, 5), "");
  EXPECT_EQ(report.find("RESTRICT.CBV"), std::string::npos) << report;
  EXPECT_EQ(bbs.RestrictList(), "");
  const std::string csv = ReadFile(bbs.data + "/TESSIVAR.CSV");
  EXPECT_EQ(Lines(csv).size(), 3u) << csv;  // the heading and the rows of 5 and 6
  EXPECT_NE(report.find("Group 1: 2 accounts: #5, #6\r\n"), std::string::npos) << report;
  EXPECT_EQ(Count(report, "Group "), 1u);
  // The screen still counts what the scan saw.
  EXPECT_NE(after.out.find("Duplicates Found: 1"), std::string::npos);

  // User 4 is given to someone else: the fingerprinted pair is reported again, and a run says
  // so; the line without one would hold on.
  users[3] = MakeUser("Robin", "Gus Hay", "555-0101", "", "z4");
  bbs.WriteUsers(users);
  testing::ProcessResult changed = RunWith(bbs);
  EXPECT_EQ(changed.exit_code, 0);
  EXPECT_NE(EntryOf(bbs.Report(), 3), "");
  EXPECT_EQ(EntryOf(bbs.Report(), 1), "");
  EXPECT_NE(changed.err.find("TESSIVAR.OK"), std::string::npos);
  EXPECT_NE(changed.err.find("#3 and #4 no longer give the fingerprint"), std::string::npos)
      << changed.err;
  EXPECT_EQ(Count(changed.err, "\n"), 1u) << changed.err;
  EXPECT_NE(list_before, "");
}

TEST(Known, ANumberWithNoRecordIsRefusedAndNothingIsWritten) {
  Bbs bbs;
  bbs.WriteFiles(testing::TwoDuplicatePairs());
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{"--known", "3", "5"}, "holds no record #5 (it has 4)"},
      {{"--known", "3"}, "--known takes two record numbers or more"},
      {{"--known", "3", "3"}, "#3 is given twice"},
      {{"--known", "3", "x"}, "'x' is no record number"},
      {{"--known", "1", "2", "--dry-run"}, "'--dry-run' is no record number"},
      {{"--dry-run", "--known", "1", "2"}, "--known goes with no other option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    testing::ProcessResult run = RunWith(bbs, c.arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(testing::FileExists(bbs.bbs + "/TESSIVAR.OK"));
    EXPECT_FALSE(testing::FileExists(bbs.data + "/TESSIVAR.TXT"));
  }
  // TESSIVAR.OK is a target: never a file a run reads, never made through a link.
  std::filesystem::create_hard_link(bbs.bbs + "/TESSIVAR.CFG", bbs.bbs + "/TESSIVAR.OK");
  const std::string options = ReadFile(bbs.bbs + "/TESSIVAR.CFG");
  EXPECT_EQ(RunWith(bbs, {"--known", "1", "2"}).exit_code, 1);
  EXPECT_EQ(ReadFile(bbs.bbs + "/TESSIVAR.CFG"), options);
  std::filesystem::remove(bbs.bbs + "/TESSIVAR.OK");
#ifndef _WIN32
  std::filesystem::create_symlink(bbs.dir / "elsewhere", bbs.bbs + "/TESSIVAR.OK");
  EXPECT_EQ(RunWith(bbs, {"--known", "1", "2"}).exit_code, 1);
  EXPECT_FALSE(testing::FileExists(bbs.dir / "elsewhere"));
#endif
}

TEST(Known, APhoneNumberMatchesNothingAndIsNeverAdded) {
  // 1 and 2 share the library's phone (written two ways) and a real name, 3 and 4 a phone.
  Bbs bbs;
  bbs.WriteFiles({MakeUser("Ann", "Same Name", "555-010-2233", "555-0111", "a"),
                  MakeUser("Bob", "same name", "(555)0102233", "", "b"),
                  MakeUser("Cy", "Cy Dee", "555-0101", "", "c"),
                  MakeUser("Di", "Di Eve", "010-2233", "555-0101", "d")},
                 "KNOWN=YES\r\nRESTRICT=0\r\n");
  WriteFile(bbs.bbs + "/TESSIVAR.OK", "PHONE 555-010-2233  ; the library\r\n");
  ASSERT_EQ(RunWith(bbs).exit_code, 0);
  const std::string report = bbs.Report();
  EXPECT_NE(EntryOf(report, 1).find("Dupe:  {-R--} #2 "), std::string::npos) << report;
  EXPECT_NE(EntryOf(report, 4).find("Dupe:  {--#-} #3 "), std::string::npos) << "the other number";
  // Every reported user is restricted (RESTRICT=0): the library's number in none of its forms
  // goes to the list, the user's other number does, and a user left with none adds nothing.
  EXPECT_EQ(bbs.RestrictList(),
            "555-0111    \r\n            \r\n555-0101    \r\n            \r\n555-0101    \r\n");
  EXPECT_NE(EntryOf(report, 2).find("Phone: (555)0102233 /  (Added to RESTRICT.CBV)"),
            std::string::npos);
}

// ---- REPEATS=NO ----

std::vector<UserRec> HouseholdsAndBlanks() {
  return {
      MakeUser("Owl", "Ann Lee", "555-0100", "", "p1"),
      MakeUser("owl", "Bob Ray", "555-0200", "555-0100", "p2"),
      MakeUser("Cat", "Cy Dee", "555-0300", "555-0300", "p3"),
      MakeUser("cat", "Di Eve", "", "", "p4"),
      MakeUser("Elk", "Ed Fay", "555-0300  ", "555-0500", "p5"),
  };
}

TEST(Repeats, SevenRunsLeaveEachNumberOnceAndNoBlankLine) {
  Bbs bbs;
  bbs.WriteFiles(HouseholdsAndBlanks(), "REPEATS=NO\r\nRESTRICT=0\r\n");
  // Last week's list: one of the numbers with trailing spaces, and no line end at its end.
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0500    \r\n111-1111");
  std::string first_night;
  for (int night = 1; night <= 7; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    ASSERT_EQ(RunWith(bbs).exit_code, 0);
    const std::string report = bbs.Report();
    EXPECT_EQ(bbs.RestrictList(),
              "555-0500    \r\n111-1111\r\n555-0100    \r\n555-0200    \r\n555-0300    \r\n");
    if (night == 1) {
      first_night = report;
      EXPECT_NE(EntryOf(report, 1).find(" (Added to RESTRICT.CBV)\r\n"), std::string::npos);
      EXPECT_NE(EntryOf(report, 2).find(" (Added to RESTRICT.CBV)\r\n"), std::string::npos)
          << "one of the two is new";
      EXPECT_NE(EntryOf(report, 5).find(" (Already in RESTRICT.CBV)\r\n"), std::string::npos)
          << "#3 added it in this run";
    } else {
      EXPECT_EQ(Count(report, " (Already in RESTRICT.CBV)\r\n"), 4u) << report;
    }
    EXPECT_NE(EntryOf(report, 4).find("Phone:  /  (No number to add)\r\n"), std::string::npos);
  }
  // A dry run on last week's list says what the first night did, "Would be added" for "Added".
  const std::string last_week = "555-0500    \r\n111-1111";
  WriteFile(bbs.data + "/RESTRICT.CBV", last_week);
  ASSERT_EQ(RunWith(bbs, {"--dry-run"}).exit_code, 0);
  EXPECT_EQ(bbs.RestrictList(), last_week);
  EXPECT_EQ(bbs.Report(), Replaced(first_night, " (Added to", " (Would be added to"));
}

TEST(Repeats, ThePhoneLineIsInTheReportBeforeTheListChanges) {
  // The list's append of user 2's new number meets a full disk: the report already ends with
  // user 2's whole Phone line, and the list is as it was.
  Bbs bbs;
  bbs.WriteFiles(HouseholdsAndBlanks(), "REPEATS=NO\r\nRESTRICT=0\r\n");
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-0100    \r\n");
  testing::SysCallsGuard guard;
  Sys().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    if (std::string_view(static_cast<const char*>(buffer), count).starts_with("555-0200")) {
      errno = ENOSPC;
      return -1;
    }
    return RealSysCalls().write(fd, buffer, count);
  };
  EXPECT_EQ(bbs.Run(), 1);
  EXPECT_EQ(bbs.RestrictList(), "555-0100    \r\n");
  EXPECT_TRUE(
      bbs.Report().ends_with("Name:  #2 owl (Bob Ray)\r\n"
                             "Phone: 555-0200 / 555-0100 (Added to RESTRICT.CBV)\r\n"))
      << bbs.Report();
  EXPECT_NE(EntryOf(bbs.Report(), 1).find(" (Already in RESTRICT.CBV)\r\n"), std::string::npos);
}

#ifndef _WIN32
TEST(Repeats, TwoNodesAppendingAtOnceNeverAddANumberTwice) {
  // Two nodes' data directories share one list through links; each node's user file holds the
  // same 200 users in pairs of one phone, every one of them restricted. Both runs read the empty
  // list at their start: only the re-read under each append's lock keeps the other's numbers
  // out.
  std::vector<UserRec> users;
  for (int i = 0; i < 200; ++i) {
    char phone[16];
    std::snprintf(phone, sizeof phone, "555-%04d", i / 2);
    users.push_back(MakeUser("U" + std::to_string(i), "N" + std::to_string(i), phone, "",
                             "p" + std::to_string(i)));
  }
  Bbs a;
  Bbs b;
  a.WriteFiles(users, "REPEATS=NO\r\nRESTRICT=0\r\n");
  b.WriteFiles(users, "REPEATS=NO\r\nRESTRICT=0\r\n");
  const std::string shared = a.dir / "shared.cbv";
  for (int round = 0; round < 5; ++round) {
    WriteFile(shared, "");
    for (const Bbs* node : {&a, &b}) {
      std::filesystem::remove(node->data + "/RESTRICT.CBV");
      std::filesystem::create_symlink(shared, node->data + "/RESTRICT.CBV");
    }
    int exit_a = -1;
    std::thread other([&] { exit_a = RunWith(a).exit_code; });
    int exit_b = RunWith(b).exit_code;
    other.join();
    ASSERT_EQ(exit_a, 0);
    ASSERT_EQ(exit_b, 0);
    std::vector<std::string> lines = Lines(ReadFile(shared));
    std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), 100u) << "round " << round;
    EXPECT_EQ(distinct.size(), lines.size()) << "round " << round;
  }
}
#endif

// ---- OWNPHONE=YES ----

TEST(OwnPhone, OnlyAnEntryWithAnExactPhoneMatchOfItsOwnIsRestricted) {
  std::vector<UserRec> users = testing::TwoDuplicatePairs();
  users.push_back(MakeUser("Kite", "Ed Fay", "555-0505", "", "same"));
  users.push_back(MakeUser("Hawk", "Flo Gee", "555-0606", "", "same"));
  Bbs bbs;
  bbs.WriteFiles(users);
  ASSERT_EQ(RunWith(bbs).exit_code, 0);
  EXPECT_EQ(Count(bbs.Report(), "(Added to RESTRICT.CBV)"), 4u) << "the run's total restricts 5, 6";
  std::filesystem::remove(bbs.data + "/RESTRICT.CBV");
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", "OWNPHONE=YES\r\n");
  ASSERT_EQ(RunWith(bbs).exit_code, 0);
  const std::string report = bbs.Report();
  EXPECT_NE(EntryOf(report, 3).find("(Added to RESTRICT.CBV)"), std::string::npos);
  EXPECT_NE(EntryOf(report, 4).find("(Added to RESTRICT.CBV)"), std::string::npos);
  EXPECT_EQ(Count(report, "(Added to RESTRICT.CBV)"), 2u) << report;
  EXPECT_EQ(bbs.RestrictList(), "555-0101    \r\n            \r\n555-0101    \r\n            \r\n");
}

TEST(OwnPhone, APhoneMatchWithAClosedAccountIsNoneOfItsOwn) {
  // 1 shares a handle with 3 and a phone with 2, whose account is closed (INACTIVE=YES reports it).
  Bbs bbs;
  bbs.WriteFiles(
      {MakeUser("Owl", "Ann", "555-0101", "", "a"), MakeUser("Kite", "Bob", "555-0101", "", "b", 0),
       MakeUser("owl", "Cy", "555-0303", "", "c")},
      "INACTIVE=YES\r\nRESTRICT=0\r\n");
  ASSERT_EQ(RunWith(bbs).exit_code, 0);
  ASSERT_NE(EntryOf(bbs.Report(), 1).find(" #2 Kite (Bob)"), std::string::npos) << bbs.Report();
  EXPECT_NE(EntryOf(bbs.Report(), 1).find("(Added to RESTRICT.CBV)"), std::string::npos);
  std::filesystem::remove(bbs.data + "/RESTRICT.CBV");
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", "INACTIVE=YES\r\nRESTRICT=0\r\nOWNPHONE=YES\r\n");
  ASSERT_EQ(RunWith(bbs).exit_code, 0);
  EXPECT_EQ(bbs.Report().find("(Added to RESTRICT.CBV)"), std::string::npos) << bbs.Report();
  EXPECT_EQ(bbs.RestrictList(), "");
}

// ---- LOG=YES ----

/// The log's lines with each line's time as "T", after checking that every line is whole and
/// begins with a time.
std::vector<std::string> LogLines(const Bbs& bbs) {
  std::string log = ReadFile(bbs.data + "/TESSIVAR.LOG");
  EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << log;
  std::vector<std::string> lines;
  for (const std::string& line : Lines(log)) {
    EXPECT_TRUE(std::regex_search(line, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")))
        << line;
    lines.push_back(line.size() > 19 ? "T" + line.substr(19) : line);
  }
  return lines;
}

const std::string kStart =
    "T start  tessivar 1.01  HANDLES=YES NAMES=YES PHONE=YES PASSWORDS=YES RESTRICT=1 LOG=YES";

TEST(Log, ACompletedRunAndADryRun) {
  Bbs bbs;
  bbs.WriteFiles(testing::TwoDuplicatePairs(), "LOG=YES\r\n");
  ASSERT_EQ(RunWith(bbs).exit_code, 0);
  std::vector<std::string> first = {
      kStart,
      "T added  #3 Lark       555-0101 / (blank)",
      "T added  #4 Wren       555-0101 / (blank)",
      "T end    completed  4 users, 4 entries, 2 restricted, 4 numbers added",
  };
  EXPECT_EQ(LogLines(bbs), first);
  // A line cut by a kill -9 is ended before the next run's lines; a dry run says so.
  WriteFile(bbs.data + "/TESSIVAR.LOG",
            ReadFile(bbs.data + "/TESSIVAR.LOG") + "2027-01-04 03:00:01 add");
  ASSERT_EQ(RunWith(bbs, {"--dry-run"}).exit_code, 0);
  std::vector<std::string> lines = LogLines(bbs);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[4], "T add");
  EXPECT_EQ(lines[5], "T dry-run" + kStart.substr(1));
  EXPECT_EQ(lines[6], "T dry-run would add #3 Lark       555-0101 / (blank)");
  EXPECT_EQ(lines[8],
            "T dry-run end    completed  4 users, 4 entries, 2 to restrict, 4 numbers to add");
}

TEST(Log, EveryEndingOnceTheOptionsAreRead) {
  const struct {
    const char* name;
    std::string options;  ///< TESSIVAR.CFG
    std::function<void(Bbs&)> set_up;
    int exit_code;
    std::vector<std::string> log;  ///< the end line's start, after the start line; none: no log
  } cases[] = {
      {"no user file",
       "LOG=YES\r\n",
       [](Bbs& bbs) { std::filesystem::remove(bbs.UserFile()); },
       3,
       {"T end    failed: USERFILE.DAT missing"}},
      {"an empty user file",
       "LOG=YES\r\n",
       [](Bbs& bbs) { bbs.WriteUserBytes(""); },
       3,
       {"T end    failed: User Number Invalid"}},
      {"nothing to do",
       "LOG=YES\r\nHANDLES=NO\r\nNAMES=NO\r\nPHONE=NO\r\nPASSWORDS=NO\r\n",
       {},
       3,
       {"T end    failed: Nothing to do!"}},
      {"a bad RESTRICT= after LOG=YES",
       "LOG=YES\r\nRESTRICT=1X\r\n",
       {},
       3,
       {"T end    failed: Numeric Format Incorrect at position 2 of RESTRICT=1X"}},
      {"a report that cannot be made",
       "LOG=YES\r\n",
       [](Bbs& bbs) { std::filesystem::create_directory(bbs.data + "/TESSIVAR.TXT"); },
       1,
       {"T end    failed: cannot create C:\\BBS\\DATA\\TESSIVAR.TXT"}},
      {"a bad RESTRICT= before LOG=YES", "RESTRICT=1X\r\nLOG=YES\r\n", {}, 3, {}},
      {"no SYSPATHS.CFG",
       "LOG=YES\r\n",
       [](Bbs& bbs) { std::filesystem::remove(bbs.bbs + "/SYSPATHS.CFG"); },
       3,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.WriteFiles(testing::TwoDuplicatePairs(), c.options);
    if (c.set_up) c.set_up(bbs);
    EXPECT_EQ(bbs.Run(), c.exit_code);
    std::vector<std::string> lines = LogLines(bbs);
    if (c.log.empty()) {
      EXPECT_FALSE(testing::FileExists(bbs.data + "/TESSIVAR.LOG"));
      continue;
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("T start  tessivar 1.01  HANDLES=")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(c.log[0])) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("  0 users, 0 entries, 0 restricted, 0 numbers added"))
        << lines[1];
  }
}

#ifndef _WIN32
/// The handlers as the program installs them, for an in-process run; put back when it goes.
struct CaughtSignals {
  CaughtSignals() { CatchSignals(); }
  ~CaughtSignals() { ReleaseSignals(); }
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;
};

TEST(Log, InterruptedByEachSignalAndFailedInTheMiddle) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, 0}) {
    SCOPED_TRACE(signal == 0 ? "a failed write" : SignalName(signal));
    Bbs bbs;
    bbs.WriteFiles(testing::TwoDuplicatePairs(), "LOG=YES\r\n");
    CaughtSignals caught;
    testing::SysCallsGuard guard;
    static int to_raise;
    to_raise = signal;
    Sys().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
      // A signal ends the run before the next user; the failed write of the last entry at once.
      if (to_raise != 0 && testing::HoldsLineStarting(buffer, count, "Name:  #3 ")) raise(to_raise);
      if (to_raise == 0 && testing::HoldsLineStarting(buffer, count, "Name:  #4 ")) {
        errno = EIO;
        return -1;
      }
      return RealSysCalls().write(fd, buffer, count);
    };
    EXPECT_EQ(bbs.Run(), signal == 0 ? 1 : 128 + signal);
    std::vector<std::string> lines = LogLines(bbs);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kStart);
    EXPECT_EQ(lines[1], "T added  #3 Lark       555-0101 / (blank)");
    if (signal != 0) {
      EXPECT_EQ(lines[2], "T end    interrupted by " + SignalName(signal) +
                              "  3 users, 3 entries, 1 restricted, 2 numbers added");
    } else {
      EXPECT_TRUE(lines[2].starts_with("T end    failed: cannot write C:\\BBS\\DATA\\TESSIVAR.TXT"))
          << lines[2];
    }
  }
}

#endif

TEST(Log, ASecondRunRefusedByTheRunLockWritesNothing) {
  Bbs bbs;
  bbs.WriteFiles(testing::TwoDuplicatePairs(), "LOG=YES\r\n");
  bbs.Prepare();
  RunTargets targets;
  RunLock lock;
  OpenFile report =
      OpenTarget(bbs.resources.fs, "C:\\BBS\\DATA\\TESSIVAR.TXT",
                 TargetOpening{"", TargetOpen::kCreate, TargetLock::kRun, &lock}, {}, targets);
  testing::ProcessResult other = RunWith(bbs);
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.err.find("another Tessivar run is using"), std::string::npos) << other.err;
  EXPECT_FALSE(testing::FileExists(bbs.data + "/TESSIVAR.LOG"));
}

// ---- SUMMARY=YES ----

TEST(Summary, ItsCountsAreThoseOfTheReportsOwnLines) {
#ifdef _WIN32
  GTEST_SKIP() << "mkbbs is run through a POSIX shell; the counting is the same on Windows";
#endif
  // A sample BBS of 300 users with duplicates of every kind, look-alike ones among them.
  Bbs bbs;
  std::filesystem::remove_all(bbs.bbs);
  ASSERT_EQ(std::system((testing::MkbbsBinary() + " --out '" + bbs.bbs +
                         "' --users 300 --seed 7 --data-dir 'C:\\BBS\\DATA\\' >/dev/null")
                            .c_str()),
            0);
  WriteFile(bbs.bbs + "/TESSIVAR.CFG",
            "SUMMARY=YES\r\nALIKE=YES\r\nGROUPS=YES\r\nREPEATS=NO\r\nKNOWN=YES\r\nRESTRICT=2\r\n");
  WriteFile(bbs.bbs + "/TESSIVAR.OK", "#1 #2\r\n");
  ASSERT_EQ(RunWith(bbs).exit_code, 0);
  const std::string report = bbs.Report();
  size_t at = report.find("\r\nSummary: ");
  ASSERT_NE(at, std::string::npos);
  const std::string body = report.substr(0, at + 2);
  const std::string summary = report.substr(at + 2);

  // The report's own lines, counted.
  std::map<char, int> marks;
  int dupe_lines = 0;
  int entries = 0;
  int restricted = 0;
  int numbers = 0;  ///< the distinct numbers of the restricted users' entries, each entry's own
  for (const std::string& line : Lines(body)) {
    if (line.starts_with("Name:  #")) ++entries;
    size_t ending = line.rfind(" (");
    if (line.starts_with("Phone: ") && ending != std::string::npos &&
        (line.ends_with(" (Added to RESTRICT.CBV)") ||
         line.ends_with(" (Already in RESTRICT.CBV)") || line.ends_with(" (No number to add)"))) {
      ++restricted;
      std::string phones = line.substr(7, ending - 7);
      std::string first = phones.substr(0, phones.find(" / "));
      std::string second = phones.substr(phones.find(" / ") + 3);
      numbers += (first.empty() ? 0 : 1) + (second.empty() || second == first ? 0 : 1);
    }
    if (!line.starts_with("Dupe:  {")) continue;
    ++dupe_lines;
    for (char mark : line.substr(8, 4)) ++marks[mark];
  }
  ASSERT_GT(dupe_lines, 20);
  std::vector<std::string> lines = Lines(summary);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Summary: 300 users examined, " + std::to_string(entries) + " entries, " +
                          std::to_string(dupe_lines) + " Dupe lines");
  std::string expected_marks = "  marks:";
  for (char mark : {'H', 'R', '#', 'P', 'h', 'r', '~'}) {
    expected_marks +=
        std::string(mark == 'H' ? " " : ", ") + mark + " " + std::to_string(marks[mark]);
  }
  EXPECT_EQ(lines[1], expected_marks);
  const int added = static_cast<int>(Lines(bbs.RestrictList()).size());
  EXPECT_EQ(lines[2], "  restricted: " + std::to_string(restricted) + " users, " +
                          std::to_string(added) + " numbers added, " +
                          std::to_string(numbers - added) + " already there");
  EXPECT_TRUE(lines[3].starts_with("  known pairs left out: ")) << lines[3];
  EXPECT_EQ(lines[4],
            "  options: HANDLES=YES NAMES=YES PHONE=YES PASSWORDS=YES RESTRICT=2 ALIKE=YES");
  EXPECT_EQ(lines[5], "    GROUPS=YES KNOWN=YES REPEATS=NO SUMMARY=YES");
  EXPECT_TRUE(std::regex_match(
      lines[6], std::regex("  started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, ended "
                           "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
      << lines[6];
  EXPECT_EQ(lines.back(), std::string(80, '\xC4'));
  for (const std::string& line : lines) EXPECT_LT(line.size(), 80u + (line[0] == '\xC4'));
}

}  // namespace
}  // namespace tessivar
