#include "platform/files/file_systems.h"

namespace tessivar {

bool KeepsExactTimes(std::string_view file_system_name) {
  for (std::string_view trusted : {"ext2/ext3", "xfs", "btrfs", "tmpfs", "f2fs", "overlayfs"}) {
    if (file_system_name == trusted) return true;
  }
  return false;
}

}  // namespace tessivar
