#include "platform/files/change_watch.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/files/dos_fs_os.h"
#include "platform/files/syscalls.h"
#include "platform/files/unchanged.h"

namespace tessivar {

namespace {

/// `path` as given and as its links resolve, appended to `spellings`, and every directory above
/// each of them up to the root, appended to `above`; false when the path cannot be split.
bool AddWithDirectoriesAbove(const std::string& path, std::vector<std::string>& spellings,
                             std::vector<std::string>& above) {
  std::vector<std::string> own = {path};
  std::string canonical;
  if (Sys().realpath(path.c_str(), canonical) == 0 && canonical != path) own.push_back(canonical);
  for (const std::string& spelling : own) {
    HostPathParts parts;
    if (!SplitHostPath(spelling, "", parts)) return false;
    spellings.push_back(spelling);
    while (!parts.components.empty()) {
      parts.components.pop_back();
      above.push_back(JoinHostPath(parts.root, parts.components));
    }
  }
  return true;
}

/// True when the file system that holds `path` reports every change that completes in it.
bool ReportsEveryChange(const std::string& path, bool directory) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (directory ? O_DIRECTORY : 0);
  int fd = Sys().open(path.c_str(), flags, 0);
  if (fd < 0) return false;
  std::string name;
  bool reports =
      Sys().file_system_name(fd, name) == 0 && KeepsExactTimes(name) && name != "overlayfs";
  Sys().close(fd);
  return reports;
}

}  // namespace

ChangeWatch::~ChangeWatch() {
  DropWatch(*this);
}

void DropWatch(ChangeWatch& watch) {
  if (watch.queue_fd >= 0) Sys().close(watch.queue_fd);
  if (watch.mounts_fd >= 0) Sys().close(watch.mounts_fd);
  watch.queue_fd = -1;
  watch.mounts_fd = -1;
  watch.watched.clear();
}

bool ArmWatch(ChangeWatch& watch, const std::vector<std::string>& files,
              const std::vector<std::string>& directories) {
  DropWatch(watch);
  // Each name with the directories above it; a directory is watched as one.
  std::vector<std::string> watched_files, watched_directories;
  for (const std::string& file : files) {
    if (!AddWithDirectoriesAbove(file, watched_files, watched_directories)) return false;
  }
  for (const std::string& directory : directories) {
    if (!AddWithDirectoriesAbove(directory, watched_directories, watched_directories)) {
      return false;
    }
  }
  std::sort(watched_directories.begin(), watched_directories.end());
  watched_directories.erase(std::unique(watched_directories.begin(), watched_directories.end()),
                            watched_directories.end());

  for (const std::string& file : watched_files) {
    if (!ReportsEveryChange(file, false)) return false;
  }
  for (const std::string& directory : watched_directories) {
    if (!ReportsEveryChange(directory, true)) return false;
  }
  watch.queue_fd = Sys().watch_queue();
  if (watch.queue_fd < 0) return false;
  watch.mounts_fd = Sys().open("/proc/self/mountinfo", O_RDONLY | O_NOCTTY, 0);
  bool armed = watch.mounts_fd >= 0;
  for (const std::string& file : watched_files) {
    armed = armed && Sys().watch_path(watch.queue_fd, file.c_str(), false) >= 0;
  }
  for (const std::string& directory : watched_directories) {
    armed = armed && Sys().watch_path(watch.queue_fd, directory.c_str(), true) >= 0;
  }
  if (!armed) {
    DropWatch(watch);
    return false;
  }
  watch.watched = watched_files;
  watch.watched.insert(watch.watched.end(), watched_directories.begin(), watched_directories.end());
  return true;
}

bool NothingChangedSince(ChangeWatch& watch) {
  if (watch.queue_fd < 0) return false;
  // Any event at all, an overflow included, ends what the watch can prove: the caller goes back
  // to the times, and arms it again when it next takes what it proves.
  if (Sys().poll_changes(watch.queue_fd, watch.mounts_fd) == 0) return true;
  DropWatch(watch);
  return false;
}

}  // namespace tessivar
