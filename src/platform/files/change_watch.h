// Change notification: a proof that nothing has changed which costs one system call, where the
// file's status (user_file_cache/status_proof.h) costs a lookup and a stat of every name.
//
// A watch is armed on what a copy depends on before the copy is read (the user file's copy:
// user_file_cache/user_file_cache.h): the files whose bytes it holds, and the names that its
// lookups look up in their directories. From then on the kernel queues an event for every change
// that completes in a watched file (a write, a change of status, the file removed or moved), and
// for every name added, removed or renamed in a watched directory; of those, the watch counts the
// ones about a name it was armed for, compared without regard to case as the lookups compare. Every
// directory above each name is watched for the name below it, so that a directory renamed or a link
// replaced above the file counts. The watch also follows the host's mount table. So while no event
// that counts has come (the queue never overflowed) and the mount table has not changed, no change
// has completed since the watch was armed that a lookup and a read now would see.
//
// That holds only where the kernel reports every completed change, so a watch is armed only:
// - on local file systems that keep exact times (KeepsExactTimes), never on overlayfs, whose
//   lower layers change without a word; on Windows on local fixed disks with NTFS or ReFS, each
//   directory through ReadDirectoryChangesW and its own times (the table's watch_path), with no
//   mount table to follow;
// - on every directory from the host's root down to each watched name, both as the name is given
//   and as its links resolve;
// - where every watch could be set up (no inotify, a full watch limit: no watch at all).
// Anything else arms nothing, and the caller proves by the status as before. A change through a
// shared memory mapping of a file is never reported (TESSIVAR_REREAD=1 is for such a host). A
// directory's own mode or owner changed is no change either: it changes no byte of the file and
// no name a lookup finds, so the copy goes on standing for the file (where the status proves, a
// directory that can no longer be searched ends the run at the next pass, as a re-read would).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/run_acts.h"

namespace tessivar {

struct ChangeWatch {
  int queue_fd = -1;   ///< the kernel's event queue; -1: nothing is watched
  int mounts_fd = -1;  ///< the host's mount table, which signals each change of it
  int ready_fd = -1;   ///< ready when either has something to tell (one question for both)
  /// A queue that a drop emptied of its watches, for the next arming: closing a queue waits for
  /// the kernel to release its watches (a grace period, up to some 20 ms, at every change of a
  /// file that keeps changing), while a queue emptied and used again costs nothing.
  int spare_queue_fd = -1;
  /// Per watch number: the names that count in that directory, in capitals a-z; none: every
  /// event of it counts (a watched file).
  std::vector<std::pair<int, std::vector<std::string>>> counted;
  /// The host paths watched, one for each entry of `counted`; for tests and messages too.
  std::vector<std::string> watched;
  /// Which arming this is: every arming gets a number of its own, so that what was noted under
  /// one is never taken as proven by a later one.
  uint64_t arming = 0;
  /// Entries the run made itself (NoteOwnCreation): per watch number, a name whose one creation
  /// is no change, since the run knows what it made.
  std::vector<std::pair<int, std::string>> own_creations;
  /// The span after the last poll that told of no change, under the arming `quiet_arming`: a
  /// question asked again before the run's next act takes that answer (platform/os/run_acts.h).
  QuietSpan quiet;
  uint64_t quiet_arming = 0;

  ChangeWatch() = default;
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
  /// A watch moved from is left watching nothing.
  ChangeWatch(ChangeWatch&& other) noexcept;
  ChangeWatch& operator=(ChangeWatch&& other) noexcept;
  ~ChangeWatch();
};

/// Arms `watch` afresh, dropping what it watched before, on `files` (absolute host paths: their
/// bytes and status) and on `looked_up` (absolute host paths of names that a lookup looked up,
/// there or not: their presence, absence, kind and status in their directory). False, with
/// nothing watched, when any of them cannot be watched soundly (see above) or the system cannot
/// watch at all.
///
/// `also` (absolute host paths) are more names whose presence and kind the watch is to tell of,
/// where it can without watching more: each counts only when its directory is watched already
/// for `files` or `looked_up` (so all above it is watched too); the others are left out, and
/// WatchCovers says which were taken.
bool ArmWatch(ChangeWatch& watch, const std::vector<std::string>& files,
              const std::vector<std::string>& looked_up, const std::vector<std::string>& also = {});

/// True when the armed watch counts every change of the last name of `host_path` (any letter
/// case) in its directory (a host path exactly as watched): its being added, removed or renamed.
bool WatchCovers(const ChangeWatch& watch, const std::string& host_path);

/// True when the watch is armed and nothing that counts has changed since it was armed: one
/// system call while nothing at all has happened there, none when the last answer was given since
/// the run's last act and stands (run_acts.h). False otherwise; once a change that
/// counts has been seen the watch is dropped, and stays so until it is armed again.
bool NothingChangedSince(ChangeWatch& watch);

/// Tells the watch that the run has just made the file `host_path` itself (an exclusive create
/// that succeeded, so no one else made it): that one creation is not counted, where the watch
/// counts the name. Whatever was proven under the watch before it is proven afresh: the watch
/// takes a new arming number.
void NoteOwnCreation(ChangeWatch& watch, const std::string& host_path);

/// Drops the watch: nothing is watched until it is armed again.
void DropWatch(ChangeWatch& watch);
/// DropWatch at the end of the run: the queue is closed so that the process's end does not wait
/// for its release (Sys().close_at_exit).
void DropWatchAtExit(ChangeWatch& watch);

}  // namespace tessivar
