// Files on DOS paths. Every failure throws IoFailure with a message that names the operation,
// the DOS full path and the system's reason, and a detail that adds the host path; the top of the
// run shows the message, tells the detail on standard error and exits with 1. A path on a drive
// that TESSIVAR_DRIVES does not map, or maps to a directory that does not exist, is told as that,
// on the screen without the path so that the line fits.
//
// The host BBS's files and the options file are opened read-only and without waiting, and only
// regular files are read: a named pipe put in the user file's place must not hang the run. The
// files the run writes (its targets: the report, the restrict list) are opened only through
// OpenTarget, which holds every rule of what they may be; see there.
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

/// A file the run has read from the host (SYSPATHS.CFG, USERFILE.DAT, TESSIVAR.CFG), by the
/// name it was read under. A target is compared with the file under that name as it is at that
/// moment, never with a device and inode noted earlier: the BBS may replace the file by rename,
/// and the number of the file that went may be given to a file made afterwards. (Keeping the
/// host files open instead would stop a Windows BBS from replacing them.)
struct HostFile {
  std::string host_path;
  std::string dos_path;  ///< for the message that refuses to write it
};
/// The host files read this run, each name once.
using HostFiles = std::vector<HostFile>;

/// Notes the open file among the host files read this run.
void NoteHostFile(HostFiles& host_files, const OpenFile& file);
/// Notes the file that `dos_path` names before it is read: the report is created before the
/// first user record is read, and must not be the user file either.
void NoteHostFileAt(HostFiles& host_files, const DosFs& fs, std::string_view dos_path);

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

// ---- targets: the files the run writes ----
//
// A target is opened only when it is a regular file that is none of the host files, and not the
// same file as another target of the run (the report is never the restrict list), each compared
// as the file under its name is at that moment. This is checked before any open for writing and
// again on the opened file, before anything is cut or written; a refusal is an IoFailure that
// says why ("it is a named pipe, not a regular file", "it is the same file as
// C:\TAVU\USERFILE.DAT") and nothing has changed.
//
// Links: a target whose own name is a symbolic link is followed only when the link is owned by
// the run's effective user, so a link that another account planted in a data directory it may
// write cannot lead a run of root's to another file; a link that the sysop made to a shared list
// keeps working. Nothing is ever made through a link (O_CREAT | O_EXCL | O_NOFOLLOW), so a
// dangling one is refused. The link itself is looked at (lstat) before and after the open, and
// the opened file (fstat) must be the file that was checked: a stat of the name would follow a
// link swapped in meanwhile and prove nothing. Links in the directories above the name are the
// sysop's and are followed. On Windows every file counts as the run's own (FileStatus::owner),
// so a link is followed whoever made it; making one there takes a right that ordinary accounts
// lack.
//
// Opening never waits: a named pipe or a device is refused, never opened to wait for a reader.

/// One of the files a run writes, by every place it may lie at: the report has one, the restrict
/// list the places its lookup searches and the place it is created at.
struct RunTarget {
  std::string name;                    ///< "TESSIVAR.TXT", "RESTRICT.CBV", ...
  std::vector<std::string> dos_paths;  ///< DOS paths, as they are looked for and created
};

/// The targets of a run, noted before the first is opened, and what their lookups keep.
struct RunTargets {
  std::vector<RunTarget> targets;
  /// The places are looked at on every open of a target: a directory's listing is kept while it
  /// is proven unchanged, so that a place that does not exist costs one stat.
  LookupMemo lookup;
};

/// How a target is opened.
enum class TargetOpen : uint8_t {
  /// Made afresh: created when missing, emptied when it exists (the report, at the start).
  kCreate,
  /// An existing file written at its end; a missing one is an IoFailure and nothing is created.
  kAppend,
  /// Appended to when it exists (by then: one made meanwhile by another run is appended to),
  /// created when missing; never emptied (the restrict list).
  kCreateOrAppend,
};

