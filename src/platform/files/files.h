// Files on DOS paths. Every failure throws IoFailure with a message that names the operation,
// the DOS full path and the system's reason, and a detail that adds the host path; the top of the
// run shows the message, tells the detail on standard error and exits with 1. A path on a drive
// that TESSIVAR_DRIVES does not map, or maps to a directory that does not exist, is told as that,
// on the screen without the path so that the line fits.
//
// The host BBS's files and the options file are opened read-only and without waiting, and only
// regular files are read: a named pipe put in the user file's place must not hang the run.
//
// For the files the run writes this is the plain layer, how a file is opened for writing, looked
// at, locked, cut and written; which file may be written, and when, is the output's
// (output/target_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_fs.h"

namespace tessivar {

/// An open host file. Closes itself when it goes out of scope, so a run that ends early leaves
/// no file open; CloseFile closes it explicitly and reports a failed close.
struct OpenFile {
  int fd = -1;
  std::string dos_path;   ///< the DOS full path, for messages
  std::string host_path;  ///< the host file opened, for the full message on standard error

  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  ~OpenFile();
};

/// Ends the use of a file with the IoFailure "cannot <operation> <DOS path>: <reason>", the form
/// the error line shows; its detail, for standard error, has the host path in brackets after the
/// DOS path (when one is given), so the sysop can look at the very file.
[[noreturn]] void FailOnFile(std::string_view operation, std::string_view dos_path,
                             std::string_view host_path, std::string_view reason);

/// FailOnFile for `file`.
[[noreturn]] void FailOnFile(std::string_view operation, const OpenFile& file,
                             std::string_view reason);
/// FailOnFile for `file` with the system's reason for the errno value `error`.
[[noreturn]] void FailOnFileWithErrno(std::string_view operation, const OpenFile& file, int error);
/// After an open of the host file that `host` names (for `dos_path`) failed for want of a
/// directory (ENOENT, ENOTDIR): when the drive's own directory is missing (a typing error in
/// TESSIVAR_DRIVES), or is a file, that is the IoFailure; else it returns and the caller tells the
/// open's own failure.
void FailIfDriveRootIsMissing(const DosFs& fs, const HostPath& host, std::string_view operation,
                              std::string_view dos_path);
/// Ends the use of `dos_path`, which names no host file because of the drive table: the screen
/// has `screen_reason` alone, so that the line fits 80 columns whatever the path; standard error
/// has the path as well.
[[noreturn]] void FailOnDrive(std::string_view operation, std::string_view dos_path,
                              std::string screen_reason, std::string_view full_reason);
/// Why a file is not a regular file, in the words of a refusal ("it is a named pipe, not a
/// regular file"); "" when it is one.
std::string WhyNotRegular(const FileStatus& info);

/// Opens an existing file read-only, sharing it with any other program. Give it the path a lookup
/// found, not its full DOS name: the capitals of that name may resolve to another file on a
/// host whose names differ in case.
OpenFile OpenForReading(const DosFs& fs, std::string_view dos_path);
/// Opens the file that a lookup found (FindOrdinaryFile) read-only, by the host path it was found
/// by, sharing it with any other program. `opened`: the open that the lookup made of it
/// (FindOrdinaryFile's `opened`), taken over as it is, since the lookup described that very open;
/// -1: a new open. `status`, when given, gets the open file's status: the lookup's, or that of the
/// check that the new open is of a regular file.
OpenFile OpenFoundForReading(const FoundFile& found, int opened = -1, FileStatus* status = nullptr);
/// The file's status as it is now; a failure is an IoFailure.
FileStatus StatusOf(const OpenFile& file);
/// The file's size in bytes as it is now.
int64_t FileSize(const OpenFile& file);
/// Reads exactly `count` bytes at `offset`; fewer (the file ends first) is an IoFailure whose
/// reason is `short_reason` (e.g. "file is shorter than 360 bytes").
void ReadExactly(const OpenFile& file, int64_t offset, void* buffer, size_t count,
                 std::string_view short_reason);
/// Reads up to `count` bytes at `offset`, fewer only where the file ends; returns how many.
size_t ReadSome(const OpenFile& file, int64_t offset, void* buffer, size_t count);

/// Writes all of `bytes` at the end of the file.
void WriteText(const OpenFile& file, std::string_view bytes);
/// Writes `bytes` at the end of the file until all are written or a write fails, each write
/// tried again while a signal interrupts it; returns how many went out. A failure sets `error`
/// to the system's reason, or to 0 when a write wrote nothing; `error` is left alone when all
/// went out.
size_t WriteUntilFailure(const OpenFile& file, std::string_view bytes, int& error);
/// Ends a write that WriteUntilFailure stopped with `error`: the IoFailure "cannot write ...".
[[noreturn]] void FailToWrite(const OpenFile& file, int error);
/// Closes the file; a failed close is an IoFailure.
void CloseFile(OpenFile& file);

// ---- the plain calls for a file that is written ----
//
// Each returns as the system call does (0 or a descriptor; -1 with errno set to the reason),
// tried again while a signal interrupts it.

/// How OpenForWriting treats what lies under the name.
enum class WriteOpen : uint8_t {
  /// The entry itself, which must be there; a symbolic link at the name is refused (ELOOP).
  kEntry,
  /// The entry, a symbolic link at the name followed.
  kFollowingLink,
  /// Made now: refused when anything lies under the name (EEXIST), so never made through a link.
  kNew,
};

/// Opens the host file for reading and writing, every write at its end (never emptied by the
/// open), without waiting (a named pipe or a socket refuses at once: ENXIO) and never as the
/// run's terminal. A read leaves the access time alone where the system permits it. A file made
/// gets 0666 less the umask.
int OpenForWriting(const std::string& host_path, WriteOpen how);
/// The status of the file at `host_path`, a symbolic link followed (stat).
int StatusAt(const std::string& host_path, FileStatus& info);
/// The status of the entry at `host_path` itself, a symbolic link described as one (lstat).
int EntryStatusAt(const std::string& host_path, FileStatus& info);
/// The status of the open file (fstat).
int StatusOfOpen(const OpenFile& file, FileStatus& info);
/// Cuts (or extends) the open file to `length` bytes.
int CutFile(const OpenFile& file, int64_t length);
/// Takes the exclusive lock of the open file (see SysCalls::lock) without waiting.
int LockFile(const OpenFile& file);
/// Gives up the lock that LockFile took, the file kept open.
int UnlockFile(const OpenFile& file);
/// The open file's size as its end gives it (no fstat, which would stamp the inode anew on some
/// file systems when it is written next); -1 with errno set when it cannot.
int64_t EndOfFile(const OpenFile& file);
/// Whether a lock failed with `error` because another open holds it (rather than because the
/// file system keeps no locks).
bool LockHeldByAnother(int error);
/// Sets `held` to the kind of lock that keeps LockFile from taking the file's lock (see
/// SysCalls::lock_holder); -1 when the system cannot tell.
int LockHolderOf(const OpenFile& file, HeldLock& held);
/// Opens the host file for its lock alone (read and write, so that the system grants an
/// exclusive lock; never waiting, never as the terminal, a symbolic link at the name never
/// followed: ELOOP). `make`: made now, readable and writable by its owner alone (0600 less the
/// umask), and refused when anything lies under the name (EEXIST).
int OpenForLocking(const std::string& host_path, bool make);
/// The account whose rights the run has, as FileStatus::owner names owners.
uint32_t RunUser();
/// Now on a clock that only moves forward, in nanoseconds: for bounding a wait.
int64_t MonotonicNs();
/// Waits about `ns` nanoseconds.
void SleepNs(int64_t ns);

}  // namespace tessivar
