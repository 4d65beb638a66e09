// The seam to the operating system's files: every file-system call of the program, and every
// write to standard output and error, goes through this one table, so that tests can inject
// faults (a read that fails, a write that hits a full disk, a directory that cannot be listed, a
// standard output that has gone) without touching the code above, and so that each operating
// system supplies its own table (syscalls_posix.cc, syscalls_win32.cc) under one interface. (The
// signal handler's own last write to a stuck terminal goes to the system directly: a handler may
// call nothing else.)
//
// The entries work on host paths (NUL-terminated byte strings) and descriptors, and each that
// can fail does so as POSIX calls do: it returns -1 with errno set to the reason.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
// The open flags and file kinds that the file layer names and Windows's C runtime lacks. Its
// table takes the flags and needs neither: an open through CreateFileW never waits for a reader
// as a named pipe's open does, and Windows has no controlling terminal; nor has it sockets among
// the files of its file systems. A directory is opened only where lookups list directories,
// which they never do on Windows.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0x100000
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0x200000
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0x400000
#endif
// The table's open honours it: a link at the name itself is not followed (ELOOP), and a file
// made with O_CREAT | O_EXCL is never made through one.
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0x800000
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(mode) false
#endif
#endif

// Linux: a read leaves the access time alone (permitted to the file's owner); elsewhere nothing.
#ifndef O_NOATIME
#define O_NOATIME 0
#endif

namespace tessivar {

enum class FileType : uint8_t { kRegular, kDirectory, kSymlink, kOther };

/// What the system tells of a file: which file it is, its kind and size, and its times.
struct FileStatus {
  uint64_t device = 0;  ///< the file system that holds the file
  uint64_t inode = 0;   ///< the file within that file system
  FileType type = FileType::kOther;
  uint32_t mode = 0;        ///< type and permission bits as the system gives them
  int64_t size = 0;         ///< in bytes
  int64_t modified_ns = 0;  ///< last change of the content, nanoseconds since 1970-01-01 UTC
  int64_t changed_ns = 0;   ///< last change of the content or the status, likewise
  uint32_t owner = 0;       ///< the account that owns it (its user id); 0 on Windows
};

inline constexpr int kQueueHasEvents = 1;
inline constexpr int kMountsChanged = 2;

/// One event of a change queue.
struct WatchEvent {
  int watch = -1;         ///< the watch's number, as watch_path gave it
  bool overflow = false;  ///< events were lost: anything may have changed
  /// The entry of a watched directory that the event is about; empty when it is about the
  /// watched file or directory itself.
  std::string name;
  bool created = false;  ///< the entry `name` was made (and nothing else is told by this event)
};

/// The kind of lock that another open holds on a file (SysCalls::lock_holder).
enum class HeldLock : uint8_t { kNone, kRead, kWrite };

struct SysCalls {
  /// Opens a host file as open(2) does with `flags`; a file it creates gets `mode` less the
  /// umask. The descriptor is never inherited by a program started later. Returns it, or -1.
  int (*open)(const char* path, int flags, mode_t mode);
  /// Closes a descriptor; it is gone afterwards even when this returns -1 (a lost write).
  int (*close)(int fd);
  /// Reads up to `count` bytes at `offset` without moving the file position; 0 at the end.
  ssize_t (*pread)(int fd, void* buffer, size_t count, int64_t offset);
  /// Writes up to `count` bytes; returns how many went out, or -1. Descriptors 1 and 2 are
  /// standard output and error, on Windows too (where a console gets the text as UTF-16).
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  /// Describes an open file.
  int (*fstat)(int fd, FileStatus& info);
  /// Cuts or extends an open file to `length` bytes.
  int (*ftruncate)(int fd, int64_t length);
  /// Takes an exclusive advisory lock on the whole open file (or directory, opened read-only)
  /// without waiting for it. The lock belongs to that open (not to the process): another open of
  /// the same file, in this process or another, cannot take it until every descriptor of this
  /// open is closed. -1 with EAGAIN, EWOULDBLOCK or EACCES when another open holds it; any other
  /// errno (ENOLCK, EOPNOTSUPP, ...) when the file system keeps no such locks.
  int (*lock)(int fd);
  /// Sets `held` to the kind of lock that another open holds on the open file `fd` and that
  /// keeps `lock` from taking it (kNone: none does now). -1 with ENOSYS where the system cannot
  /// ask (Windows, a system whose locks are flock's alone).
  int (*lock_holder)(int fd, HeldLock& held);

  /// Describes the file at `path`, following symbolic links; -1 with ENOENT when it is missing.
  int (*stat)(const char* path, FileStatus& info);
  /// As stat, but a symbolic link is described itself, not the file it points to.
  int (*lstat)(const char* path, FileStatus& info);
  /// Sets `canonical` to the absolute name of the existing `path` with every link, "." and ".."
  /// resolved; -1 (and `canonical` untouched) when some component does not exist.
  int (*realpath)(const char* path, std::string& canonical);
  /// Sets `names` to the names in directory `path`, "." and ".." left out, in the order the
  /// system gives them; -1 (and `names` empty) when the directory cannot be listed.
  int (*list_directory)(const char* path, std::vector<std::string>& names);

  /// Sets `name` to the kind of file system that holds the open file, as the system names it
  /// ("ext2/ext3" for ext2, ext3 and ext4, "xfs", "btrfs", "tmpfs", "nfs", "msdos", "fuseblk",
  /// ...; "" for a kind this table does not know).
  int (*file_system_name)(int fd, std::string& name);
  /// Now on the clock that file times are stamped from, in nanoseconds since 1970-01-01 UTC.
  int64_t (*realtime_ns)();

