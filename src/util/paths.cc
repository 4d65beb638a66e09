#include "util/paths.h"

#include <vector>

#include "util/strings.h"

namespace tessivar {

namespace {

/// The places FindFile looks, in its order, until `is_there` holds for one: true when one does.
/// Made one by one: the user file's lookup is made for every scan and every re-read of a record.
template <typename IsThere>
bool AnyPlace(std::string_view name, std::string_view dirlist, IsThere is_there) {
  if (is_there(name)) return true;

  // Each entry runs up to the next ';', which is taken with it: so a ';' at the very end ends
  // the list without adding an entry, while a leading one or two in a row give an empty entry.
  while (!dirlist.empty()) {
    size_t end = dirlist.find(';');
    std::string_view dir = dirlist.substr(0, end);
    dirlist = end == std::string_view::npos ? std::string_view() : dirlist.substr(end + 1);

    std::string candidate;
    if (dir.empty()) {
      candidate = "\\" + std::string(name);  // the root of the current drive
    } else if (dir.back() == '\\' || dir.back() == ':') {
      candidate = std::string(dir) + std::string(name);
    } else {
      candidate = std::string(dir) + "\\" + std::string(name);
    }
    if (is_there(candidate)) return true;
  }
  return false;
}

}  // namespace

bool FindFile(const DosFs& fs, std::string_view name, std::string_view dirlist, FoundFile& found,
              LookupMemo* memo) {
  return AnyPlace(name, dirlist,
                  [&](std::string_view place) { return FindOrdinaryFile(fs, place, found, memo); });
}

std::vector<std::string> FindFilePlaces(std::string_view name, std::string_view dirlist) {
  std::vector<std::string> places;
  AnyPlace(name, dirlist, [&](std::string_view place) {
    places.emplace_back(place);
    return false;
  });
  return places;
}

std::string PlacesLookedIn(const DosFs& fs, std::string_view name, std::string_view dirlist) {
  std::vector<std::string> shown;
  std::string text;
  for (const std::string& place : FindFilePlaces(name, dirlist)) {
    // "TESSIVAR.CFG" and ".\TESSIVAR.CFG" are one place.
    std::string full = ExpandDosPath(fs, place);
    bool again = false;
    for (const std::string& known : shown) again = again || known == full;
    if (again) continue;
    shown.push_back(full);
    if (!text.empty()) text += ", ";
    text += DosAndHostPath(fs, place);
  }
  return text;
}

std::string PathSearchList(std::string_view path_variable) {
  return LeftStr(".;" + std::string(path_variable), 255);
}

}  // namespace tessivar
