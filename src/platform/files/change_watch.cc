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

/// As many symbolic links as a lookup may pass on its way: the kernel's own limit.
constexpr int kMostLinks = 40;

/// The components of the relative host path `path` as given, "." and ".." kept.
std::vector<std::string> ComponentsAsGiven(std::string_view path) {
#ifdef _WIN32
  constexpr std::string_view kSeparators = "\\/";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

/// Every spelling that resolving the absolute host path `path` passes through, as the kernel
/// resolves it: the path as given, then for each symbolic link met on the way, from the root
/// down and one at a time, the path with that link replaced by what it holds (a relative link
/// from the link's own directory). The last spelling passes no link: the real path, as far as the
/// path exists. False when the spellings cannot all be told (a link that cannot be read, more
/// links than the kernel follows, a status that cannot be had for another reason than that
/// nothing is there, a ".." that would follow a link): the path is then not watched at all.
bool SpellingsOf(const std::string& path, std::vector<std::string>& spellings) {
  HostPathParts given;
  if (!SplitHostPath(path, "", given) || given.components.empty()) return false;
  spellings.push_back(JoinHostPath(given.root, given.components));
  // `resolved` passes no link; `pending` is what is left to resolve below it.
  HostPathParts resolved{given.root, {}};
  std::vector<std::string> pending(given.components.rbegin(), given.components.rend());
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.back());
    pending.pop_back();
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // Below a prefix that passes no link, ".." is its parent, as the kernel takes it.
      if (!resolved.components.empty()) resolved.components.pop_back();
      continue;
    }
    resolved.components.push_back(component);
    std::string at = JoinHostPath(resolved.root, resolved.components);
    FileStatus entry;
    if (Sys().lstat(at.c_str(), entry) != 0) {
      // Nothing there: no link below it is passed; the spelling so far names what is looked for.
      return errno == ENOENT || errno == ENOTDIR;
    }
    if (entry.type != FileType::kSymlink) continue;
    std::string target;
    if (++links > kMostLinks || Sys().read_link(at.c_str(), target) != 0) return false;
    resolved.components.pop_back();
    // The link's own components go before what was left below it, each in turn.
    std::vector<std::string> parts = ComponentsAsGiven(target);
    HostPathParts held;
    if (SplitHostPath(target, "", held)) {
      // An absolute link starts again from its root (taken apart by the host's own form, which
      // drops a "..": one would follow a link, so such a link is not watched).
      if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return false;
      resolved = HostPathParts{held.root, {}};
      parts = held.components;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
    // Leading "." and ".." of what the link holds are resolved against the prefix at once, so
    // that the spelling recorded is a plain path; one further down would follow a link.
    while (!pending.empty() &&
           (pending.back() == "." || pending.back() == ".." || pending.back().empty())) {
      if (pending.back() == ".." && !resolved.components.empty()) resolved.components.pop_back();
      pending.pop_back();
    }
    HostPathParts spelling = resolved;
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (*it == "..") return false;
      if (!it->empty() && *it != ".") spelling.components.push_back(*it);
    }
    if (spelling.components.empty()) return false;
    spellings.push_back(JoinHostPath(spelling.root, spelling.components));
  }
  return true;
}

