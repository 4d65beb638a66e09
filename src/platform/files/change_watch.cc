#include "platform/files/change_watch.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "platform/files/dos_fs_os.h"
#include "platform/files/file_systems.h"
#include "platform/os/syscalls.h"

namespace tessivar {

namespace {

std::string Folded(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

/// What is to be watched: each file, and each directory with the names that count in it.
struct WatchPlan {
  std::vector<std::string> files;
  std::map<std::string, std::vector<std::string>> directories;
};

/// Plans the directories above `path` as given and as its links resolve, each for the name below
/// it; and `path` itself as a file when `file`. False when the path cannot be split.
bool PlanPath(const std::string& path, bool file, WatchPlan& plan) {
  std::vector<std::string> spellings = {path};
  std::string canonical;
  if (Sys().realpath(path.c_str(), canonical) == 0 && canonical != path) {
    spellings.push_back(canonical);
  }
  for (const std::string& spelling : spellings) {
    HostPathParts parts;
    if (!SplitHostPath(spelling, "", parts) || parts.components.empty()) return false;
    if (file) plan.files.push_back(spelling);
    while (!parts.components.empty()) {
      std::string name = Folded(parts.components.back());
      parts.components.pop_back();
      plan.directories[JoinHostPath(parts.root, parts.components)].push_back(name);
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

/// True when the event changes what the watch proves. The run's own creation of a name is
/// taken off its list, once.
bool Counts(ChangeWatch& watch, const WatchEvent& event) {
  if (event.overflow) return true;
  for (const auto& [number, names] : watch.counted) {
    if (number != event.watch) continue;
    if (names.empty() || event.name.empty()) return true;  // a file, or the directory itself
    if (std::find(names.begin(), names.end(), Folded(event.name)) == names.end()) return false;
    auto own = std::find(watch.own_creations.begin(), watch.own_creations.end(),
                         std::pair<int, std::string>(number, event.name));
    if (!event.created || own == watch.own_creations.end()) return true;
    watch.own_creations.erase(own);
    return false;
  }
  // A watch the kernel removed (IN_IGNORED) or one of an earlier arming: nothing is known of it.
  return true;
}

/// The directory and the last name of the absolute host path `path`; false when it has none.
bool SplitLastName(const std::string& path, std::string& directory, std::string& name) {
  HostPathParts parts;
  if (!SplitHostPath(path, "", parts) || parts.components.empty()) return false;
  name = parts.components.back();
  parts.components.pop_back();
  directory = JoinHostPath(parts.root, parts.components);
  return true;
}

/// Where the watched directory `directory` stands in `watch.counted`; -1 when it is not watched.
/// A file's entry counts everything of it and is no directory's.
int DirectoryEntry(const ChangeWatch& watch, const std::string& directory) {
  for (size_t i = 0; i < watch.watched.size(); ++i) {
    if (watch.watched[i] == directory && !watch.counted[i].second.empty()) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

uint64_t NextArming() {
  static uint64_t armings = 0;
  return ++armings;
}

}  // namespace

ChangeWatch::ChangeWatch(ChangeWatch&& other) noexcept {
  *this = std::move(other);
}

ChangeWatch& ChangeWatch::operator=(ChangeWatch&& other) noexcept {
  if (this != &other) {
    DropWatch(*this);
    queue_fd = std::exchange(other.queue_fd, -1);
    mounts_fd = std::exchange(other.mounts_fd, -1);
    ready_fd = std::exchange(other.ready_fd, -1);
    if (spare_queue_fd >= 0) Sys().close(spare_queue_fd);
    spare_queue_fd = std::exchange(other.spare_queue_fd, -1);
    counted = std::move(other.counted);
    watched = std::move(other.watched);
    arming = other.arming;
    own_creations = std::move(other.own_creations);
    other.own_creations.clear();
    other.counted.clear();
    other.watched.clear();
  }
  return *this;
}

ChangeWatch::~ChangeWatch() {
  DropWatch(*this);
  if (spare_queue_fd >= 0) Sys().close(spare_queue_fd);
}

void DropWatchAtExit(ChangeWatch& watch) {
  for (int* fd : {&watch.queue_fd, &watch.spare_queue_fd}) {
    if (*fd >= 0) Sys().close_at_exit(*fd);
    *fd = -1;
  }
  DropWatch(watch);
}

void DropWatch(ChangeWatch& watch) {
  if (watch.ready_fd >= 0) Sys().close(watch.ready_fd);
  if (watch.queue_fd >= 0) {
    // Emptied of its watches, the queue is kept for the next arming; one that cannot be emptied
    // is closed.
    bool emptied = watch.spare_queue_fd < 0;
    for (const auto& [number, names] : watch.counted) {
      if (emptied && number >= 0 && Sys().unwatch_path(watch.queue_fd, number) != 0 &&
          errno != EINVAL) {
        emptied = false;
      }
    }
    if (emptied) {
      watch.spare_queue_fd = watch.queue_fd;
    } else {
      Sys().close(watch.queue_fd);
    }
  }
  if (watch.mounts_fd >= 0) Sys().close(watch.mounts_fd);
  watch.ready_fd = -1;
  watch.queue_fd = -1;
  watch.mounts_fd = -1;
  watch.counted.clear();
  watch.watched.clear();
  watch.own_creations.clear();
}

namespace {

bool ArmWatchOn(ChangeWatch& watch, const std::vector<std::string>& files,
                const std::vector<std::string>& looked_up, const std::vector<std::string>& also) {
  DropWatch(watch);
  WatchPlan plan;
  for (const std::string& file : files) {
    if (!PlanPath(file, true, plan)) return false;
  }
  for (const std::string& name : looked_up) {
    if (!PlanPath(name, false, plan)) return false;
  }
  for (const std::string& path : also) {
    std::string directory, name;
    if (!SplitLastName(path, directory, name)) continue;
    auto planned = plan.directories.find(directory);
    if (planned != plan.directories.end()) planned->second.push_back(Folded(name));
  }
  for (const std::string& file : plan.files) {
    if (!ReportsEveryChange(file, false)) return false;
  }
  for (const auto& [directory, counted_names] : plan.directories) {
    if (!ReportsEveryChange(directory, true)) return false;
  }

  // The spare queue holds no watch any more, only their last events, which go: only events of
  // the watches set below are on it then.
  std::vector<WatchEvent> left;
  if (watch.spare_queue_fd >= 0 && Sys().watch_events(watch.spare_queue_fd, left) != 0) {
    Sys().close(watch.spare_queue_fd);
    watch.spare_queue_fd = -1;
  }
  watch.queue_fd = std::exchange(watch.spare_queue_fd, -1);
  if (watch.queue_fd < 0) watch.queue_fd = Sys().watch_queue();
  if (watch.queue_fd < 0) return false;
  // Without a mount table a mount over a watched place would go untold: no watch then.
  watch.mounts_fd =
      kMountTablePath[0] != '\0' ? Sys().open(kMountTablePath, O_RDONLY | O_NOCTTY, 0) : -1;
  // One set to ask for both. A mount made between the table's opening and the set's making may
  // go untold (the set takes it as it starts), as one made before the opening would: either is
  // made before any watch below is set and before the copy is read, both of which see it.
  if (watch.mounts_fd >= 0) watch.ready_fd = Sys().watch_ready(watch.queue_fd, watch.mounts_fd);
  bool armed = watch.ready_fd >= 0;
  for (const std::string& file : plan.files) {
    int number = armed ? Sys().watch_path(watch.queue_fd, file.c_str(), false) : -1;
    armed = number >= 0;
    // A file is watched whole: every event of it counts.
    watch.counted.push_back({number, {}});
    watch.watched.push_back(file);
  }
  for (auto& [directory, counted_names] : plan.directories) {
    int number = armed ? Sys().watch_path(watch.queue_fd, directory.c_str(), true) : -1;
    armed = number >= 0;
    watch.counted.push_back({number, counted_names});
    watch.watched.push_back(directory);
  }
  if (!armed) {
    DropWatch(watch);
    return false;
  }
  watch.arming = NextArming();
  return true;
}

}  // namespace

bool ArmWatch(ChangeWatch& watch, const std::vector<std::string>& files,
              const std::vector<std::string>& looked_up, const std::vector<std::string>& also) {
  if (ArmWatchOn(watch, files, looked_up, also)) return true;
  // A failed arming leaves nothing open.
  if (watch.spare_queue_fd >= 0) Sys().close(watch.spare_queue_fd);
  watch.spare_queue_fd = -1;
  return false;
}

void NoteOwnCreation(ChangeWatch& watch, const std::string& host_path) {
  if (!WatchCovers(watch, host_path)) return;
  std::string directory, name;
  SplitLastName(host_path, directory, name);
  watch.own_creations.emplace_back(watch.counted[DirectoryEntry(watch, directory)].first, name);
  watch.arming = NextArming();
}

bool WatchCovers(const ChangeWatch& watch, const std::string& host_path) {
  std::string directory, name;
  if (watch.queue_fd < 0 || !SplitLastName(host_path, directory, name)) return false;
  int entry = DirectoryEntry(watch, directory);
  if (entry < 0) return false;
  const std::vector<std::string>& names = watch.counted[static_cast<size_t>(entry)].second;
  return std::find(names.begin(), names.end(), Folded(name)) != names.end();
}

bool NothingChangedSince(ChangeWatch& watch) {
  if (watch.queue_fd < 0) return false;
  int ready = Sys().poll_changes(watch.ready_fd);
  if (ready == 0) return true;
  // Events about other names of a watched directory (the BBS writing its logs, the report being
  // written) are taken off the queue and pass; anything else ends what the watch can prove, and
  // the caller goes back to the times until it arms the watch again.
  std::vector<WatchEvent> events;
  bool unchanged = ready == kQueueHasEvents && Sys().watch_events(watch.queue_fd, events) == 0;
  for (const WatchEvent& event : events) unchanged = unchanged && !Counts(watch, event);
  if (!unchanged) DropWatch(watch);
  return unchanged;
}

}  // namespace tessivar
