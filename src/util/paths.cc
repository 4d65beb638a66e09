#include "util/paths.h"

#include "util/strings.h"

namespace tessivar {

bool FindFile(const DosFs& fs, std::string_view name, std::string_view dirlist, FoundFile& found,
              LookupMemo* memo) {
  if (FindOrdinaryFile(fs, name, found, memo)) return true;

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
    if (FindOrdinaryFile(fs, candidate, found, memo)) return true;
  }
  return false;
}

std::string PathSearchList(std::string_view path_variable) {
  return LeftStr(".;" + std::string(path_variable), 255);
}

}  // namespace tessivar