/// Plans the directories above `path` in every spelling that resolving it passes through, each
/// for the name below it (so that a link replaced anywhere on the way counts); and `path` itself,
/// in each spelling, as a file when `file`. False when the path cannot be planned so.
bool PlanPath(const std::string& path, bool file, WatchPlan& plan) {
  std::vector<std::string> spellings;
  if (!SpellingsOf(path, spellings)) return false;
  for (const std::string& spelling : spellings) {
    HostPathParts parts;
    if (!SplitHostPath(spelling, "", parts) || parts.components.empty()) return false;
    if (file) plan.files.push_back(spelling);
    while (!parts.components.empty()) {
      std::string name = Folded(parts.components.back());
      parts.components.pop_back();
      std::vector<std::string>& names =
          plan.directories[JoinHostPath(parts.root, parts.components)];
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return true;
}

/// True when the file system that holds `path` reports every change that completes in it.
bool ReportsEveryChange(const std::string& path, bool directory) {
#ifdef _WIN32
  // A directory is not opened through the table on Windows: the table's watch_path asks the
  // volume of each directory it is to watch, through the handle it watches it by, and refuses one
  // that may not tell of every change (a share, a removable disk, a file system other than NTFS
  // and ReFS), and the arming then fails as here. A file is asked here too, for those kinds or
  // one trusted elsewhere.
  if (directory) return true;
  int fd = Sys().open(path.c_str(), O_RDONLY | O_NOCTTY, 0);
  if (fd < 0) return false;
  std::string name;
  bool reports = Sys().file_system_name(fd, name) == 0 &&
                 (name == "ntfs" || name == "refs" || KeepsExactTimes(name)) && name != "overlayfs";
  Sys().close(fd);
  return reports;
#else
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (directory ? O_DIRECTORY : 0);
  int fd = Sys().open(path.c_str(), flags, 0);
  if (fd < 0) return false;
  std::string name;
  bool reports =
      Sys().file_system_name(fd, name) == 0 && KeepsExactTimes(name) && name != "overlayfs";
  Sys().close(fd);
  return reports;
#endif
}

/// True when the event changes what the watch proves. The run's own creation of a name is
/// taken off its list, once. A directory watched under several spellings (a link and what it
/// leads to) is one watch number with the names of each.
bool Counts(ChangeWatch& watch, const WatchEvent& event) {
  if (event.overflow) return true;
  bool known = false;
  bool counted_name = false;
  for (const auto& [number, names] : watch.counted) {
    if (number != event.watch) continue;
    known = true;
    if (names.empty() || event.name.empty()) return true;  // a file, or the directory itself
    counted_name =
        counted_name || std::find(names.begin(), names.end(), Folded(event.name)) != names.end();
  }
  // A watch the kernel removed (IN_IGNORED) or one of an earlier arming: nothing is known of it.
  if (!known) return true;
  if (!counted_name) return false;
  auto own = std::find(watch.own_creations.begin(), watch.own_creations.end(),
                       std::pair<int, std::string>(event.watch, event.name));
  if (!event.created || own == watch.own_creations.end()) return true;
  watch.own_creations.erase(own);
  return false;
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
    quiet = other.quiet;
    quiet_arming = other.quiet_arming;
    EndQuietSpan(other.quiet);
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
  EndQuietSpan(watch.quiet);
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
#ifdef _WIN32
  // Windows has no mount table to follow: a volume mounted on a watched directory makes it a
  // reparse point, which only an empty directory can become, and every watched directory holds
  // the name below it; a drive letter given another place is not told (see design.md).
  watch.ready_fd = Sys().watch_ready(watch.queue_fd, -1);
#else
  // Without a mount table a mount over a watched place would go untold: no watch then.
  watch.mounts_fd =
      kMountTablePath[0] != '\0' ? Sys().open(kMountTablePath, O_RDONLY | O_NOCTTY, 0) : -1;
  // One set to ask for both. A mount made between the table's opening and the set's making may
  // go untold (the set takes it as it starts), as one made before the opening would: either is
  // made before any watch below is set and before the copy is read, both of which see it.
  if (watch.mounts_fd >= 0) watch.ready_fd = Sys().watch_ready(watch.queue_fd, watch.mounts_fd);
#endif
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
  if (watch.quiet_arming == watch.arming && StillQuiet(watch.quiet)) return true;
  int ready = Sys().poll_changes(watch.ready_fd);
  if (ready == 0) {
    OpenQuietSpan(watch.quiet);
    watch.quiet_arming = watch.arming;
    return true;
  }
  // Events about other names of a watched directory (the BBS writing its logs, the report being
  // written) are taken off the queue and pass; anything else ends what the watch can prove, and
  // the caller goes back to the times until it arms the watch again.
  std::vector<WatchEvent> events;
  bool unchanged = ready == kQueueHasEvents && Sys().watch_events(watch.queue_fd, events) == 0;
  for (const WatchEvent& event : events) unchanged = unchanged && !Counts(watch, event);
  if (!unchanged) {
    DropWatch(watch);
    return false;
  }
  OpenQuietSpan(watch.quiet);
  watch.quiet_arming = watch.arming;
  return true;
}

}  // namespace tessivar
