#include "platform/files/unchanged.h"

namespace tessivar {

bool SameStatus(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.type == b.type && a.mode == b.mode &&
         a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

bool KeepsExactTimes(std::string_view file_system_name) {
  // Linux's, then those that macOS and the BSDs name: apfs keeps nanoseconds, hfs whole seconds
  // (RacyWindowOf allows for them), ufs and zfs exact times.
  for (std::string_view trusted :
       {"ext2/ext3", "xfs", "btrfs", "tmpfs", "f2fs", "overlayfs", "apfs", "hfs", "ufs", "zfs"}) {
    if (file_system_name == trusted) return true;
  }
  return false;
}

int64_t RacyWindowOf(int64_t time_ns) {
  return time_ns % 1'000'000'000 == 0 ? kWholeSecondWindowNs : kRacyWindowNs;
}

namespace {

/// Whether a change after `read_at_ns` must stamp a time other than `time_ns`.
bool LongBefore(int64_t time_ns, int64_t read_at_ns) {
  return time_ns < read_at_ns - RacyWindowOf(time_ns);
}

}  // namespace

ReadProof ProofFor(const FileStatus& status, int64_t read_at_ns) {
  ReadProof proof;
  proof.status = status;
  proof.read_at_ns = read_at_ns;
  // Both times well before the read: a change after the read stamps a later time. A time in the
  // future is never before the read, so it never proves anything.
  proof.valid =
      LongBefore(status.modified_ns, read_at_ns) && LongBefore(status.changed_ns, read_at_ns);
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
