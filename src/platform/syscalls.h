// Every system call of the file layer goes through this one table, so that tests can inject
// faults (a read that fails, a write that hits a full disk) without touching the code above.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace tessivar {

struct SysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fstat)(int fd, struct stat* info);
  int (*ftruncate)(int fd, off_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
};

/// The table in use; starts with the real system calls. Tests may replace entries and must put
/// the table back as they found it.
SysCalls& Sys();
/// The real system calls, for a replaced entry that fails only some calls and passes the others on.
const SysCalls& RealSysCalls();

}  // namespace tessivar
