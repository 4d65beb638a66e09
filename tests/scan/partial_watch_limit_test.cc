// A watch limit that lets some of the change watch's watches be set and not others: each failed
// arming closes a queue that holds marks, which waits for the kernel, so the run must not try at
// every use. In a user namespace of the test's own, whose inotify watch limit the test sets
// (/proc/sys/user/max_inotify_watches), through the real kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/syscalls_guard.h"
#include "user_file_cache/read_user.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;

#if defined(__linux__) && TESSIVAR_HAVE_INOTIFY
int armings = 0;
int watches_set = 0;
int watches_refused = 0;

/// Writes `text` to the file `path`; false when it cannot.
bool WriteProcFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

/// In the child: a user namespace of its own, mapping the test's user to its root, with a watch
/// limit of `limit`. "" when done, else why it cannot be.
std::string OwnNamespaceWithWatchLimit(int limit) {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER) != 0) {
    return std::string("no user namespace of the test's own: ") + std::strerror(errno);
  }
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return std::string("cannot map the test's user in its namespace: ") + std::strerror(errno);
  }
  if (!WriteProcFile("/proc/sys/user/max_inotify_watches", std::to_string(limit))) {
    return std::string("cannot set the namespace's watch limit: ") + std::strerror(errno);
  }
  return "";
}
#endif

TEST(PartialWatchLimit, FailedArmingsBackOffSoThatALimitCostsNoMoreThanNoWatch) {
#if !defined(__linux__) || !TESSIVAR_HAVE_INOTIFY
  GTEST_SKIP() << "needs Linux's inotify (this build has it only on Linux with TESSIVAR_INOTIFY): "
                  "a user namespace and its inotify watch limit";
#else
  constexpr int32_t kUsers = 200;
  Bbs bbs;
  std::vector<UserRec> users;
  for (int32_t k = 1; k <= kUsers; ++k) {
    users.push_back(MakeUser("User " + std::to_string(k), "Person " + std::to_string(k),
                             std::to_string(1000 + k), "", std::to_string(k)));
  }
  bbs.WriteUsers(users);
  // An hour old: the copy stands by its status from the first pass on.
  testing::SetFileTimes(bbs.UserFile(),
                        RealSysCalls().realtime_ns() - int64_t{3600} * 1'000'000'000);

  int result[2];
  ASSERT_EQ(pipe(result), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(result[0]);
    // The watch needs a watch for the user file and one for each directory from the root down
    // to the data directory: three can be set, the rest cannot.
    std::string report = OwnNamespaceWithWatchLimit(3);
    if (report.empty()) {
      Sys().watch_queue = [] {
        ++armings;
        return RealSysCalls().watch_queue();
      };
      Sys().watch_path = [](int fd, const char* path, bool directory) {
        int number = RealSysCalls().watch_path(fd, path, directory);
        ++(number >= 0 ? watches_set : watches_refused);
        return number;
      };
      RunState& state = bbs.state;
      for (int32_t n = 1; n <= kUsers; ++n) {
        state.CurrentUser = n;
        ReadUser(state, bbs.resources, n, state.examined);
        ScanForMatches(state, bbs.resources);
      }
      report = "armings " + std::to_string(armings) + " set " + std::to_string(watches_set) +
               " refused " + std::to_string(watches_refused) + " watched " +
               std::to_string(UserFileCacheOf(bbs.resources).watched ? 1 : 0);
    }
    ssize_t ignored = write(result[1], report.data(), report.size());
    static_cast<void>(ignored);
    _exit(0);
  }
  close(result[1]);
  std::string report;
  char buffer[256];
  for (ssize_t got; (got = read(result[0], buffer, sizeof buffer)) > 0;) report.append(buffer, got);
  close(result[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  int tried = 0, set = 0, refused = 0, watched = 0;
  if (std::sscanf(report.c_str(), "armings %d set %d refused %d watched %d", &tried, &set, &refused,
                  &watched) != 4) {
    GTEST_SKIP() << report;
  }
  ASSERT_GT(set, 0) << "some watches could be set: " << report;
  ASSERT_GT(refused, 0) << "and some not: " << report;
  EXPECT_EQ(watched, 0) << report;
  // 400 uses of the file (a ReadUser and a pass for each user): each failure doubles the uses
  // before the next try, so about as many tries as the uses have binary digits. Each failed
  // arming is one refused watch, and the queues it made.
  EXPECT_LE(refused, 12) << report;
  EXPECT_LE(tried, 12) << report;
#endif
}

}  // namespace
}  // namespace tessivar
