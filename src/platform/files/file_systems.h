// What the host's file systems can be trusted to tell of themselves: which kinds stamp their own
// times, so that a file's status can tell that it has not changed (the user file's cache,
// user_file_cache/status_proof.h) and a change queue reports every change that completes in them
// (change_watch.h); and whether this system has any such file system at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessivar {

/// True for the file systems trusted to stamp their own times (as Sys().file_system_name names
/// them): ext2/3/4, xfs, btrfs, tmpfs, f2fs and overlayfs; on macOS and the BSDs apfs, hfs, ufs
/// and zfs (zfs on Linux too). Of these ext2, ext3, an ext4 with small inodes and hfs keep whole
/// seconds. Network file systems cache attributes and their servers'
/// clocks drift, FUSE file systems report what they like, FAT keeps no change time and no lasting
/// inode numbers: none of those is trusted.
bool KeepsExactTimes(std::string_view file_system_name);

/// Whether the file system holding the open file `fd` keeps exact times (KeepsExactTimes); false
/// too when the system does not tell.
bool OpenFileKeepsExactTimes(int fd);
/// Whether the file system holding the directory `host_dir` keeps exact times, asked through a
/// descriptor of it; false when it cannot be opened or the system does not tell.
bool DirectoryKeepsExactTimes(const std::string& host_dir);

/// Now on the clock that file times are stamped from, in nanoseconds since 1970-01-01 UTC.
int64_t FileClockNow();

/// Whether a file's status can prove it unchanged on this system at all: false on Windows, where
/// no file system is trusted to stamp its own times (NTFS may stamp a change late, and
/// KeepsExactTimes names none of Windows's kinds). There a copy of the user file stands by the
/// change watch alone (change_watch.h), on the volumes whose changes it is told of.
#ifdef _WIN32
inline constexpr bool kHostProvesUnchanged = false;
#else
inline constexpr bool kHostProvesUnchanged = true;
#endif

/// Whether asking the status of a file by its name costs a request to another process: under
/// Wine every open and close is one to Wine's server, and a Windows status by name is an open;
/// the run then answers from what the change watch proves where it may (output/target_files.cc).
#ifdef _WIN32
inline constexpr bool kNameStatusCostsARequest = true;
#else
inline constexpr bool kNameStatusCostsARequest = false;
#endif

}  // namespace tessivar
