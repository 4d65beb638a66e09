#include "user_file_cache/status_proof.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/files/file_systems.h"

namespace tessivar {

bool SameStatus(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.type == b.type && a.mode == b.mode &&
         a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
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

bool TrustsTimes(std::vector<uint64_t>& untrusted, int fd, uint64_t device) {
  if (std::find(untrusted.begin(), untrusted.end(), device) != untrusted.end()) return false;
  std::string name;
  if (Sys().file_system_name(fd, name) == 0 && KeepsExactTimes(name)) return true;
  untrusted.push_back(device);
  return false;
}

namespace {

/// Whether the directory's file system keeps exact times, asked through a descriptor of it.
bool TrustsDirectoryTimes(std::vector<uint64_t>& untrusted, const std::string& dir,
                          uint64_t device) {
  if (std::find(untrusted.begin(), untrusted.end(), device) != untrusted.end()) return false;
  int fd = Sys().open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return false;
  bool trusted = TrustsTimes(untrusted, fd, device);
  Sys().close(fd);
  return trusted;
}

/// A listing is kept when its status, taken after the clock read `listed_at_ns` and before the
/// listing, proves it: a change after either is stamped later than a time that proves it.
bool KeepListing(LookupMemo& memo, const std::string& dir, const FileStatus& before,
                 int64_t listed_at_ns) {
  FileStatus after;
  return ProofFor(before, listed_at_ns).valid && Sys().stat(dir.c_str(), after) == 0 &&
         SameStatus(before, after) &&
         TrustsDirectoryTimes(memo.untrusted_devices, dir, before.device);
}

bool ListingStands(const DirectoryListing& kept, const FileStatus& now) {
  // The listing was proven when it was kept (KeepListing).
  ReadProof proof{true, kept.status, kept.listed_at_ns};
  return StillUnchanged(proof, now, FileClockNow());
}

}  // namespace

const ListingRule kListingsByStatus{KeepListing, ListingStands};

}  // namespace tessivar
