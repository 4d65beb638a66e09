// The system-call table on POSIX (Linux first; macOS and the BSDs differ only where marked).
// Divisions: the file status record; the calls that need more than a wrapper (directory
// listing, file-system kind, clock, change notification); the table. Linux's own facilities are
// each behind a build option (TESSIVAR_HAVE_INOTIFY, _MOUNT_TABLE, _OFD_LOCKS, _FS_MAGIC, set in
// CMakeLists.txt), so that the build without them, which macOS and the BSDs get, runs on Linux too;
// TESSIVAR_HAVE_KQUEUE is the change watch of macOS and the BSDs.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/os/syscalls.h"

#if TESSIVAR_HAVE_INOTIFY
#include <sys/epoll.h>
#include <sys/inotify.h>
#endif
#if TESSIVAR_HAVE_KQUEUE
#include <sys/event.h>
#include <sys/time.h>

#include <map>
#endif
#if defined(__linux__)
#if __has_include(<linux/io_uring.h>)
#include <linux/io_uring.h>
#define TESSIVAR_HAS_IO_URING 1
#endif
#include <sys/syscall.h>
#include <sys/vfs.h>
#else
#include <sys/mount.h>
#include <sys/param.h>
#endif

namespace tessivar {

namespace {

// ---- the file status record ----

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStatus StatusOf(const struct stat& info) {
  FileStatus status;
  status.device = static_cast<uint64_t>(info.st_dev);
  status.inode = static_cast<uint64_t>(info.st_ino);
  status.type = S_ISREG(info.st_mode)   ? FileType::kRegular
                : S_ISDIR(info.st_mode) ? FileType::kDirectory
                : S_ISLNK(info.st_mode) ? FileType::kSymlink
                                        : FileType::kOther;
  status.mode = static_cast<uint32_t>(info.st_mode);
  status.size = static_cast<int64_t>(info.st_size);
  status.owner = static_cast<uint32_t>(info.st_uid);
#if defined(__APPLE__)
  status.modified_ns = Nanoseconds(info.st_mtimespec);
  status.changed_ns = Nanoseconds(info.st_ctimespec);
#else
  status.modified_ns = Nanoseconds(info.st_mtim);
  status.changed_ns = Nanoseconds(info.st_ctim);
#endif
  return status;
}

/// The result of a stat call that filled `system_info`: 0 with `info` describing it, or -1.
int Described(int result, const struct stat& system_info, FileStatus& info) {
  if (result != 0) return -1;
  info = StatusOf(system_info);
  return 0;
}

// ---- calls that need more than a wrapper ----

int ListDirectory(const char* path, std::vector<std::string>& names) {
  names.clear();
  DIR* directory = ::opendir(path);
  if (directory == nullptr) return -1;
  while (true) {
    // readdir tells its end from a failure only through errno.
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  int error = errno;
  ::closedir(directory);
  if (error != 0) {
    names.clear();
    errno = error;
    return -1;
  }
  return 0;
}

int FileSystemName(int fd, std::string& name) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return -1;
#if TESSIVAR_HAVE_FS_MAGIC
  // Linux tells the kind only by its magic number; these are the names `stat -f` gives them.
  struct Kind {
    uint32_t magic;
    const char* name;
  };
  static constexpr Kind kKinds[] = {
      {0xEF53, "ext2/ext3"}, {0x58465342, "xfs"},     {0x9123683E, "btrfs"},
      {0x01021994, "tmpfs"}, {0xF2F52010, "f2fs"},    {0x794C7630, "overlayfs"},
      {0x4D44, "msdos"},     {0x2011BAB0, "exfat"},   {0x5346544E, "ntfs"},
      {0x6969, "nfs"},       {0x517B, "smb"},         {0xFF534D42, "cifs"},
      {0xFE534D42, "smb2"},  {0x65735546, "fuseblk"}, {0x00C36400, "ceph"},
      {0x01021997, "v9fs"},  {0x2FC12FC1, "zfs"},     {0x858458F6, "ramfs"},
  };
  name.clear();
  for (const Kind& kind : kKinds) {
    if (static_cast<uint32_t>(info.f_type) == kind.magic) {
      name = kind.name;
      break;
    }
  }
#elif defined(__linux__)
  // Without the magic numbers Linux names no kind: no file system is trusted, and every pass
  // reads the user file.
  name.clear();
#else
  // macOS and the BSDs name the kind ("apfs", "hfs", "ufs", "zfs", "nfs", "msdos", ...).
  name = info.f_fstypename;
#endif
  return 0;
}

/// A record lock (or its query) of the whole file, of `type` (F_WRLCK, F_RDLCK).
struct flock WholeFile(short type) {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return whole;
}

int LockOpenFile(int fd) {
#if TESSIVAR_HAVE_OFD_LOCKS && defined(F_OFD_SETLK)
  // A lock of the open file description, as flock's, but one that NFS also keeps as such
  // (flock on NFS becomes a process lock, dropped when any descriptor of the file is closed).
  struct flock whole = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
  // A directory opens read-only, and a write lock through fcntl takes a descriptor open for
  // writing (EBADF): flock locks any open, and every run locks a directory the same way.
  if (errno != EBADF) return -1;
  return ::flock(fd, LOCK_EX | LOCK_NB);
#else
  // No open-file-description locks: flock, which belongs to the open as this entry's lock must
  // (macOS and the BSDs keep it on their own file systems), and beside it a POSIX record lock
  // (F_SETLK), which a network file system shares between machines. The record lock belongs to
  // the process and goes with any close of the file, so it only guards beside the flock; an open
  // for reading (a directory) cannot take one and keeps the flock alone.
  struct flock whole = WholeFile(F_WRLCK);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK || errno == EAGAIN) return -1;
    // A file system that keeps no flock may keep record locks.
    return ::fcntl(fd, F_SETLK, &whole);
  }
  if (::fcntl(fd, F_SETLK, &whole) == 0) return 0;
  int error = errno;
  if (error == EAGAIN || error == EACCES) {
    ::flock(fd, LOCK_UN);
    errno = error;
    return -1;
  }
  return 0;
#endif
}

