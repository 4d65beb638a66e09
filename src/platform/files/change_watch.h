// Change notification: a proof that nothing has changed which costs one system call, where the
// file's status (platform/files/unchanged.h) costs a lookup and a stat of every name.
//
// A watch is armed on a set of files and directories before what depends on them is read (the
// user file's copy: state/user_file_copy.h). From then on the kernel queues an event for every
// change that completes in any of them: a write or a change of status of a file, a name added,
// removed or renamed in a directory, a watched file or directory itself removed or moved. The
// watch also follows the host's mount table. So while the queue is empty (and never overflowed)
// and the mount table has not changed, no change has completed since the watch was armed, and
// a lookup and a read now would find what they found then.
//
// That holds only where the kernel reports every completed change, so a watch is armed only:
// - on local file systems that keep exact times (KeepsExactTimes), and never on overlayfs, whose
//   lower layers change without a word;
// - on every directory from the host's root down to each watched name, both as the name is given
//   and as its links resolve, so that a directory renamed or a link replaced above it is seen;
// - where every watch could be set up (no inotify, a full watch limit: no watch at all).
// Anything else arms nothing, and the caller proves by the status as before. A change through a
// shared memory mapping of a file is never reported (TESSIVAR_REREAD=1 is for such a host).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessivar {

struct ChangeWatch {
  int queue_fd = -1;   ///< the kernel's event queue; -1: nothing is watched
  int mounts_fd = -1;  ///< the host's mount table, which signals each change of it
  /// The host paths watched, every directory above them included; for tests and messages.
  std::vector<std::string> watched;

  ChangeWatch() = default;
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
  ~ChangeWatch();
};

/// Arms `watch` afresh on the files and directories named (absolute host paths), dropping what
/// it watched before. False, with nothing watched, when any of them cannot be watched soundly
/// (see above) or the system cannot watch at all.
bool ArmWatch(ChangeWatch& watch, const std::vector<std::string>& files,
              const std::vector<std::string>& directories);

/// True when the watch is armed and nothing has changed since it was armed, told by one system
/// call. False otherwise; once a change has been seen the watch is dropped, and stays so until it
/// is armed again.
bool NothingChangedSince(ChangeWatch& watch);

/// Drops the watch: nothing is watched until it is armed again.
void DropWatch(ChangeWatch& watch);

}  // namespace tessivar