  // Change notification (platform/files/change_watch.h).
  /// Opens a queue for change events that never blocks (inotify; on Windows a set of
  /// ReadDirectoryChangesW, one on each directory watched); -1 with ENOSYS where the system has
  /// none.
  int (*watch_queue)();
  /// Watches `path` on the queue `fd`, its last link followed: a directory for names added,
  /// removed or renamed in it, a file for writes and status changes; either for itself being
  /// removed or moved. A directory's status changes are left out: asking for them makes the kernel
  /// mark every entry it has cached of that directory, which for /tmp costs more than a small
  /// run. Returns the watch's number, or -1 when it cannot (ENOSPC: the user's watch limit is
  /// reached). On Windows a file is watched through its directory, for the events that name it,
  /// and by its stamps (its writes by those once they lie past a tick of the clock, else by their
  /// notification too), a directory by its names and its last write time; a path on a volume
  /// that may not tell of every change (a share, a removable disk, not NTFS or ReFS) is refused
  /// with ENOTSUP.
  int (*watch_path)(int fd, const char* path, bool directory);
  /// Ends the watch `number` on the queue `fd` without waiting for the kernel to release it (the
  /// kernel queues one last event of it); -1 with EINVAL when the kernel has ended it already
  /// (its file or directory removed), -1 otherwise when it cannot.
  int (*unwatch_path)(int fd, int number);
  /// Opens a set that is ready when the queue `queue_fd` has an event or the open mount table
  /// `mounts_fd` tells of a change (epoll): asking it costs less than asking both (poll_changes).
  /// -1 when it cannot be made (ENOSYS where the system has no change queue). On Windows, which
  /// has no mount table to follow, `mounts_fd` is -1 and the set is the queue's alone.
  int (*watch_ready)(int queue_fd, int mounts_fd);
  /// What the set `ready_fd` (watch_ready) has to tell, as bits: kQueueHasEvents (an event, or
  /// that the queue overflowed), kMountsChanged (a change of the mount table since it was opened
  /// or last asked; asking takes it); 0 when neither; -1 when it cannot be asked. Never waits.
  int (*poll_changes)(int ready_fd);
  /// Takes every event queued on `fd` into `events` (emptied first); never waits. 0, or -1.
  int (*watch_events)(int fd, std::vector<WatchEvent>& events);

  /// Now on a clock that only moves forward (whatever is done to the date), in nanoseconds from
  /// a fixed point: for bounding a wait.
  int64_t (*monotonic_ns)();
  /// Waits about `ns` nanoseconds; a signal may end the wait early.
  void (*sleep_ns)(int64_t ns);
  /// The account whose rights the run has (the effective user id), as FileStatus::owner names
  /// owners; 0 on Windows.
  uint32_t (*effective_user)();
  /// Sets `long_path` to `path` with every short (8.3) name of the volume's in it replaced by the
  /// long name (Windows's GetLongPathNameW); -1 when it cannot (ENOSYS on POSIX, whose file
  /// systems have no short names; ENOENT when the path does not exist).
  int (*long_path)(const char* path, std::string& long_path);
  /// The machine's physical memory in bytes; 0 when the system does not tell.
  int64_t (*physical_memory)();
  /// Closes `fd` for the end of the process without making it wait for the release: the last
  /// close of a change queue (inotify) waits for a kernel grace period, up to some 20 ms. On
  /// Linux the descriptor is handed to a ring of the kernel's asynchronous I/O (io_uring) kept
  /// until the process ends, whose teardown the kernel finishes after it, with no process left;
  /// where that cannot be had, a plain close. Only for descriptors kept to the end of the run.
  int (*close_at_exit)(int fd);
  /// Sets `target` to what the symbolic link `path` holds, as it holds it (readlink); -1 with
  /// EINVAL when `path` is no link (always on Windows, whose links the table follows itself).
  int (*read_link)(const char* path, std::string& target);
  /// Gives up the lock that `lock` took on the open file, the file kept open.
  int (*unlock)(int fd);
  /// The open file's size as its end gives it (lseek to the end, which a later write at the end
  /// follows); -1 with errno set when it cannot. Unlike fstat, it leaves the inode's stamps be.
  int64_t (*file_end)(int fd);
};

/// The file whose readiness tells the change watch of a change of the mount table, opened beside
/// its queue and given to watch_ready: "/proc/self/mountinfo" on Linux; "/" where the set itself
/// compares the mount list (kqueue, through getmntinfo), the descriptor then only a token; "" in a
/// build with neither, where no change watch is armed, since a mount over a watched place would
/// go untold; "" on Windows too, whose watch is armed without one (platform/files/change_watch.cc
/// says why).
extern const char* const kMountTablePath;

/// The table in use; starts with the real system calls. Tests may replace entries and must put
/// the table back as they found it.
SysCalls& Sys();
/// The real system calls, for a replaced entry that fails only some calls and passes the others
/// on.
const SysCalls& RealSysCalls();

/// The reason that an entry failed with, in words: the system's text for the errno value `error`
/// ("No such file or directory"). On Windows, whose errors the table turns into errno values,
/// the same texts, and ETXTBSY is a file that another program holds without sharing it ("in use
/// by another program").
std::string ErrorText(int error);

}  // namespace tessivar
