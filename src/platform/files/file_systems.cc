#include "platform/files/file_systems.h"

#include <fcntl.h>

#include "platform/os/syscalls.h"

namespace tessivar {

bool KeepsExactTimes(std::string_view file_system_name) {
  // Linux's, then those that macOS and the BSDs name: apfs keeps nanoseconds, hfs whole seconds,
  // ufs and zfs exact times.
  for (std::string_view trusted :
       {"ext2/ext3", "xfs", "btrfs", "tmpfs", "f2fs", "overlayfs", "apfs", "hfs", "ufs", "zfs"}) {
    if (file_system_name == trusted) return true;
  }
  return false;
}

bool OpenFileKeepsExactTimes(int fd) {
  std::string name;
  return Sys().file_system_name(fd, name) == 0 && KeepsExactTimes(name);
}

bool DirectoryKeepsExactTimes(const std::string& host_dir) {
  int fd = Sys().open(host_dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return false;
  bool keeps = OpenFileKeepsExactTimes(fd);
  Sys().close(fd);
  return keeps;
}

int64_t FileClockNow() {
  return Sys().realtime_ns();
}

}  // namespace tessivar
