// The rules of the files a run writes, its targets: which file may be opened for writing, how it
// is checked before and after the open, its locks, how its end is made ready for lines, and how
// a write that fails is cut back. The plain open, stat, lock, cut and write are the platform's
// (platform/files/files.h); which file, and when, is said here. Failures are IoFailures worded
// as the file layer words them ("cannot create ...", "cannot append to ...").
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
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "state/run_files.h"
#include "user_file_cache/watched_names.h"

namespace tessivar {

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
  /// seconds". A read lock is no run's (runs take only exclusive locks): where the system tells
  /// that one holds it, the IoFailure "... a read lock of another program holds it" comes at
  /// once, without the wait.
  kThisOpen,
  /// The run's lock, kept in a RunLock from before the target is emptied to the end of the run:
  /// the exclusive lock of kRunLockName, a file of the run's own in the directory that holds the
  /// target (so that renaming the target does not touch it), made when missing with access for
  /// the run's account alone (0600) and then kept. An account that may only read the BBS can
  /// neither open it nor so hold it; a run whose account cannot open it ends with the IoFailure
  /// "cannot lock <DOS path of TESSIVAR.LCK>: <reason>". The lock is not waited for: a second run
  /// ends before it changes anything, with the IoFailure "another Tessivar run is using <DOS
  /// path>". Where the file system keeps no locks the run goes on without it.
  kRun,
};

/// The run's lock file, beside the report (TargetLock::kRun).
inline constexpr std::string_view kRunLockName = "TESSIVAR.LCK";

/// How long an append waits for another open's lock of the same target.
inline constexpr int64_t kAppendLockWaitNs = 5'000'000'000;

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
/// "cannot append to ...". `watched`: what the user file's change watch proves of the names
/// looked at (user_file_cache/watched_names.h), asked once for the whole open; null: every name
/// is asked of the file system.
OpenFile OpenTarget(const DosFs& fs, std::string_view dos_path, const TargetOpening& opening,
                    const HostFiles& host_files, RunTargets& targets,
                    WatchedNamesRec* watched = nullptr);

/// What OpenTarget checks before it changes anything, for a run that writes nothing there
/// (--dry-run): an existing target is opened for writing and checked as OpenTarget does, then
/// closed untouched (no lock, no cut, no write); a missing one that `opening.how` would create is
/// not created, and the directory that would hold it must be there. Failures are the IoFailures
/// OpenTarget would give.
void CheckTarget(const DosFs& fs, std::string_view dos_path, const TargetOpening& opening,
                 const HostFiles& host_files, RunTargets& targets,
                 WatchedNamesRec* watched = nullptr);

/// Whether `file`, a target opened by OpenTarget and held open since (`held`: its status then),
/// would still pass the checks of that open as it is now: the entry under its host name (as the
/// watch proves it, else its lstat) is the very file held, a regular file and no symbolic link,
/// and that file is none of `host_files` (each as the file under its name is now, as OpenTarget
/// compares them) and none of the other targets' places. False: it is to be opened anew.
bool HeldTargetStillPasses(const DosFs& fs, const OpenFile& file, const FileStatus& held,
                           std::string_view name, const HostFiles& host_files, RunTargets& targets,
                           WatchedNamesRec* watched);
/// For an append to a target held open between appends (HeldTargetStillPasses): its lock for
/// this append, as TargetLock::kThisOpen takes it (waited for, the read-lock holder told), and its
/// end made ready for lines as OpenTarget makes it, the size by lseek. The caller writes and
/// gives the lock up (UnlockFile).
void ReadyHeldTargetForAppend(const OpenFile& file);

/// Writes all of `bytes` at the end of the file, or none: when a write fails, the file is first
/// cut back to where it ended before, so a full disk never leaves a part of the bytes behind.
/// For a file that only this open writes meanwhile (a target under its lock).
void WriteWhole(const OpenFile& file, std::string_view bytes);
/// Writes whole lines (each ended by LF) at the end of the file, in as few writes as the system
/// takes. When a write fails, the file is first cut back to the end of the last whole line that
/// went out, so it never ends inside a line, and everything before that line stays.
void WriteLines(const OpenFile& file, std::string_view lines);

}  // namespace tessivar
