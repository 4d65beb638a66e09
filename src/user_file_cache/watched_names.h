// The names the user file's change watch covers besides the user file's own: the host files and
// the places of the run's targets, where the watch watches their directories already
// (ArmUserFileWatch). While it stands, a target's lookups and checks are answered from memory:
// each name is asked of the file system once for each arming, after it, and then the watch's
// one poll tells that it cannot have been added, removed or renamed since. A name that is a
// symbolic link is never answered so, since what it leads to lies elsewhere. The DOS lookup
// itself (platform/files/dos_fs.h) knows nothing of this: every answer that is not from memory
// is its own, through the lookup's memo (whose listings status_proof.h vouches for).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/change_watch.h"
#include "platform/files/dos_fs.h"
#include "platform/os/syscalls.h"

namespace tessivar {

/// A lookup's answer as the watch proves it, made after its arming.
struct ProvenLookup {
  std::string dos_path;
  uint64_t arming = 0;
  bool found = false;
  std::string host_path;  ///< when found
  FileStatus status;      ///< when found: which file and of what kind (its size and times: then)
};

/// A host name's entry (its lstat) as the watch proves it, taken after its arming.
struct ProvenEntry {
  std::string host_path;
  uint64_t arming = 0;
  bool present = false;
  FileStatus status;  ///< when present
};

/// What the watch proves of the names it covers, kept from check to check.
struct WatchedNamesRec {
  /// The user file's copy's watch (UserFileCacheRec::watch); it proves nothing while it is not
  /// armed.
  ChangeWatch* watch = nullptr;
  std::vector<ProvenLookup> lookups;
  std::vector<ProvenEntry> entries;
  /// Within one check (WatchAskedOnce): the arming under which the watch was asked and stood,
  /// whose answer then holds for every name the check looks at; 0 when it has not been asked.
  bool in_one_check = false;
  uint64_t asked_arming = 0;
};

/// The watch asked once for a check that looks at several names it covers (a target's lookup and
/// its checks before its open), while this lives: its one answer holds for all of them, as a stat
/// of each at that moment would tell. A check within another is part of it. Null: nothing to do.
struct WatchAskedOnce {
  WatchedNamesRec* names;
  bool was_in_one_check = false;
  uint64_t had_asked = 0;
  explicit WatchAskedOnce(WatchedNamesRec* watched) : names(watched) {
    if (names == nullptr) return;
    was_in_one_check = names->in_one_check;
    had_asked = names->asked_arming;
    if (!was_in_one_check) names->asked_arming = 0;
    names->in_one_check = true;
  }
  ~WatchAskedOnce() {
    if (names == nullptr) return;
    names->in_one_check = was_in_one_check;
    names->asked_arming = was_in_one_check ? had_asked : 0;
  }
  WatchAskedOnce(const WatchAskedOnce&) = delete;
  WatchAskedOnce& operator=(const WatchAskedOnce&) = delete;
};

/// The entry under the host name `host_path` (its lstat) as the watch proves it now: true, with
/// `present` and `status` set, when it can; false when the watch cannot tell (none, not armed, a
/// change told, a name it does not cover), and the caller asks the system. Null `names`: false.
bool WatchedEntryOf(WatchedNamesRec* names, const std::string& host_path, bool& present,
                    FileStatus& status);

/// FindOrdinaryFile through `memo` (its listings vouched for first), answered from memory where
/// the watch proves the lookup: a miss in the directory that the path names as spelled, where
/// the watch counts the name, and a file found under a name that the watch counts and that is no
/// link. Where the watch answers, `found.status` is the stat of when the name was first looked
/// up under the watch: the same file, of the same kind, but its size and times may have moved
/// since.
bool FindWatchedFile(WatchedNamesRec* names, const DosFs& fs, std::string_view dos_path,
                     FoundFile& found, LookupMemo& memo);

/// FindFile (util/paths.h) through FindWatchedFile: `name` alone, then in each directory of
/// `dirlist`.
bool FindWatchedFileAlong(WatchedNamesRec* names, const DosFs& fs, std::string_view name,
                          std::string_view dirlist, FoundFile& found, LookupMemo& memo);

/// ResolveDosPath through `memo`, where the watch may tell that the path exists as spelled.
HostPath ResolveWatchedPath(WatchedNamesRec* names, const DosFs& fs, std::string_view dos_path,
                            LookupMemo& memo);

/// Whether the watch is armed and has told of no change since its arming (one poll, or the one
/// poll of the check this is part of): true with `arming` set to that arming's number. What was
/// looked at under that arming, of the names the watch covers, is then as it was.
bool WatchStands(WatchedNamesRec* names, uint64_t& arming);

/// Tells the watch that the run has just made the file `host_path` itself (NoteOwnCreation).
void NoteOwnCreation(WatchedNamesRec* names, const std::string& host_path);

}  // namespace tessivar
