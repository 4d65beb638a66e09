// The real system-call table keeps the contracts its header states: what the code above relies
// on, whichever operating system supplies the table.
#include "platform/os/syscalls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "support/fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessivar {
namespace {

using testing::NativePath;
using testing::SetFileTimes;
using testing::TempDir;
using testing::WriteFile;

/// True when a child process would inherit the descriptor (POSIX; the Windows table makes its
/// handles without inheritance and gives no way to ask a descriptor for its handle).
bool Inherited(int fd) {
#ifdef _WIN32
  (void)fd;
  return false;
#else
  return (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0;
#endif
}

TEST(RealSysCalls, DescribesFilesLinksAndDirectories) {
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  WriteFile(dir / "file", "12345");
  std::filesystem::create_directory(dir / "dir");
#ifdef _WIN32
  // Windows keeps times in 100 ns steps: 2009-02-13 23:31:30.1234567 UTC.
  const int64_t time = 1234567890123456700;
#else
  // Times to the nanosecond: 2009-02-13 23:31:30.123456789 UTC.
  const int64_t time = 1234567890123456789;
#endif
  SetFileTimes(dir / "file", time);

  FileStatus file;
  ASSERT_EQ(sys.stat((dir / "file").c_str(), file), 0);
  EXPECT_EQ(file.type, FileType::kRegular);
  EXPECT_TRUE(S_ISREG(file.mode));
  EXPECT_EQ(file.size, 5);
  EXPECT_EQ(file.modified_ns, time);
  EXPECT_GT(file.changed_ns, file.modified_ns) << "the change time is when the times were set";

  int fd = sys.open((dir / "file").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Inherited(fd));
  FileStatus open_file;
  ASSERT_EQ(sys.fstat(fd, open_file), 0);
  EXPECT_EQ(sys.close(fd), 0);
  EXPECT_EQ(open_file.device, file.device);
  EXPECT_EQ(open_file.inode, file.inode);
  EXPECT_EQ(open_file.changed_ns, file.changed_ns);

  FileStatus directory;
  ASSERT_EQ(sys.stat((dir / "dir").c_str(), directory), 0);
  EXPECT_EQ(directory.type, FileType::kDirectory);

  FileStatus missing;
  errno = 0;
  EXPECT_EQ(sys.stat((dir / "missing").c_str(), missing), -1);
  EXPECT_EQ(errno, ENOENT);

  TESSIVAR_NEEDS_SYMLINKS();
  std::filesystem::create_symlink(dir / "file", dir / "link");
  FileStatus link;
  ASSERT_EQ(sys.lstat((dir / "link").c_str(), link), 0);
  EXPECT_EQ(link.type, FileType::kSymlink);
  ASSERT_EQ(sys.stat((dir / "link").c_str(), link), 0);
  EXPECT_EQ(link.type, FileType::kRegular) << "stat follows the link";
  EXPECT_EQ(link.inode, file.inode);
}

TEST(RealSysCalls, ADeviceAndInodeNameOneFileWhateverHappensToItsNameOrContent) {
  // What the file layer compares targets and host files by. (On Windows the volume's serial
  // number is asked once for each file; this is what must hold all the same.)
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  WriteFile(dir / "a", "first");
  WriteFile(dir / "b", "second");
  auto identity = [&](const std::string& path) {
    FileStatus info;
    EXPECT_EQ(sys.stat(path.c_str(), info), 0) << path;
    return std::make_pair(info.device, info.inode);
  };
  auto a = identity(dir / "a");
  EXPECT_NE(identity(dir / "b"), a) << "two files";
  std::filesystem::create_hard_link(dir / "a", dir / "also a");
  EXPECT_EQ(identity(dir / "also a"), a) << "one file under two names";

  // Written (its times and, on Wine, its creation time change) and opened: still the same file.
  int fd = sys.open((dir / "a").c_str(), O_WRONLY | O_APPEND, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sys.write(fd, " and more", 9), 9);
  FileStatus open_file;
  ASSERT_EQ(sys.fstat(fd, open_file), 0);
  EXPECT_EQ(sys.close(fd), 0);
  EXPECT_EQ(std::make_pair(open_file.device, open_file.inode), a);
  EXPECT_EQ(open_file.size, 14);
  EXPECT_EQ(identity(dir / "a"), a);

  // Another file renamed over the name: the name now leads to that file.
  auto b = identity(dir / "b");
  std::filesystem::rename(dir / "b", dir / "a");
  EXPECT_EQ(identity(dir / "a"), b);
  EXPECT_EQ(identity(dir / "also a"), a) << "the first file lives on under its other name";
}

TEST(RealSysCalls, APreadReadsAtItsOffsetAndLeavesWhereWritesGoAlone) {
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  WriteFile(dir / "file", "");
  int fd = sys.open((dir / "file").c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sys.write(fd, "abcdef", 6), 6);
  char bytes[8] = {};
  EXPECT_EQ(sys.pread(fd, bytes, 2, 1), 2);
  EXPECT_EQ(std::string(bytes, 2), "bc");
  EXPECT_EQ(sys.pread(fd, bytes, 8, 4), 2) << "fewer where the file ends";
  EXPECT_EQ(std::string(bytes, 2), "ef");
  EXPECT_EQ(sys.pread(fd, bytes, 8, 6), 0) << "the end";
  ASSERT_EQ(sys.write(fd, "X", 1), 1);
  EXPECT_EQ(sys.pread(fd, bytes, 8, 0), 7);
  EXPECT_EQ(std::string(bytes, 7), "abcdefX") << "the write went on where the last one ended";
  EXPECT_EQ(sys.close(fd), 0);
}

TEST(RealSysCalls, AnAppendGoesAtTheEndWhateverAnotherOpenDidAndACutMovesTheEnd) {
  // The report and the restrict list are appended to while another program may write them.
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  const std::string path = dir / "list";
  WriteFile(path, "0123456789");
  int append = sys.open(path.c_str(), O_RDWR | O_APPEND, 0);
  int other = sys.open(path.c_str(), O_RDWR, 0);
  ASSERT_GE(append, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(sys.write(append, "AB", 2), 2);
  ASSERT_EQ(sys.write(other, "xyz", 3), 3) << "over the start";
  ASSERT_EQ(sys.ftruncate(other, 14), 0) << "longer, by another open";
  char bytes[32] = {};
  ASSERT_EQ(sys.pread(append, bytes, 4, 0), 4) << "a read leaves where appends go alone";
  ASSERT_EQ(sys.write(append, "CD", 2), 2);
  ASSERT_EQ(sys.pread(append, bytes, sizeof bytes, 0), 16);
  EXPECT_EQ(std::string(bytes, 16), std::string("xyz3456789AB\0\0CD", 16));

  // Cut through the appending descriptor (as an end-of-file mark is): the next append follows.
  ASSERT_EQ(sys.ftruncate(append, 5), 0);
  ASSERT_EQ(sys.write(append, "E", 1), 1);
  FileStatus info;
  ASSERT_EQ(sys.fstat(append, info), 0);
  EXPECT_EQ(info.size, 6);
  ASSERT_EQ(sys.pread(other, bytes, sizeof bytes, 0), 6);
  EXPECT_EQ(std::string(bytes, 6), "xyz34E");
  EXPECT_EQ(sys.close(other), 0);
  EXPECT_EQ(sys.close(append), 0);

  // Made afresh through an appending open, as O_TRUNC asks.
  append = sys.open(path.c_str(), O_RDWR | O_APPEND | O_TRUNC, 0);
  ASSERT_GE(append, 0);
  ASSERT_EQ(sys.write(append, "new", 3), 3);
  ASSERT_EQ(sys.pread(append, bytes, sizeof bytes, 0), 3);
  EXPECT_EQ(std::string(bytes, 3), "new");
  EXPECT_EQ(sys.close(append), 0);
}

TEST(RealSysCalls, ListsDirectoriesAndGivesRealNames) {
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  const std::string root = std::filesystem::canonical(dir.path).string();
  WriteFile(dir / "d/b", "");
  WriteFile(dir / "d/A", "");
  std::filesystem::create_directory(dir / "d/sub");

  std::vector<std::string> names = {"left over"};
  ASSERT_EQ(sys.list_directory((dir / "d").c_str(), names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "sub"})) << "no '.' or '..'";
  names = {"left over"};
  errno = 0;
  EXPECT_EQ(sys.list_directory((dir / "missing").c_str(), names), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(names.empty());

  std::string canonical;
#ifdef _WIN32
  ASSERT_EQ(sys.realpath((dir / "d/sub/../a").c_str(), canonical), 0);
  EXPECT_EQ(canonical, NativePath(root + "/d/A")) << "the name's own letter case";
#else
  ASSERT_EQ(sys.realpath((dir / "d/sub/../A").c_str(), canonical), 0);
  EXPECT_EQ(canonical, root + "/d/A");
#endif
  canonical = "kept";
  errno = 0;
  EXPECT_EQ(sys.realpath((dir / "d/missing").c_str(), canonical), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(canonical, "kept");

  TESSIVAR_NEEDS_SYMLINKS();
  std::filesystem::create_directory_symlink(dir / "d", dir / "link");
  ASSERT_EQ(sys.realpath((dir / "link/sub/../b").c_str(), canonical), 0);
  EXPECT_EQ(canonical, NativePath(root + "/d/b"));
}

TEST(RealSysCalls, OffsetsPast4GiBReachTheirPlace) {
  // Offsets are 64 bits throughout: a place past 4 GiB is not cut to 32 bits. The file has a hole
  // before its one byte, so it takes no room.
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  const std::string path = dir / "big";
  const int64_t place = (int64_t{5} << 30) + 3;
  WriteFile(path, "");
#ifdef _WIN32
  // NTFS would fill the hole with zeros unless the file is sparse.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  CloseHandle(file);
#endif
  // The hole is made by extending the file; the byte then goes at its end, as an append does.
  int fd = sys.open(path.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sys.ftruncate(fd, place), 0);
  EXPECT_EQ(sys.close(fd), 0);
  fd = sys.open(path.c_str(), O_RDWR | O_APPEND, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sys.write(fd, "x", 1), 1);
  FileStatus info;
  ASSERT_EQ(sys.fstat(fd, info), 0);
  EXPECT_EQ(info.size, place + 1);
  char byte = '?';
  EXPECT_EQ(sys.pread(fd, &byte, 1, place), 1);
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(sys.pread(fd, &byte, 1, place - (int64_t{4} << 30)), 1);
  EXPECT_EQ(byte, '\0') << "the byte 4 GiB lower is in the hole";
  EXPECT_EQ(sys.pread(fd, &byte, 1, place + 1), 0) << "the end";
  EXPECT_EQ(sys.ftruncate(fd, place), 0);
  ASSERT_EQ(sys.fstat(fd, info), 0);
  EXPECT_EQ(info.size, place);
  EXPECT_EQ(sys.close(fd), 0);
}

TEST(RealSysCalls, NamesTheFileSystemAndTellsTheTime) {
  const SysCalls& sys = RealSysCalls();
  std::string name = "left over";
  errno = 0;
  EXPECT_EQ(sys.file_system_name(-1, name), -1);
  EXPECT_EQ(errno, EBADF);

#ifdef _WIN32
  // Windows's names ("NTFS", "FAT32"), in small letters as the table gives them.
  TempDir dir;
  WriteFile(dir / "file", "");
  int fd = sys.open((dir / "file").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sys.file_system_name(fd, name), 0);
  EXPECT_NE(name, "");
  EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
  sys.close(fd);
#else
  int fd = sys.open("/dev/shm", O_RDONLY | O_DIRECTORY, 0);
  if (fd >= 0) {
    EXPECT_EQ(sys.file_system_name(fd, name), 0);
#if defined(__linux__) && !TESSIVAR_HAVE_FS_MAGIC
    // A build without the magic numbers names no kind on Linux, and so trusts none.
    EXPECT_EQ(name, "") << "/dev/shm named without the magic numbers";
#else
    EXPECT_EQ(name, "tmpfs") << "/dev/shm is a tmpfs";
#endif
    sys.close(fd);
  }
#endif

  auto system_now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  EXPECT_LT(std::abs(sys.realtime_ns() - system_now), 1000000000) << "within a second";
}

TEST(RealSysCalls, ALockBelongsToItsOpenAndTellsWhatHoldsIt) {
  TempDir dir;
  const SysCalls& sys = RealSysCalls();
  WriteFile(dir / "report", "");
  int first = sys.open((dir / "report").c_str(), O_RDWR, 0);
  int second = sys.open((dir / "report").c_str(), O_RDWR, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  HeldLock held = HeldLock::kWrite;
#ifdef _WIN32
  EXPECT_EQ(sys.lock_holder(second, held), -1) << "Windows cannot tell";
  EXPECT_EQ(errno, ENOSYS);
#else
  EXPECT_EQ(sys.lock_holder(second, held), 0);
  EXPECT_EQ(held, HeldLock::kNone);
#endif
  ASSERT_EQ(sys.lock(first), 0);
  errno = 0;
  EXPECT_EQ(sys.lock(second), -1) << "a second open of the same process is another run";
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK || errno == EACCES) << errno;
#ifndef _WIN32
  EXPECT_EQ(sys.lock_holder(second, held), 0);
#if TESSIVAR_HAVE_OFD_LOCKS
  EXPECT_EQ(held, HeldLock::kWrite) << "another run's lock";
#else
  // Without open-file-description locks the query sees only other processes' record locks: the
  // flock of this process's other open is not told (the caller then waits, as for a run).
  EXPECT_EQ(held, HeldLock::kNone) << "this process's flock is not told";
#endif
#endif
  // Closing some other descriptor of the same file does not drop it (a process lock would be
  // gone now).
  int other = sys.open((dir / "report").c_str(), O_RDONLY, 0);
  EXPECT_EQ(sys.close(other), 0);
  EXPECT_EQ(sys.lock(second), -1);
  EXPECT_EQ(sys.close(first), 0);
  EXPECT_EQ(sys.lock(second), 0) << "free once the open is closed";
  EXPECT_EQ(sys.close(second), 0);

#if !defined(_WIN32) && defined(F_OFD_SETLK)
  // A read lock of another program, as any account that may read the file can take one (taken
  // here as an open-file-description lock, which this process's own locks meet; where there are
  // none, a record lock of this process would meet none of its own).
  int reader = ::open((dir / "report").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &shared), 0);
  int writer = sys.open((dir / "report").c_str(), O_RDWR, 0);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(sys.lock(writer), -1);
  EXPECT_EQ(sys.lock_holder(writer, held), 0);
  EXPECT_EQ(held, HeldLock::kRead);
  EXPECT_EQ(sys.close(writer), 0);
  ::close(reader);
#endif
}

}  // namespace
}  // namespace tessivar
