// The scan reads the user file as it is at the moment: records that the host appends or changes
// while Tessivar runs are seen by the next scan, and by the running one when they are there
// before it reaches them; appended users are examined too.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "hostdata/readers.h"
#include "scan/scan.h"
#include "support/bbs.h"
#include "support/fake_times.h"
#include "support/syscalls_guard.h"
#include "support/user_file_calls.h"
#include "user_file_cache/read_user.h"
#include "user_file_cache/user_file_cache.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;

/// Writes `user` as record `k` (from 1) of the user file, in place or at its end, as the host
/// BBS does while Tessivar runs.
void PutRecord(const std::string& user_file, int32_t k, const UserRec& user) {
  std::fstream file(user_file, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(k - 1) * static_cast<std::streamoff>(kUserRecSize));
  file.write(reinterpret_cast<const char*>(&user), sizeof user);
  ASSERT_TRUE(file.good());
}

/// The report's entries as "user:dupe,dupe;user:dupe", from its Name and Dupe lines.
std::string ReportedDupes(const std::string& report) {
  std::string entries;
  size_t at = 0;
  while ((at = report.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (report.compare(at, 8, "Name:  #") == 0) {
      size_t end = report.find(' ', at + 8);
      entries += (entries.empty() ? "" : ";") + report.substr(at + 8, end - at - 8) + ":";
    } else if (report.compare(at, 7, "Dupe:  ") == 0) {
      size_t number = report.find('#', at) + 1;
      if (entries.back() != ':') entries += ",";
      entries += report.substr(number, report.find(' ', number) - number);
    }
  }
  return entries;
}

TEST(ScanGrowth, RecordsAppendedOrChangedDuringTheRunAreScannedAndExamined) {
  Bbs bbs;
  bbs.WriteFiles({MakeUser("Alpha", "A One", "111", "", "a"),
                  MakeUser("Beta", "B Two", "222", "", "b"),
                  MakeUser("Gamma", "C Three", "333", "", "c")});
  const std::string user_file = bbs.UserFile();
  // Without a frame rate the terminal gets a flush after every writer call, so the watch sees the
  // run as it goes. When user 2's block is on the screen, before user 2 is scanned, the host makes
  // user 3 a second account of user 2 and adds a second account of user 1 and a new user.
  bool changed = false;
  auto watch = [&](const Console&) {
    if (changed || bbs.state.CurrentUser != 2) return;
    changed = true;
    PutRecord(user_file, 3, MakeUser("BETA", "C Three", "333", "", "c"));
    PutRecord(user_file, 4, MakeUser("alpha", "D Four", "444", "", "d"));
    PutRecord(user_file, 5, MakeUser("Epsilon", "E Five", "555", "", "e"));
  };

  EXPECT_EQ(bbs.Run(ConsoleMode::kTerminal, watch), 0);
  ASSERT_TRUE(changed);
  EXPECT_EQ(bbs.state.UserCount, 5);
  // User 1 was scanned before the change and found nothing; user 2's scan sees the changed
  // record 3; the appended users 4 and 5 are examined, and 4 matches user 1.
  EXPECT_EQ(ReportedDupes(bbs.Report()), "2:3;3:2;4:1");
}

TEST(ScanGrowth, TheRunningScanSeesRecordsAppendedAndChangedAheadOfIt) {
  Bbs bbs;
  const std::string user_file = bbs.UserFile();
  // Far more records than one read takes, so that the scan is under way when the host writes.
  constexpr int32_t kRecords = 3000;
  std::vector<UserRec> users;
  for (int32_t k = 1; k <= kRecords; ++k) {
    users.push_back(MakeUser("User " + std::to_string(k), "Person " + std::to_string(k), "", "",
                             std::to_string(k)));
  }
  users[0] = MakeUser("Twin", "Person 1", "", "", "1");
  users[1] = MakeUser("twin", "Person 2", "", "", "2");
  bbs.WriteUsers(users);

  RunState& state = bbs.state;
  RunResources& resources = bbs.resources;
  bbs.Prepare(ConsoleMode::kTerminal);
  // When the pass reads its second block, the host changes record 2999 into a twin and appends
  // one more.
  static std::string g_user_file;
  static bool g_written;
  g_user_file = user_file;
  g_written = false;
  testing::SysCallsGuard guard;
  Sys().pread = [](int fd, void* buffer, size_t count, int64_t offset) {
    if (offset > 0 && !g_written) {
      g_written = true;
      PutRecord(g_user_file, kRecords - 1, MakeUser("TWIN", "Person 2999", "", "", "2999"));
      PutRecord(g_user_file, kRecords + 1, MakeUser("Twin", "Person 3001", "", "", "3001"));
    }
    return RealSysCalls().pread(fd, buffer, count, offset);
  };
  // The file's times are in the future of a clock stopped at 1970, so they prove nothing, and
  // there is no change watch: the pass reads the file as it is while it runs, block by block.
  Sys().realtime_ns = testing::StoppedClock;
  testing::NoChangeWatch();
  state.CurrentUser = 1;
  ReadUser(state, resources, 1, state.examined);
  testing::UserFileCallCounts pass;
  {
    testing::UserFileCalls calls;
    ScanForMatches(state, resources);
    pass = testing::user_file_calls;
  }

  ASSERT_TRUE(g_written);
  std::string numbers;
  for (const MatchNode& node : state.MatchList) numbers += LongToStr(node.Number) + " ";
  EXPECT_EQ(numbers, "2 2999 3001 ");
  EXPECT_EQ(pass.furthest, int64_t{kRecords + 1} * int64_t{kUserRecSize})
      << "the pass read to the end of the file, record 3001";
}

}  // namespace
}  // namespace tessivar