int UnlockOpenFile(int fd) {
  struct flock whole = WholeFile(F_UNLCK);
#if TESSIVAR_HAVE_OFD_LOCKS && defined(F_OFD_SETLK)
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
  if (errno != EBADF) return -1;
  return ::flock(fd, LOCK_UN);
#else
  // Both of LockOpenFile's locks, whichever of them the file system kept.
  int flock_result = ::flock(fd, LOCK_UN);
  int record_result = ::fcntl(fd, F_SETLK, &whole);
  return flock_result == 0 || record_result == 0 ? 0 : -1;
#endif
}

int LockHolder(int fd, HeldLock& held) {
#if TESSIVAR_HAVE_OFD_LOCKS && defined(F_OFD_GETLK)
  // The lock that LockOpenFile's would meet: another open's, of either kind, or a process's.
  constexpr int kQuery = F_OFD_GETLK;
#else
  // Without open-file-description locks: the record lock of another process that LockOpenFile's
  // record lock would meet (a flock is not told).
  constexpr int kQuery = F_GETLK;
#endif
  struct flock whole = WholeFile(F_WRLCK);
  if (::fcntl(fd, kQuery, &whole) != 0) return -1;
  held = whole.l_type == F_UNLCK   ? HeldLock::kNone
         : whole.l_type == F_RDLCK ? HeldLock::kRead
                                   : HeldLock::kWrite;
  return 0;
}

int64_t RealtimeNs() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

#if TESSIVAR_HAVE_KQUEUE
// ---- the change watch through kqueue (macOS and the BSDs) ----
//
// Each watched place is opened (O_EVTONLY on macOS, which keeps no volume from being unmounted;
// O_RDONLY elsewhere) and its descriptor, which the queue's EVFILT_VNODE filter names, is the
// watch's number. The queue holds them, and closing the queue closes them (the table's close).
// kqueue names no entry of a directory: every event is about the watched place itself, so a name
// added to a watched directory, of whatever name, ends what the watch proves. The mount table is
// getmntinfo's list, compared with the one taken when the set was made.

