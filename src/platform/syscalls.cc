#include "platform/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace tessivar {

namespace {

// Wrappers rather than the functions themselves: open is variadic, and some C libraries define
// the others as macros or inline functions whose address cannot be taken portably.
const SysCalls kRealSysCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd) { return ::close(fd); },
    [](int fd, void* buffer, size_t count, off_t offset) {
      return ::pread(fd, buffer, count, offset);
    },
    [](int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); },
    [](int fd, struct stat* info) { return ::fstat(fd, info); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
};

}  // namespace

SysCalls& Sys() {
  static SysCalls table = kRealSysCalls;
  return table;
}

const SysCalls& RealSysCalls() {
  return kRealSysCalls;
}

}  // namespace tessivar
