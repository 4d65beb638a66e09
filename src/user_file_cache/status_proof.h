// The status proof: telling from a file's status alone that it has not changed since it was read,
// so that a copy of its bytes, or of a directory's names, may stand in for reading it again.
//
// A copy stands while the status is what it was when the copy was read: the same file (device
// and inode), kind, mode, size and both times to the nanosecond. Any write changes the
// modification time and any change at all the change time, which no program can set back; but a
// time says only in which tick of the clock the change fell, so a change in the same tick as the
// read could not be seen. Hence the racy rule (as git has it for its index): a status proves a
// copy only when both its times lie before the read by more than the racy window. A time in the
// future proves nothing, and neither does any status once the clock has gone back past the read.
//
// A time with no fraction of a second is a whole-second stamp: the file system may keep times cut
// to the second (ext4 made with 128-byte inodes, as small and old ones are, and ext2 and ext3,
// all of which the system names as one kind) or to two (FAT), so a second change in the same
// second or two leaves it as it was. Such a time proves nothing until it lies before the read by
// more than two seconds. (On a file system of nanoseconds a time falls on a whole second one
// time in a billion, or where a program set it so; it then waits its two seconds too.)
//
// Only local file systems that stamp their times themselves are trusted (KeepsExactTimes,
// platform/files/file_systems.h): on the others every read is done again.
//
// How the user file's copy, its lookups and its index use this proof: user_file_cache.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/dos_fs.h"
#include "platform/files/file_systems.h"
#include "platform/os/syscalls.h"

namespace tessivar {

/// How far the times of a change may lie from the moment of the read that missed it. The trusted
/// file systems keep nanoseconds, but the kernel stamps them from a clock that ticks every 1 to
/// 10 ms (10 ms is a tick at the coarsest), and lags the clock that reads the time by up to one
/// tick; another 10 ms of margin covers the difference between reading the clock and the read.
inline constexpr int64_t kRacyWindowNs = 20'000'000;
/// The racy window of a whole-second stamp: a time cut to its second, or to two as FAT keeps
/// them, lies up to two seconds before the change it stands for.
inline constexpr int64_t kWholeSecondWindowNs = 2'000'000'000;

/// What a copy was read under: the status of what was read, and the clock just before the read.
struct ReadProof {
  bool valid = false;  ///< false: the copy proves nothing and is read again
  FileStatus status;
  int64_t read_at_ns = 0;
};

/// True when the two statuses describe the same file with the same kind, mode, size and times.
bool SameStatus(const FileStatus& a, const FileStatus& b);

/// The racy window that a time needs: kWholeSecondWindowNs for a time with no fraction of a
/// second, else kRacyWindowNs.
int64_t RacyWindowOf(int64_t time_ns);

/// The proof for a copy read at `read_at_ns` (the clock before the read) under `status`, or an
/// invalid one when a time of the status is too recent (each by its own racy window) or in the
/// future.
ReadProof ProofFor(const FileStatus& status, int64_t read_at_ns);

/// True when `status`, taken at `now_ns`, shows that nothing has changed since the copy that
/// `proof` stands for was read.
bool StillUnchanged(const ReadProof& proof, const FileStatus& status, int64_t now_ns);

/// True when the file system holding open file `fd` (on `device`) keeps exact times
/// (KeepsExactTimes); a device that does not is remembered in `untrusted` and not asked again.
bool TrustsTimes(std::vector<uint64_t>& untrusted, int fd, uint64_t device);

/// Vouches for the listings that `memo` keeps (DirectoryListing::vouched), before a lookup
/// through it: a listing stands while its directory's status proves it (taken before the listing,
/// old enough for the racy rule, on a file system that keeps exact times, and the directory's
/// status now); one that does not is dropped, and the lookup lists again what it needs. A stat of
/// each kept directory.
void VouchForListings(LookupMemo& memo);

}  // namespace tessivar