/// The descriptors of the places each queue watches.
std::map<int, std::vector<int>>& WatchedPlaces() {
  static std::map<int, std::vector<int>> places;
  return places;
}

/// getmntinfo's list as one string, each mount's place, source and kind.
std::string MountList() {
  struct statfs* mounts = nullptr;
  int count = ::getmntinfo(&mounts, MNT_NOWAIT);
  std::string list;
  for (int i = 0; i < count; ++i) {
    list += std::string(mounts[i].f_mntonname) + '\0' + mounts[i].f_mntfromname + '\0' +
            mounts[i].f_fstypename + '\n';
  }
  return list;
}

/// The mount list of each set when it was made or last asked.
std::map<int, std::string>& MountListsOfSets() {
  static std::map<int, std::string> lists;
  return lists;
}

int KqueueWatchQueue() {
  int queue = ::kqueue();
  if (queue >= 0) ::fcntl(queue, F_SETFD, FD_CLOEXEC);
  return queue;
}

int KqueueWatchPath(int queue, const char* path, bool directory) {
#if defined(O_EVTONLY)
  int flags = O_EVTONLY;
#else
  int flags = O_RDONLY;
#endif
  int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return -1;
  unsigned int notes = NOTE_DELETE | NOTE_RENAME | NOTE_REVOKE | NOTE_WRITE;
  if (!directory) notes |= NOTE_EXTEND | NOTE_ATTRIB;
  struct kevent change;
  EV_SET(&change, static_cast<uintptr_t>(fd), EVFILT_VNODE, EV_ADD | EV_CLEAR, notes, 0, nullptr);
  if (::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  WatchedPlaces()[queue].push_back(fd);
  return fd;
}

int KqueueUnwatchPath(int queue, int place) {
  std::vector<int>& places = WatchedPlaces()[queue];
  auto watched = std::find(places.begin(), places.end(), place);
  if (watched == places.end()) {
    errno = EINVAL;
    return -1;
  }
  places.erase(watched);
  // Closing the place ends its filter.
  return ::close(place);
}

int KqueueWatchReady(int queue, int) {
  int ready = ::fcntl(queue, F_DUPFD_CLOEXEC, 0);
  if (ready >= 0) MountListsOfSets()[ready] = MountList();
  return ready;
}

int KqueuePollChanges(int ready) {
  pollfd queue{ready, POLLIN, 0};
  int polled = ::poll(&queue, 1, 0);
  if (polled < 0) return -1;
  int bits = polled > 0 && (queue.revents & POLLIN) != 0 ? kQueueHasEvents : 0;
  std::string mounts = MountList();
  std::string& known = MountListsOfSets()[ready];
  if (mounts != known) {
    bits |= kMountsChanged;
    known = std::move(mounts);
  }
  return bits;
}

int KqueueWatchEvents(int queue, std::vector<WatchEvent>& events) {
  struct kevent taken[64];
  const timespec no_wait{};
  while (true) {
    int count = ::kevent(queue, nullptr, 0, taken, 64, &no_wait);
    if (count < 0) return -1;
    if (count == 0) return 0;
    for (int i = 0; i < count; ++i) {
      WatchEvent event;
      event.watch = static_cast<int>(taken[i].ident);
      event.overflow = (taken[i].flags & EV_ERROR) != 0;
      events.push_back(std::move(event));
    }
  }
}

/// The table's close: a queue's watched places go with it, and a set's mount list.
int CloseDescriptor(int fd) {
  auto watched = WatchedPlaces().find(fd);
  if (watched != WatchedPlaces().end()) {
    for (int place : watched->second) ::close(place);
    WatchedPlaces().erase(watched);
  }
  MountListsOfSets().erase(fd);
  return ::close(fd);
}
#else
int CloseDescriptor(int fd) {
  return ::close(fd);
}
#endif

int CloseAtExit(int fd) {
#if defined(TESSIVAR_HAS_IO_URING) && defined(__NR_io_uring_setup) && \
    defined(__NR_io_uring_register)
  // A ring of one entry, never used but to hold the file: the process's own close then is not
  // the last, and the ring's teardown at the process's end is the kernel's work, not the
  // process's. The ring's descriptor is close-on-exec and stays open to the end.
  io_uring_params params{};
  int ring = static_cast<int>(::syscall(__NR_io_uring_setup, 1, &params));
  if (ring >= 0) {
    int files[1] = {fd};
    if (::syscall(__NR_io_uring_register, ring, IORING_REGISTER_FILES, files, 1) != 0) {
      ::close(ring);
    }
  }
#endif
  return ::close(fd);
}

int WatchQueue() {
#if TESSIVAR_HAVE_INOTIFY
  return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
#elif TESSIVAR_HAVE_KQUEUE
  return KqueueWatchQueue();
#else
  errno = ENOSYS;
  return -1;
#endif
}

int WatchPath(int fd, const char* path, bool directory) {
#if TESSIVAR_HAVE_INOTIFY
  uint32_t mask = IN_MOVE_SELF | IN_DELETE_SELF;
  mask |= directory ? IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR
                    : IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE;
  return ::inotify_add_watch(fd, path, mask);
#elif TESSIVAR_HAVE_KQUEUE
  return KqueueWatchPath(fd, path, directory);
#else
  (void)fd, (void)path, (void)directory;
  errno = ENOSYS;
  return -1;
#endif
}

int UnwatchPath(int fd, int number) {
#if TESSIVAR_HAVE_INOTIFY
  return ::inotify_rm_watch(fd, number);
#elif TESSIVAR_HAVE_KQUEUE
  return KqueueUnwatchPath(fd, number);
#else
  (void)fd, (void)number;
  errno = ENOSYS;
  return -1;
#endif
}

#if TESSIVAR_HAVE_INOTIFY
// The set's entries carry these tags, which poll_changes turns into its bits.
constexpr uint32_t kQueueTag = 1;
constexpr uint32_t kMountsTag = 2;
#endif

int WatchReady(int queue_fd, int mounts_fd) {
#if TESSIVAR_HAVE_INOTIFY
  int ready_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (ready_fd < 0) return -1;
  // The mount table tells of a change as an exceptional condition (EPOLLPRI, with EPOLLERR).
  epoll_event queue_event{};
  queue_event.events = EPOLLIN;
  queue_event.data.u32 = kQueueTag;
  epoll_event mounts_event{};
  mounts_event.events = EPOLLPRI;
  mounts_event.data.u32 = kMountsTag;
  if (::epoll_ctl(ready_fd, EPOLL_CTL_ADD, queue_fd, &queue_event) != 0 ||
      (mounts_fd >= 0 && ::epoll_ctl(ready_fd, EPOLL_CTL_ADD, mounts_fd, &mounts_event) != 0)) {
    int error = errno;
    ::close(ready_fd);
    errno = error;
    return -1;
  }
  return ready_fd;
#elif TESSIVAR_HAVE_KQUEUE
  return KqueueWatchReady(queue_fd, mounts_fd);
#else
  (void)queue_fd, (void)mounts_fd;
  errno = ENOSYS;
  return -1;
#endif
}

int PollChanges(int ready_fd) {
#if TESSIVAR_HAVE_INOTIFY
  epoll_event events[2];
  int ready = ::epoll_wait(ready_fd, events, 2, 0);
  if (ready < 0) return -1;
  int bits = 0;
  for (int i = 0; i < ready; ++i) {
    if (events[i].data.u32 == kQueueTag) bits |= kQueueHasEvents;
    if (events[i].data.u32 == kMountsTag) bits |= kMountsChanged;
  }
  return bits;
#elif TESSIVAR_HAVE_KQUEUE
  return KqueuePollChanges(ready_fd);
#else
  (void)ready_fd;
  errno = ENOSYS;
  return -1;
#endif
}

int WatchEvents(int fd, std::vector<WatchEvent>& events) {
  events.clear();
#if TESSIVAR_HAVE_INOTIFY
  alignas(inotify_event) char buffer[16 * 1024];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    for (ssize_t at = 0; at < got;) {
      inotify_event header;
      std::memcpy(&header, buffer + at, sizeof header);
      WatchEvent event;
      event.watch = header.wd;
      event.overflow = (header.mask & IN_Q_OVERFLOW) != 0;
      event.created = (header.mask & IN_CREATE) != 0;
      if (header.len > 0) event.name = std::string(buffer + at + sizeof header);
      events.push_back(std::move(event));
      at += static_cast<ssize_t>(sizeof header + header.len);
    }
  }
#elif TESSIVAR_HAVE_KQUEUE
  return KqueueWatchEvents(fd, events);
#else
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

int64_t MonotonicNs() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds(now);
}

