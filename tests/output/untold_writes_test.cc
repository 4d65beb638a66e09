// Writes that reach the user file without the kernel telling the change watch: through a loop
// device backed by the file, and through a shared mapping of it made before the run. Both move
// the file's times, so the kept copy must not stand for the file afterwards: a run that keeps a
// copy shows what a run that reads everything again shows. Through the real kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "state/run_state.h"
#include "support/bbs.h"
#include "support/fake_times.h"
#include "support/privilege.h"
#include "support/syscalls_guard.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::UserFileBytes;

#ifndef _WIN32
/// Nobody matches anybody, until record 3 becomes a second account of user 2.
std::vector<UserRec> Users() {
  return {MakeUser("Alpha", "A One", "111", "", "a"), MakeUser("Beta", "B Two", "222", "", "b"),
          MakeUser("Gamma", "C Three", "333", "", "c"),
          MakeUser("Delta", "D Four", "444", "", "d")};
}
const UserRec kSecondAccount = MakeUser("BETA", "B Too", "222", "", "x");

/// The run's steps by hand on `bbs` (its user file an hour old): the report's header, user 1,
/// `change`, users 2 to 4; then the report and how the run ended. `watched`: whether the copy
/// stood by its watch before the change.
std::string RunWithChange(Bbs& bbs, const std::function<void()>& change, bool* watched = nullptr) {
  std::string ended = bbs.ExamineWithChange(4, [&] {
    if (watched != nullptr) *watched = UserFileCacheOf(bbs.resources).watched;
    change();
  });
  return bbs.Report() + ended;
}

/// A BBS whose user file holds Users(), its times an hour old.
void WriteOldUsers(Bbs& bbs) {
  bbs.WriteUsers(Users());
  testing::SetFileTimes(bbs.UserFile(),
                        RealSysCalls().realtime_ns() - int64_t{3600} * 1'000'000'000);
}

/// A way to write the user file that the kernel does not tell the watch of: set up on the file
/// before the run (`set_up`, given the user file's host path: its open is an event of the watched
/// file), then writing record 3 during it (`write`), and taken down after (`take_down`).
struct UntoldWay {
  std::function<void(const std::string&)> set_up;
  std::function<void()> write;
  std::function<void()> take_down;
};

/// Compares a run that keeps a copy with one that keeps nothing, each writing its user file the
/// `untold` way after user 1. Skips where no watch can be armed.
void ExpectTheWriteSeen(UntoldWay untold) {
  testing::SysCallsGuard guard;
  Sys().file_system_name = testing::ExactTimesKind;
  Bbs reread;
  WriteOldUsers(reread);
  SetUpUserFileCache(reread.resources, false);
  untold.set_up(reread.UserFile());
  const std::string expected = RunWithChange(reread, untold.write);
  untold.take_down();
  ASSERT_NE(expected.find("Dupe:  {H-#-} #3 BETA (B Too)"), std::string::npos) << expected;

  Bbs kept;
  WriteOldUsers(kept);
  untold.set_up(kept.UserFile());
  bool watched = false;
  const std::string seen = RunWithChange(kept, untold.write, &watched);
  untold.take_down();
  if (!watched) GTEST_SKIP() << "no change watch can be armed here";
  EXPECT_EQ(seen, expected);
}

TEST(UntoldWrites, AWriteThroughASharedMappingMadeBeforeTheRunIsSeen) {
  // The mapping is made before the run, as a program that holds the file mapped would have it;
  // its write comes after the copy was taken, and no event of the watch tells of it.
  static char* mapped;
  const size_t size = Users().size() * kUserRecSize;
  ExpectTheWriteSeen(
      {[&](const std::string& user_file) {
         int fd = open(user_file.c_str(), O_RDWR);
         ASSERT_GE(fd, 0);
         void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
         close(fd);
         ASSERT_NE(map, MAP_FAILED);
         mapped = static_cast<char*>(map);
       },
       [&] { std::memcpy(mapped + 2 * kUserRecSize, &kSecondAccount, kUserRecSize); },
       [&] { munmap(mapped, size); }});
}

TEST(UntoldWrites, AWriteThroughALoopDeviceBackedByTheUserFileIsSeen) {
  TESSIVAR_SKIP_UNLESS_ROOT("sets up a loop device backed by the user file");
  if (std::system("PATH=\"$PATH:/sbin:/usr/sbin\" losetup -f >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no loop device can be set up here (losetup -f finds none)";
  }
  static std::string device;
  static int device_fd;
  ExpectTheWriteSeen(
      {[&](const std::string& user_file) {
         std::string command =
             "PATH=\"$PATH:/sbin:/usr/sbin\" losetup -f --show '" + user_file + "'";
         FILE* pipe = popen(command.c_str(), "r");
         ASSERT_NE(pipe, nullptr);
         char line[256] = {};
         bool got = std::fgets(line, sizeof line, pipe) != nullptr;
         ASSERT_TRUE(pclose(pipe) == 0 && got) << "losetup could not set up a loop device";
         device = line;
         while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) {
           device.pop_back();
         }
         device_fd = open(device.c_str(), O_WRONLY);
         ASSERT_GE(device_fd, 0) << device;
       },
       [&] {
         ASSERT_EQ(pwrite(device_fd, &kSecondAccount, kUserRecSize, 2 * kUserRecSize),
                   static_cast<ssize_t>(kUserRecSize));
         ASSERT_EQ(fsync(device_fd), 0);
       },
       [&] {
         close(device_fd);
         std::system(("PATH=\"$PATH:/sbin:/usr/sbin\" losetup -d '" + device + "'").c_str());
       }});
}
#endif

}  // namespace
}  // namespace tessivar
