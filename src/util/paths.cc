/*
 * Finds files along a ';' list and names the places tried. FindFile and FindFilePlaces both walk
 * AnyFilePlace, so the places a message shows follow the lookup's own order.
 */
#include "util/paths.h"

#include <vector>

#include "util/strings.h"

namespace tessivar {

bool FindFile(const DosFs& fs, std::string_view name, std::string_view dirlist, FoundFile& found,
              LookupMemo* memo, int* opened) {
  return AnyFilePlace(name, dirlist, [&](std::string_view place) {
    return FindOrdinaryFile(fs, place, found, memo, opened);
  });
}

std::vector<std::string> FindFilePlaces(std::string_view name, std::string_view dirlist) {
  std::vector<std::string> places;
  AnyFilePlace(name, dirlist, [&](std::string_view place) {
    places.emplace_back(place);
    // Refusing each place keeps the walk going to the end of the list.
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
  // The ".;" counts toward the 255, so at most 253 characters of path_variable remain.
  return LeftStr(".;" + std::string(path_variable), 255);
}

}  // namespace tessivar
