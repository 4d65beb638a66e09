#include "user_file_cache/watched_names.h"

#include <algorithm>
#include <cerrno>

#include "platform/files/files.h"
#include "user_file_cache/status_proof.h"
#include "util/paths.h"

namespace tessivar {

namespace {

/// Of each kind, no more than this many names are kept.
constexpr size_t kMaxProven = 16;

/// The watch when it is armed and has told of no change just now (one poll, or the one poll of
/// the check this is part of); else null.
ChangeWatch* StandingWatch(WatchedNamesRec* names) {
  if (names == nullptr || names->watch == nullptr) return nullptr;
  ChangeWatch& watch = *names->watch;
  if (watch.queue_fd < 0) return nullptr;
  if (names->in_one_check && names->asked_arming == watch.arming) return &watch;
  if (!NothingChangedSince(watch)) return nullptr;
  if (names->in_one_check) names->asked_arming = watch.arming;
  return &watch;
}

/// What is proven under `arming` is kept; what an earlier arming proved goes.
template <typename Proven>
void KeepOnlyArming(std::vector<Proven>& proven, uint64_t arming) {
  std::erase_if(proven, [&](const Proven& p) { return p.arming != arming; });
  if (proven.size() >= kMaxProven) proven.clear();
}

/// The lookup of `dos_path` as the watch proves it, or null when it cannot: made now (after the
/// arming) the first time, then answered from memory while the watch stands. Every directory that
/// the watch covers a name in is watched for the name below it all the way up, so no other
/// spelling can appear on the way without its telling.
const ProvenLookup* ProvenLookupOf(WatchedNamesRec* names, const DosFs& fs,
                                   std::string_view dos_path, LookupMemo& memo) {
  ChangeWatch* watch = StandingWatch(names);
  if (watch == nullptr) return nullptr;
  for (const ProvenLookup& proven : names->lookups) {
    if (proven.dos_path == dos_path && proven.arming == watch->arming) return &proven;
  }
  std::string spelled = SpelledHostPath(fs, dos_path, &memo);
  if (spelled.empty() || !WatchCovers(*watch, spelled)) return nullptr;
  ProvenLookup proven;
  proven.dos_path = std::string(dos_path);
  proven.arming = watch->arming;
  FoundFile found;
  VouchForListings(memo);
  proven.found = FindOrdinaryFile(fs, dos_path, found, &memo);
  if (proven.found) {
    // Its own name in its own directory (another spelling of one on the way leads elsewhere),
    // each directory above it watched as it is for the name below; and no link, which leads
    // where the watch may not look.
    FileStatus entry;
    if (!WatchCovers(*watch, found.host_path) || EntryStatusAt(found.host_path, entry) != 0 ||
        entry.type == FileType::kSymlink || entry.device != found.status.device ||
        entry.inode != found.status.inode) {
      return nullptr;
    }
    proven.host_path = found.host_path;
    proven.status = found.status;
  }
  KeepOnlyArming(names->lookups, watch->arming);
  return &names->lookups.emplace_back(std::move(proven));
}

}  // namespace

bool WatchedEntryOf(WatchedNamesRec* names, const std::string& host_path, bool& present,
                    FileStatus& status) {
  ChangeWatch* watch = StandingWatch(names);
  if (watch == nullptr) return false;
  for (const ProvenEntry& proven : names->entries) {
    if (proven.host_path == host_path && proven.arming == watch->arming) {
      present = proven.present;
      status = proven.status;
      return true;
    }
  }
  if (!WatchCovers(*watch, host_path)) return false;
  ProvenEntry proven;
  proven.host_path = host_path;
  proven.arming = watch->arming;
  // Taken after the arming: from here on every change of the name is told.
  if (EntryStatusAt(host_path, proven.status) == 0) {
    proven.present = true;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return false;
  }
  KeepOnlyArming(names->entries, watch->arming);
  names->entries.push_back(proven);
  present = proven.present;
  status = proven.status;
  return true;
}

bool FindWatchedFile(WatchedNamesRec* names, const DosFs& fs, std::string_view dos_path,
                     FoundFile& found, LookupMemo& memo) {
  if (const ProvenLookup* proven = ProvenLookupOf(names, fs, dos_path, memo)) {
    if (!proven->found) return false;
    found.dos_path.assign(dos_path);
    found.full_path = ExpandDosPath(fs, dos_path, memo);
    found.host_path = proven->host_path;
    found.status = proven->status;
    return true;
  }
  VouchForListings(memo);
  return FindOrdinaryFile(fs, dos_path, found, &memo);
}

bool FindWatchedFileAlong(WatchedNamesRec* names, const DosFs& fs, std::string_view name,
                          std::string_view dirlist, FoundFile& found, LookupMemo& memo) {
  return AnyFilePlace(name, dirlist, [&](std::string_view place) {
    return FindWatchedFile(names, fs, place, found, memo);
  });
}

HostPath ResolveWatchedPath(WatchedNamesRec* names, const DosFs& fs, std::string_view dos_path,
                            LookupMemo& memo) {
  std::string spelled = SpelledHostPath(fs, dos_path, &memo);
  FileStatus info;
  bool present = false;
  bool exists = !spelled.empty() && WatchedEntryOf(names, spelled, present, info) && present;
  return ResolveDosPath(fs, dos_path, &memo, exists);
}

bool WatchStands(WatchedNamesRec* names, uint64_t& arming) {
  ChangeWatch* watch = StandingWatch(names);
  if (watch == nullptr) return false;
  arming = watch->arming;
  return true;
}

void NoteOwnCreation(WatchedNamesRec* names, const std::string& host_path) {
  if (names == nullptr || names->watch == nullptr) return;
  ChangeWatch& watch = *names->watch;
  bool asked = names->in_one_check && names->asked_arming == watch.arming;
  NoteOwnCreation(watch, host_path);
  // The run's own creation changes nothing that the check's one answer told.
  if (asked) names->asked_arming = watch.arming;
}

}  // namespace tessivar
