// The real system-call table keeps the contracts its header states: what the code above relies
// on, whichever operating system supplies the table.
#include "platform/syscalls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/fixture.h"

namespace tessivar {
namespace {

using testing::TempDir;
using testing::WriteFile;

// One file is described by path, by descriptor and through a link, and the inode must agree each
// time, so the three calls have to fill FileStatus from the same source and in the same units.
TEST(RealSysCalls, DescribesFilesLinksAndDirectories) {
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  WriteFile(dir / "file", "12345");
  std::filesystem::create_directory(dir / "dir");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  // Times to the nanosecond: 2009-02-13 23:31:30.123456789 UTC.
  const timespec times[2] = {{1234567890, 123456789}, {1234567890, 123456789}};
  // The call sets access and modification time, while the kernel stamps the change time with the
  // present. The expected value is seconds times 10^9 plus nanoseconds: 1234567890 and 123456789
  // give 1234567890123456789, which a table that drops the fraction would miss.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);

  FileStatus file;
  ASSERT_EQ(sys.stat((dir / "file").c_str(), file), 0);
  EXPECT_EQ(file.type, FileType::kRegular);
  EXPECT_TRUE(S_ISREG(file.mode));
  EXPECT_EQ(file.size, 5);
  EXPECT_EQ(file.modified_ns, 1234567890123456789);
  EXPECT_GT(file.changed_ns, file.modified_ns) << "the change time is when the times were set";

  // O_CLOEXEC is not among the flags passed, so the close-on-exec flag checked below has to come
  // from the table's own open.
  int fd = sys.open((dir / "file").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "never inherited";
  FileStatus open_file;
  ASSERT_EQ(sys.fstat(fd, open_file), 0);
  EXPECT_EQ(sys.close(fd), 0);
  EXPECT_EQ(open_file.device, file.device);
  EXPECT_EQ(open_file.inode, file.inode);
  EXPECT_EQ(open_file.changed_ns, file.changed_ns);

  FileStatus link;
  ASSERT_EQ(sys.lstat((dir / "link").c_str(), link), 0);
  EXPECT_EQ(link.type, FileType::kSymlink);
  // The same struct is filled again, so the type left by lstat must be overwritten.
  ASSERT_EQ(sys.stat((dir / "link").c_str(), link), 0);
  EXPECT_EQ(link.type, FileType::kRegular) << "stat follows the link";
  EXPECT_EQ(link.inode, file.inode);

  FileStatus directory;
  ASSERT_EQ(sys.stat((dir / "dir").c_str(), directory), 0);
  EXPECT_EQ(directory.type, FileType::kDirectory);

  FileStatus missing;
  // Cleared first, so that ENOENT can only come from the call under test.
  errno = 0;
  EXPECT_EQ(sys.stat((dir / "missing").c_str(), missing), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(RealSysCalls, ListsDirectoriesAndGivesRealNames) {
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  // The temporary directory may itself lie behind a symbolic link. Comparing with its canonical
  // name keeps the realpath check below independent of that.
  const std::string root = std::filesystem::canonical(dir.path).string();
  WriteFile(dir / "d/b", "");
  WriteFile(dir / "d/A", "");
  std::filesystem::create_directory(dir / "d/sub");

  // The stale entry shows that the list is replaced, not appended to; on failure it must end up
  // empty.
  std::vector<std::string> names = {"left over"};
  ASSERT_EQ(sys.list_directory((dir / "d").c_str(), names), 0);
  // Directory order is unspecified. Sorting by byte value puts "A" before "b".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "sub"})) << "no '.' or '..'";
  names = {"left over"};
  errno = 0;
  EXPECT_EQ(sys.list_directory((dir / "missing").c_str(), names), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(names.empty());

  std::filesystem::create_directory_symlink(dir / "d", dir / "link");
  std::string canonical;
  // Each component is resolved in turn: link leads to d, sub must exist for ".." to step back out
  // of it, and b is then found in d.
  ASSERT_EQ(sys.realpath((dir / "link/sub/../b").c_str(), canonical), 0);
  EXPECT_EQ(canonical, root + "/d/b");
  // Unlike list_directory, a failed realpath leaves its output untouched.
  canonical = "kept";
  errno = 0;
  EXPECT_EQ(sys.realpath((dir / "link/missing").c_str(), canonical), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(canonical, "kept");
}

TEST(RealSysCalls, NamesTheFileSystemAndTellsTheTime) {
  const SysCalls& sys = RealSysCalls();
  std::string name = "left over";
  errno = 0;
  EXPECT_EQ(sys.file_system_name(-1, name), -1);
  EXPECT_EQ(errno, EBADF);

  int fd = sys.open("/dev/shm", O_RDONLY | O_DIRECTORY, 0);
  // A system without /dev/shm skips this part instead of failing.
  if (fd >= 0) {
    EXPECT_EQ(sys.file_system_name(fd, name), 0);
    EXPECT_EQ(name, "tmpfs") << "/dev/shm is a tmpfs";
    sys.close(fd);
  }

  auto system_now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  EXPECT_LT(std::abs(sys.realtime_ns() - system_now), 1000000000) << "within a second";
}

TEST(RealSysCalls, ALockBelongsToItsOpenAndLastsWhileAnyOfItsDescriptorsDoes) {
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  WriteFile(dir / "report", "");
  int first = sys.open((dir / "report").c_str(), O_WRONLY, 0);
  // Opening the path again creates a separate open file description, which is what the lock is
  // tied to.
  int second = sys.open((dir / "report").c_str(), O_WRONLY, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_EQ(sys.lock(first), 0);
  errno = 0;
  // The refusal must come back at once; a lock that waited would hang here, since this same thread
  // holds the other one.
  EXPECT_EQ(sys.lock(second), -1) << "a second open of the same process is another run";
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK || errno == EACCES) << errno;

  // The duplicate shares the open file description of first, so closing first leaves the lock in
  // place.
  int kept = sys.duplicate(first);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(fcntl(kept, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "never inherited";
  EXPECT_EQ(sys.close(first), 0);
  EXPECT_EQ(sys.lock(second), -1) << "the duplicate still holds the lock";
  // Closing some other descriptor of the same file does not drop it either (a process lock
  // would be gone now).
  int other = sys.open((dir / "report").c_str(), O_RDONLY, 0);
  EXPECT_EQ(sys.close(other), 0);
  EXPECT_EQ(sys.lock(second), -1);
  // This was the last descriptor of the first open, so closing it releases the lock without an
  // explicit unlock.
  EXPECT_EQ(sys.close(kept), 0);
  EXPECT_EQ(sys.lock(second), 0) << "free once every descriptor of the open is closed";
  EXPECT_EQ(sys.close(second), 0);
}

}  // namespace
}  // namespace tessivar
