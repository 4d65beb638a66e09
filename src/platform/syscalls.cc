/*
 * Puts the file layer's POSIX calls behind a table of function pointers. Callers go through the
 * mutable table from Sys(), while RealSysCalls() gives the constant one it was copied from.
 * Entries report failure as the system does, by -1 with the reason in errno, and the status
 * entries share one conversion from the system's struct stat. Every open adds O_CLOEXEC, so a
 * descriptor does not pass to a program started by exec.
 */
#include "platform/syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tessivar {

namespace {

// The seconds are widened before the multiplication, which would overflow a 32-bit time_t: 3 s and
// 5 ns give 3000000005.
int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStatus StatusOf(const struct stat& info) {
  FileStatus status;
  status.device = static_cast<uint64_t>(info.st_dev);
  status.inode = static_cast<uint64_t>(info.st_ino);
  status.type = S_ISREG(info.st_mode)   ? FileType::kRegular
                : S_ISDIR(info.st_mode) ? FileType::kDirectory
                : S_ISLNK(info.st_mode) ? FileType::kSymlink
                                        : FileType::kOther;
  // The whole st_mode, file type bits included, not just the permissions.
  status.mode = static_cast<uint32_t>(info.st_mode);
  status.size = static_cast<int64_t>(info.st_size);
#if defined(__APPLE__)
  status.modified_ns = Nanoseconds(info.st_mtimespec);
  status.changed_ns = Nanoseconds(info.st_ctimespec);
#else
  status.modified_ns = Nanoseconds(info.st_mtim);
  status.changed_ns = Nanoseconds(info.st_ctim);
#endif
  return status;
}

// Names come in readdir's order, unsorted; on failure the list is left empty.
int ListDirectory(const char* path, std::vector<std::string>& names) {
  names.clear();
  DIR* directory = ::opendir(path);
  if (directory == nullptr) return -1;
  while (true) {
    // readdir tells its end from a failure only through errno.
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    // Copied at once, as the next readdir may overwrite the entry.
    std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // Saved first, because closedir may change errno.
  int error = errno;
  ::closedir(directory);
  if (error != 0) {
    names.clear();
    errno = error;
    return -1;
  }
  return 0;
}

// Wrappers rather than the functions themselves: open is variadic, and some C libraries define
// the others as macros or inline functions whose address cannot be taken portably.
const SysCalls kRealSysCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); },
    [](int fd) { return ::close(fd); },
    [](int fd, void* buffer, size_t count, int64_t offset) {
      return ::pread(fd, buffer, count, static_cast<off_t>(offset));
    },
    [](int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); },
    [](int fd, FileStatus& info) {
      struct stat system_info;
      // On failure `info` keeps what it held.
      if (::fstat(fd, &system_info) != 0) return -1;
      info = StatusOf(system_info);
      return 0;
    },
    [](int fd, int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); },
    [](int fd, int64_t offset, int whence) -> int64_t {
      return ::lseek(fd, static_cast<off_t>(offset), whence);
    },
    [](const char* path, FileStatus& info) {
      struct stat system_info;
      if (::stat(path, &system_info) != 0) return -1;
      info = StatusOf(system_info);
      return 0;
    },
    [](const char* path, FileStatus& info) {
      struct stat system_info;
      // lstat does not follow a final link, so the link itself is reported, as kSymlink.
      if (::lstat(path, &system_info) != 0) return -1;
      info = StatusOf(system_info);
      return 0;
    },
    [](const char* path, std::string& canonical) {
      // Given a null buffer, realpath allocates the result, which must be freed here.
      char* resolved = ::realpath(path, nullptr);
      if (resolved == nullptr) return -1;
      canonical = resolved;
      std::free(resolved);
      return 0;
    },
    ListDirectory,
};

}  // namespace

SysCalls& Sys() {
  // A copy, so replacing entries leaves kRealSysCalls intact to restore from.
  static SysCalls table = kRealSysCalls;
  return table;
}

const SysCalls& RealSysCalls() {
  return kRealSysCalls;
}

}  // namespace tessivar
