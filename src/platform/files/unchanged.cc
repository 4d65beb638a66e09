#include "platform/files/unchanged.h"

namespace tessivar {

bool SameStatus(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.type == b.type && a.mode == b.mode &&
         a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

bool KeepsExactTimes(std::string_view file_system_name) {
  for (std::string_view trusted : {"ext2/ext3", "xfs", "btrfs", "tmpfs", "f2fs", "overlayfs"}) {
    if (file_system_name == trusted) return true;
  }
  return false;
}

ReadProof ProofFor(const FileStatus& status, int64_t read_at_ns) {
  ReadProof proof;
  proof.status = status;
  proof.read_at_ns = read_at_ns;
  // Both times well before the read: a change after the read stamps a later time. A time in the
  // future is never before the read, so it never proves anything.
  int64_t latest_provable = read_at_ns - kRacyWindowNs;
  proof.valid = status.modified_ns < latest_provable && status.changed_ns < latest_provable;
  return proof;
}

bool StillUnchanged(const ReadProof& proof, const FileStatus& status, int64_t now_ns) {
  // A clock set back past the read could stamp a new change with the old times.
  return proof.valid && now_ns >= proof.read_at_ns && SameStatus(proof.status, status);
}

int64_t FileClockNow() {
  return Sys().realtime_ns();
}

}  // namespace tessivar