void SleepNs(int64_t ns) {
  if (ns <= 0) return;
  timespec wait;
  wait.tv_sec = static_cast<time_t>(ns / 1000000000);
  wait.tv_nsec = static_cast<long>(ns % 1000000000);
  ::nanosleep(&wait, nullptr);
}

// ---- the table ----

// Wrappers rather than the functions themselves: open is variadic, and some C libraries define
// the others as macros or inline functions whose address cannot be taken portably.
constexpr SysCalls kRealSysCalls = {
    [](const char* path, int flags, mode_t mode) {
      int fd = ::open(path, flags | O_CLOEXEC, mode);
      // FreeBSD tells of a link refused by O_NOFOLLOW with EMLINK; the file layer hears ELOOP, as
      // Linux and macOS say it.
      if (fd < 0 && errno == EMLINK && (flags & O_NOFOLLOW) != 0) errno = ELOOP;
      return fd;
    },
    CloseDescriptor,
    [](int fd, void* buffer, size_t count, int64_t offset) {
      return ::pread(fd, buffer, count, static_cast<off_t>(offset));
    },
    [](int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); },
    [](int fd, FileStatus& info) {
      struct stat system_info;
      return Described(::fstat(fd, &system_info), system_info, info);
    },
    [](int fd, int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); },
    LockOpenFile,
    LockHolder,
    [](const char* path, FileStatus& info) {
      struct stat system_info;
      return Described(::stat(path, &system_info), system_info, info);
    },
    [](const char* path, FileStatus& info) {
      struct stat system_info;
      return Described(::lstat(path, &system_info), system_info, info);
    },
    [](const char* path, std::string& canonical) {
      char* resolved = ::realpath(path, nullptr);
      if (resolved == nullptr) return -1;
      canonical = resolved;
      std::free(resolved);
      return 0;
    },
    ListDirectory,
    FileSystemName,
    RealtimeNs,
    WatchQueue,
    WatchPath,
    UnwatchPath,
    WatchReady,
    PollChanges,
    WatchEvents,
    MonotonicNs,
    SleepNs,
    [] { return static_cast<uint32_t>(::geteuid()); },
    [](const char*, std::string&) {
      errno = ENOSYS;
      return -1;
    },
    [] {
      long pages = ::sysconf(_SC_PHYS_PAGES);
      long page_size = ::sysconf(_SC_PAGESIZE);
      return pages > 0 && page_size > 0 ? int64_t{pages} * page_size : int64_t{0};
    },
    CloseAtExit,
    [](const char* path, std::string& target) {
      std::string buffer(256, '\0');
      while (true) {
        ssize_t length = ::readlink(path, buffer.data(), buffer.size());
        if (length < 0) return -1;
        if (static_cast<size_t>(length) < buffer.size()) {
          buffer.resize(static_cast<size_t>(length));
          target = std::move(buffer);
          return 0;
        }
        buffer.resize(2 * buffer.size());
      }
    },
    UnlockOpenFile,
    [](int fd) { return static_cast<int64_t>(::lseek(fd, 0, SEEK_END)); },
};

}  // namespace

#if TESSIVAR_HAVE_INOTIFY && TESSIVAR_HAVE_MOUNT_TABLE
const char* const kMountTablePath = "/proc/self/mountinfo";
#elif TESSIVAR_HAVE_KQUEUE
const char* const kMountTablePath = "/";
#else
const char* const kMountTablePath = "";
#endif

const SysCalls& RealSysCalls() {
  return kRealSysCalls;
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

}  // namespace tessivar
