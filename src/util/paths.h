// The shared path helpers, on the DOS path layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_fs.h"

namespace tessivar {

/// Looks for `name` first under that name alone (a bare name: the current directory), then in
/// each directory of `dirlist` in turn. dirlist separates directories with ';'; a '\' goes between
/// a directory and the name unless the directory ends in '\' or ':'; an empty entry (a leading ';'
/// or two in a row) is the root of the current drive; a ';' at the very end adds nothing. A hit
/// must be an ordinary file (FindOrdinaryFile). On a hit fills `found` (the path it was found
/// under, its host path and status) and returns true. A lookup repeated many times passes a
/// `memo`: the same places in the same order, the same answer. `opened`: as for
/// FindOrdinaryFile, the open of the file found where the lookup opened it, else -1.
bool FindFile(const DosFs& fs, std::string_view name, std::string_view dirlist, FoundFile& found,
              LookupMemo* memo = nullptr, int* opened = nullptr);

/// The places FindFile looks, in its order, until `is_there` holds for one: true when one does.
/// Made one by one: the user file's lookup is made for every scan and every re-read of a record.
template <typename IsThere>
bool AnyFilePlace(std::string_view name, std::string_view dirlist, IsThere is_there) {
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

/// The places FindFile looks for `name` along `dirlist`, in its order: `name` itself, then the
/// path of `name` in each directory.
std::vector<std::string> FindFilePlaces(std::string_view name, std::string_view dirlist);

/// The places FindFile(name, dirlist) looks, for a message that it found nothing: each full DOS
/// path with its host path (DosAndHostPath), in the order they are tried, each once, separated by
/// ", ".
std::string PlacesLookedIn(const DosFs& fs, std::string_view name, std::string_view dirlist);

/// The directory list along which the paths record and the options file are looked for: ".;"
/// then PATH in DOS form. The list is a string of at most 255 characters, so a long PATH is cut,
/// possibly in the middle of a directory name.
std::string PathSearchList(std::string_view path_variable);

}  // namespace tessivar