/// The lock an open of a target takes, before anything in the file is cut or written.
enum class TargetLock : uint8_t {
  /// None of its own: the run's lock covers it (the report's entries).
  kNone,
  /// Exclusive, for this open alone (it goes with the close), so that two runs that share the
  /// file never interleave or cut each other's lines. Held by another open, it is waited for a
  /// few seconds at most (kAppendLockWaitNs), then the IoFailure "... kept it locked for 5
  /// seconds".
  kThisOpen,
  /// The run's lock, kept in a RunLock from before the target is emptied to the end of the run.
  /// It is not waited for: a second run ends before it changes anything, with the IoFailure
  /// "another Tessivar run is using <DOS path>". POSIX: taken on the directory that holds the
  /// target (which renaming the target does not touch) and on the target's open. Windows cannot
  /// lock a directory: there it is the target's lock alone. Where the file system keeps no
  /// locks the run goes on without it.
  kRun,
};

/// How long an append waits for another open's lock of the same target.
inline constexpr int64_t kAppendLockWaitNs = 5'000'000'000;

/// The run's lock (TargetLock::kRun), held while these stay open.
struct RunLock {
  OpenFile directory;  ///< the directory holding the report, locked (POSIX)
  OpenFile target;     ///< a descriptor of the report's open that holds its lock
};

struct TargetOpening {
  std::string_view name;  ///< which of the run's targets is opened: its own places are not
                          ///< compared with it
  TargetOpen how = TargetOpen::kAppend;
  TargetLock lock = TargetLock::kNone;
  RunLock* run_lock = nullptr;  ///< where TargetLock::kRun keeps the lock
};

/// Opens target `opening.name` at `dos_path` (a name matching an existing entry regardless of
/// case is that entry) for writing at its end, with every rule above: a regular file that is none
/// of `host_files` and none of the other targets' places, links followed only as said, the lock
/// taken. Then, kCreate: emptied; kAppend and kCreateOrAppend: a trailing end-of-file mark
/// removed (the first byte 26 among the last 128 bytes that is followed only by bytes 26, CR and
/// LF), and CR LF added when the text kept is not empty and does not end with LF, so the next
/// line written starts a line of its own. Failures are IoFailures worded "cannot create ..." or
/// "cannot append to ...".
OpenFile OpenTarget(const DosFs& fs, std::string_view dos_path, const TargetOpening& opening,
                    const HostFiles& host_files, RunTargets& targets);

/// What OpenTarget checks before it changes anything, for a run that writes nothing there
/// (--dry-run): an existing target is opened for writing and checked as OpenTarget does, then
/// closed untouched (no lock, no cut, no write); a missing one that `opening.how` would create is
/// not created, and the directory that would hold it must be there. Failures are the IoFailures
/// OpenTarget would give.
void CheckTarget(const DosFs& fs, std::string_view dos_path, const TargetOpening& opening,
                 const HostFiles& host_files, RunTargets& targets);

/// OpenTarget for a file that is no target of a run's: kCreate without a lock.
OpenFile CreateTextFile(const DosFs& fs, std::string_view dos_path, const HostFiles& host_files);
/// OpenTarget for a file that is no target of a run's: kAppend without a lock.
OpenFile OpenTextForAppend(const DosFs& fs, std::string_view dos_path, const HostFiles& host_files);

/// Writes all of `bytes` at the end of the file.
void WriteText(const OpenFile& file, std::string_view bytes);
/// Writes all of `bytes` at the end of the file, or none: when a write fails, the file is first
/// cut back to where it ended before, so a full disk never leaves a part of the bytes behind.
/// For a file that only this open writes meanwhile (a target under its lock).
void WriteWhole(const OpenFile& file, std::string_view bytes);
/// Writes whole lines (each ended by LF) at the end of the file, in as few writes as the system
/// takes. When a write fails, the file is first cut back to the end of the last whole line that
/// went out, so it never ends inside a line, and everything before that line stays.
void WriteLines(const OpenFile& file, std::string_view lines);
/// Closes the file; a failed close is an IoFailure.
void CloseFile(OpenFile& file);

}  // namespace tessivar
