#include "util/paths.h"

#include "util/strings.h"

namespace tessivar {

namespace {

/// Where `name` lies in the directory `dir`, an entry of a FindFile list.
std::string PlaceIn(std::string_view dir, std::string_view name) {
  if (dir.empty()) return "\\" + std::string(name);  // the root of the current drive
  if (dir.back() == '\\' || dir.back() == ':') return std::string(dir) + std::string(name);
  return std::string(dir) + "\\" + std::string(name);
}

}  // namespace

bool FindFile(const DosFs& fs, std::string_view name, std::string_view dirlist, FoundFile& found,
              LookupMemo* memo) {
  if (FindOrdinaryFile(fs, name, found, memo)) return true;

  // Each entry runs up to the next ';', which is taken with it: so a ';' at the very end ends
  // the list without adding an entry, while a leading one or two in a row give an empty entry.
  while (!dirlist.empty()) {
    size_t end = dirlist.find(';');
    std::string_view dir = dirlist.substr(0, end);
    dirlist = end == std::string_view::npos ? std::string_view() : dirlist.substr(end + 1);

    if (FindOrdinaryFile(fs, PlaceIn(dir, name), found, memo)) return true;
  }
  return false;
}

std::vector<std::string> FindFilePlaces(std::string_view name, std::string_view dirlist) {
  std::vector<std::string> places = {std::string(name)};
  while (!dirlist.empty()) {
    size_t end = dirlist.find(';');
    places.push_back(PlaceIn(dirlist.substr(0, end), name));
    dirlist = end == std::string_view::npos ? std::string_view() : dirlist.substr(end + 1);
  }
  return places;
}

std::string PathSearchList(std::string_view path_variable) {
  return LeftStr(".;" + std::string(path_variable), 255);
}

}  // namespace tessivar
