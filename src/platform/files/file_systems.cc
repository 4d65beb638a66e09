#include "platform/files/file_systems.h"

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

}  // namespace tessivar
