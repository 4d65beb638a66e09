#include "user_file_cache/status_proof.h"

#include <algorithm>

#include "platform/files/file_systems.h"
#include "platform/files/files.h"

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

bool TrustsTimes(std::vector<uint64_t>& untrusted, int fd, uint64_t device) {
  if (std::find(untrusted.begin(), untrusted.end(), device) != untrusted.end()) return false;
  if (OpenFileKeepsExactTimes(fd)) return true;
  untrusted.push_back(device);
  return false;
}

namespace {

/// Whether the directory's file system keeps exact times, asked through a descriptor of it.
bool TrustsDirectoryTimes(std::vector<uint64_t>& untrusted, const std::string& dir,
                          uint64_t device) {
  if (std::find(untrusted.begin(), untrusted.end(), device) != untrusted.end()) return false;
  if (DirectoryKeepsExactTimes(dir)) return true;
  untrusted.push_back(device);
  return false;
}

/// Whether `listing` still gives its directory's names: for one vouched for already, its status
/// is still the one taken before the listing; for a new one, that status proves the listing (a
/// change after the clock was read is stamped later than a time that proves it), it is still the
/// directory's status, and the directory's file system keeps exact times.
bool ListingStands(LookupMemo& memo, const DirectoryListing& listing) {
  ReadProof proof{true, listing.status, listing.listed_at_ns};
  if (!listing.vouched) {
    proof = ProofFor(listing.status, listing.listed_at_ns);
    std::vector<uint64_t>& untrusted = memo.untrusted_devices;
    if (!proof.valid ||
        std::find(untrusted.begin(), untrusted.end(), listing.status.device) != untrusted.end()) {
      return false;
    }
  }
  FileStatus now;
  if (StatusAt(listing.host_dir, now) != 0 || !StillUnchanged(proof, now, FileClockNow())) {
    return false;
  }
  return listing.vouched ||
         TrustsDirectoryTimes(memo.untrusted_devices, listing.host_dir, listing.status.device);
}

}  // namespace

void VouchForListings(LookupMemo& memo) {
  std::erase_if(memo.listings,
                [&](const DirectoryListing& listing) { return !ListingStands(memo, listing); });
  for (DirectoryListing& listing : memo.listings) listing.vouched = true;
}

}  // namespace tessivar
