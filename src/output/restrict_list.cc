#include "output/restrict_list.h"

#include <algorithm>
#include <string>

#include "hostdata/readers.h"
#include "output/target_files.h"
#include "output/targets.h"
#include "platform/files/change_watch.h"
#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "state/run_state.h"
#include "user_file_cache/user_file_cache.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

namespace {

constexpr size_t kPhoneWidth = sizeof UserRec::Phone1;

/// Where the list is created when the lookup finds none. Not always a place the lookup searched:
/// a blank data directory gives "\RESTRICT.CBV" in the root while only the current directory was
/// searched, and "C:" gives "C:\RESTRICT.CBV" while "C:RESTRICT.CBV" was.
std::string CreationPlace(const RunState& state) {
  return DataDirectory(state) + "\\" + std::string(kRestrictListName);
}

}  // namespace

std::string RestrictLine(const char* phone) {
  // Each number is written at its full width, trailing spaces included, as one line. A field
  // holding "1\r\n555-0100" must not add a second number.
  return LineSafe(FieldToStr(phone, kPhoneWidth)) + "\r\n";
}

bool ShouldRestrict(int32_t threshold, int64_t phone_matches) {
  if (threshold < 0) return false;
  return phone_matches >= threshold;
}

std::vector<std::string> RestrictListPlaces(const RunState& state, const RunResources& resources) {
  std::vector<std::string> places;
  std::vector<std::string> full_paths;
  std::vector<std::string> candidates = FindFilePlaces(kRestrictListName, DataDirectory(state));
  candidates.push_back(CreationPlace(state));
  // Each place once: the place of creation is mostly the data directory's place again.
  for (std::string& place : candidates) {
    std::string full_path = ExpandDosPath(resources.fs, place);
    if (std::find(full_paths.begin(), full_paths.end(), full_path) != full_paths.end()) continue;
    full_paths.push_back(std::move(full_path));
    places.push_back(std::move(place));
  }
  return places;
}

namespace {

/// OpenRestrictListToAppend; `arming`: the change watch's arming under which it was looked up
/// and checked, 0 when the watch did not stand.
OpenFile OpenListToAppend(RunState& state, RunResources& resources, uint64_t& arming) {
  OpenFile list;
  arming = 0;
  {
    // The places the lookup looks at and the names the checks look at, as they are at one
    // moment.
    WatchedNamesRec& watched = UserFileCacheOf(resources).watched_names;
    WatchAskedOnce question(&watched);
    FoundFile found;
    bool exists = FindWatchedFileAlong(&watched, resources.fs, kRestrictListName,
                                       DataDirectory(state), found, resources.target_lookup);
    // Opened under a lock of its own for this user's two lines: two runs that share the list (two
    // nodes, through links) never interleave or cut each other's lines. A list that another run
    // creates meanwhile is appended to, never emptied.
    list = exists ? OpenRunTarget(resources, kRestrictListName, found.dos_path, TargetOpen::kAppend,
                                  TargetLock::kThisOpen)
                  : OpenRunTarget(resources, kRestrictListName, CreationPlace(state),
                                  TargetOpen::kCreateOrAppend, TargetLock::kThisOpen);
    uint64_t standing = 0;
    if (WatchStands(&watched, standing)) arming = standing;
  }
  return list;
}

/// Whether the list held since an earlier append may take this one: the change watch has stood
/// since the arming it was opened under, its lookup still leads to the very file held, and that
/// file passes the open's checks as it is now (HeldTargetStillPasses).
bool HeldListStands(RunState& state, RunResources& resources, const HeldTarget& held) {
  WatchedNamesRec& watched = UserFileCacheOf(resources).watched_names;
  WatchAskedOnce question(&watched);
  uint64_t arming = 0;
  if (held.arming == 0 || !WatchStands(&watched, arming) || arming != held.arming) return false;
  FoundFile found;
  if (!FindWatchedFileAlong(&watched, resources.fs, kRestrictListName, DataDirectory(state), found,
                            resources.target_lookup) ||
      found.host_path != held.file.host_path || found.status.device != held.device ||
      found.status.inode != held.inode) {
    return false;
  }
  FileStatus status;
  status.type = FileType::kRegular;
  status.device = held.device;
  status.inode = held.inode;
  return HeldTargetStillPasses(resources.fs, held.file, status, kRestrictListName,
                               resources.host_files, resources.targets, &watched);
}

}  // namespace

OpenFile OpenRestrictListToAppend(RunState& state, RunResources& resources) {
  uint64_t arming = 0;
  return OpenListToAppend(state, resources, arming);
}

OpenFile& RestrictListForAppend(RunState& state, RunResources& resources) {
  HeldTarget& held = resources.restrict_list;
  if (held.file.fd >= 0) {
    if (HeldListStands(state, resources, held)) {
      ReadyHeldTargetForAppend(held.file);
      return held.file;
    }
    CloseFile(held.file);
  }
  held.file = OpenListToAppend(state, resources, held.arming);
  if (held.arming != 0) {
    FileStatus status = StatusOf(held.file);
    held.device = status.device;
    held.inode = status.inode;
  }
  return held.file;
}

void EndRestrictListAppend(RunResources& resources) {
  HeldTarget& held = resources.restrict_list;
  if (held.file.fd < 0) return;
  // Kept for the next append only while the watch stood for its open, and only once its lock is
  // given up: a lock that cannot be given up goes with the close.
  if (held.arming != 0 && UnlockFile(held.file) == 0) return;
  CloseFile(held.file);
}

void CloseRestrictList(RunResources& resources) {
  if (resources.restrict_list.file.fd >= 0) CloseFile(resources.restrict_list.file);
}

void AddToRestrictList(RunState& state, RunResources& resources, const char* phone1,
                       const char* phone2) {
  OpenFile& list = RestrictListForAppend(state, resources);
  // Both lines or neither: a full disk never leaves a part of a number to be glued to the next.
  WriteWhole(list, RestrictLine(phone1) + RestrictLine(phone2));
  EndRestrictListAppend(resources);
}

void CheckRestrictList(RunState& state, RunResources& resources) {
  FoundFile found;
  if (FindWatchedFileAlong(&UserFileCacheOf(resources).watched_names, resources.fs,
                           kRestrictListName, DataDirectory(state), found,
                           resources.target_lookup)) {
    CheckRunTarget(resources, kRestrictListName, found.dos_path, TargetOpen::kAppend);
  } else {
    CheckRunTarget(resources, kRestrictListName, CreationPlace(state), TargetOpen::kCreateOrAppend);
  }
}

}  // namespace tessivar
