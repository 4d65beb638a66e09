// Telling from a file's status alone that it has not changed since it was read, so that a copy
// of its bytes, or of a directory's names, may stand in for reading it again.
//
// A copy stands while the status is what it was when the copy was read: the same file (device
// and inode), kind, mode, size and both times to the nanosecond. Any write changes the
// modification time and any change at all the change time, which no program can set back; but a
// time says only in which tick of the clock the change fell, so a change in the same tick as the
// read could not be seen. Hence the racy rule (as git has it for its index): a status proves a
// copy only when both its times lie before the read by more than the racy window. A time in the
// future proves nothing, and neither does any status once the clock has gone back past the read.
//
// Only local file systems that stamp exact times are trusted. FAT keeps 2-second times, network
// file systems cache attributes and their servers' clocks drift, FUSE file systems report what
// they like: on those every read is done again.
//
// How the user file's copy, its lookups and its index use these proofs: state/user_file_copy.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files/syscalls.h"

namespace tessivar {

/// How far the times of a change may lie from the moment of the read that missed it. The trusted
/// file systems keep nanoseconds, but the kernel stamps them from a clock that ticks every 1 to
/// 10 ms (10 ms is a tick at the coarsest), and lags the clock that reads the time by up to one
/// tick; another 10 ms of margin covers the difference between reading the clock and the read.
inline constexpr int64_t kRacyWindowNs = 20'000'000;

/// What a copy was read under: the status of what was read, and the clock just before the read.
struct ReadProof {
  bool valid = false;  ///< false: the copy proves nothing and is read again
  FileStatus status;
  int64_t read_at_ns = 0;
};

/// True when the two statuses describe the same file with the same kind, mode, size and times.
bool SameStatus(const FileStatus& a, const FileStatus& b);

/// True for the file systems known to keep exact times (as Sys().file_system_name names them):
/// ext2/3/4, xfs, btrfs, tmpfs, f2fs and overlayfs.
bool KeepsExactTimes(std::string_view file_system_name);

/// The proof for a copy read at `read_at_ns` (the clock before the read) under `status`, or an
/// invalid one when the status is too recent (the racy rule) or in the future.
ReadProof ProofFor(const FileStatus& status, int64_t read_at_ns);

/// True when `status`, taken at `now_ns`, shows that nothing has changed since the copy that
/// `proof` stands for was read.
bool StillUnchanged(const ReadProof& proof, const FileStatus& status, int64_t now_ns);

/// Now on the clock that file times are stamped from, in nanoseconds since 1970-01-01 UTC.
int64_t FileClockNow();

}  // namespace tessivar
