#include "util/paths.h"

#include "util/strings.h"

namespace tessivar {

namespace {

/// The places FindFile looks, in its order, until `is_there` holds for one: that place, or "".
template <typename IsThere>
std::string FirstPlace(std::string_view name, std::string_view dirlist, IsThere is_there) {
  if (is_there(name)) return std::string(name);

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
    if (is_there(candidate)) return candidate;
  }
  return "";
}

}  // namespace

std::string FindFile(const DosFs& fs, std::string_view name, std::string_view dirlist) {
  return FirstPlace(name, dirlist,
                    [&](std::string_view place) { return IsOrdinaryFile(fs, place); });
}

std::vector<std::string> FindFilePlaces(std::string_view name, std::string_view dirlist) {
  std::vector<std::string> places;
  FirstPlace(name, dirlist, [&](std::string_view place) {
    places.emplace_back(place);
    return false;
  });
  return places;
}

bool FindFile(const DosFs& fs, LookupMemo& memo, std::string_view name, std::string_view dirlist,
              FoundFile& found) {
  return !FirstPlace(name, dirlist, [&](std::string_view place) {
            return FindOrdinaryFile(fs, memo, place, found);
          }).empty();
}

std::string PathSearchList(std::string_view path_variable) {
  return LeftStr(".;" + std::string(path_variable), 255);
}

}  // namespace tessivar
