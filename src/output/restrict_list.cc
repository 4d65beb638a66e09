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

OpenFile OpenRestrictListToAppend(RunState& state, RunResources& resources) {
  OpenFile list;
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
  }
  return list;
}

void AddToRestrictList(RunState& state, RunResources& resources, const char* phone1,
                       const char* phone2) {
  OpenFile list = OpenRestrictListToAppend(state, resources);
  // Both lines or neither: a full disk never leaves a part of a number to be glued to the next.
  WriteWhole(list, RestrictLine(phone1) + RestrictLine(phone2));
  CloseFile(list);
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
