// Files on DOS paths, whatever the operating system. Every system call goes through Sys(), so
// tests can make any of them fail. Divisions: failures and opening; what a target may be; opening
// a target; the end of a text; host files; reading; targets; writing and closing.
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/run_end.h"
#include "platform/files/change_watch.h"
#include "platform/os/syscalls.h"

namespace tessivar {

namespace {

// ---- failures and opening ----

[[noreturn]] void Fail(std::string_view operation, const OpenFile& file, std::string_view reason) {
  FailOnFile(operation, file.dos_path, file.host_path, reason);
}

[[noreturn]] void FailWithErrno(std::string_view operation, const OpenFile& file, int error) {
  Fail(operation, file, ErrorText(error));
}

/// open(2) through the table, tried again while a signal interrupts it.
int OpenHostFile(const std::string& host_path, int flags) {
  int fd;
  do {
    fd = Sys().open(host_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

/// ftruncate(2) through the table, tried again while a signal interrupts it.
int CutTo(const OpenFile& file, int64_t length) {
  int result;
  do {
    result = Sys().ftruncate(file.fd, length);
  } while (result != 0 && errno == EINTR);
  return result;
}

/// A path that names nothing because of the drive table, told without the path on the screen so
/// that the line fits 80 columns whatever the path; standard error has the path as well.
[[noreturn]] void FailOnDrive(std::string_view operation, std::string_view dos_path,
                              std::string screen_reason, std::string_view full_reason) {
  throw IoFailure{std::move(screen_reason), "cannot " + std::string(operation) + " " +
                                                std::string(dos_path) + ": " +
                                                std::string(full_reason)};
}

/// After an open failed for want of a directory: when the drive's own directory is missing, that
/// is what the sysop must hear of (a typing error in TESSIVAR_DRIVES), not the file.
void FailIfDriveRootIsMissing(const DosFs& fs, const HostPath& host, std::string_view operation,
                              std::string_view dos_path) {
  const std::string& root = fs.drive_roots[host.drive];
  FileStatus info;
  bool missing = false;
  if (Sys().stat(root.c_str(), info) == 0) {
    if (info.type == FileType::kDirectory) return;
  } else {
    if (errno != ENOENT && errno != ENOTDIR) return;
    missing = errno == ENOENT;
  }
  std::string drive = std::string(1, static_cast<char>('A' + host.drive)) + ":";
  if (!fs.mapped[host.drive]) {
    // A drive of the system's own (Windows's letters), which is not there.
    if (missing) {
      FailOnDrive(operation, dos_path, "drive " + drive + " does not exist",
                  "drive " + drive + " does not exist (TESSIVAR_DRIVES does not map it)");
    }
    return;
  }
  FailOnDrive(operation, dos_path,
              "drive " + drive + " is mapped to " +
                  (missing ? "a directory that does not exist" : "a file, not a directory"),
              "drive " + drive + " is mapped to " + root + ", which " +
                  (missing ? "does not exist" : "is not a directory") + " (see TESSIVAR_DRIVES)");
}

/// Opens the host file that a DOS path names; `operation` words the failure.
OpenFile OpenDosPath(const DosFs& fs, std::string_view dos_path, int flags,
                     std::string_view operation) {
  OpenFile file;
  file.dos_path = ExpandDosPath(fs, dos_path);
  HostPath host = ResolveDosPath(fs, dos_path);
  if (!host.ok && host.drive_unmapped) {
    FailOnDrive(operation, file.dos_path, host.error, host.error);
  }
  if (!host.ok) FailOnFile(operation, file.dos_path, "", host.error);
  file.host_path = host.path;
  int fd = OpenHostFile(host.path, flags);
  if (fd < 0) {
    int error = errno;
    // A named pipe that no one reads, or a socket, refuses a non-blocking open for writing.
    if (error == ENXIO && (flags & O_NONBLOCK) != 0) {
      Fail(operation, file, "it is not a regular file");
    }
    if (error == ENOENT || error == ENOTDIR)
      FailIfDriveRootIsMissing(fs, host, operation, file.dos_path);
    FailWithErrno(operation, file, error);
  }
  file.fd = fd;
  return file;
}

/// Why a file is not a regular file, in the words of a refusal; "" when it is one.
std::string WhyNotRegular(const FileStatus& info) {
  if (info.type == FileType::kRegular) return "";
  if (info.type == FileType::kDirectory) return "it is a directory, not a regular file";
  if (S_ISFIFO(info.mode)) return "it is a named pipe, not a regular file";
  if (S_ISCHR(info.mode) || S_ISBLK(info.mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(info.mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

// ---- what a target may be ----

bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

/// A file that a target must not be, as the file under its name was when it was looked at.
struct Forbidden {
  FileStatus status;
  std::string host_path;  ///< the name it lies under
  std::string dos_path;   ///< the same, for the refusal
};

/// The host files and the places of the run's other targets, each as the file under its name is
/// now; a name under which nothing lies now is no file to compare with. Taken once for an open,
/// before it: a file is compared with a target before the open and again after it.
std::vector<Forbidden> ForbiddenFiles(const DosFs& fs, std::string_view name,
                                      const HostFiles& host_files, RunTargets& targets) {
  std::vector<Forbidden> forbidden;
  for (const HostFile& host_file : host_files) {
    // The name's entry as the watch proves it, when it is no link; else its status now.
    bool present = false;
    FileStatus info;
    bool proven = ProvenEntryOf(&targets.lookup, host_file.host_path, present, info) &&
                  (!present || info.type != FileType::kSymlink);
    if (proven ? present : Sys().stat(host_file.host_path.c_str(), info) == 0) {
      forbidden.push_back(Forbidden{info, host_file.host_path, host_file.dos_path});
    }
  }
  for (const RunTarget& target : targets.targets) {
    if (target.name == name) continue;
    for (const std::string& place : target.dos_paths) {
      // Only a regular file can be the same file as a target that is one.
      FoundFile found;
      if (FindOrdinaryFile(fs, place, found, &targets.lookup)) {
        forbidden.push_back(Forbidden{found.status, found.host_path, found.full_path});
      }
    }
  }
  return forbidden;
}

/// Why `info` may not be written as a target; "" when it may: a regular file that is none of
/// `forbidden`. A file that seems to be one of them is that file only while that file still lies
/// under its name: one replaced by rename since it was looked at may have gone, and its number
/// been given to the target.
std::string WhyNotATarget(const FileStatus& info, const std::vector<Forbidden>& forbidden) {
  std::string refusal = WhyNotRegular(info);
  if (!refusal.empty()) return refusal;
  for (const Forbidden& other : forbidden) {
    if (!SameFile(other.status, info)) continue;
    FileStatus now;
    if (Sys().stat(other.host_path.c_str(), now) == 0 && SameFile(now, info)) {
      return "it is the same file as " + other.dos_path;
    }
  }
  return "";
}

// ---- opening a target ----

constexpr char kReplacedWhileOpened[] = "it was replaced while it was opened";

/// The words of a failure: "create" or "append to", as the target is found.
std::string_view Verb(TargetOpen how, bool appending) {
  if (how == TargetOpen::kAppend) return "append to";
  if (how == TargetOpen::kCreateOrAppend && appending) return "append to";
  return "create";
}

/// Ends the open of a target whose open(2) or lstat(2) failed with `error`.
[[noreturn]] void FailToOpen(const DosFs& fs, const HostPath& host, const OpenFile& file,
                             std::string_view verb, int error) {
  // A named pipe that no one reads, or a socket, refuses a non-blocking open for writing.
  if (error == ENXIO) Fail(verb, file, "it is not a regular file");
  if (error == ENOENT || error == ENOTDIR) FailIfDriveRootIsMissing(fs, host, verb, file.dos_path);
  FailWithErrno(verb, file, error);
}

/// How often an open that finds the name changing under it starts again before it gives up.
constexpr int kOpenAttempts = 3;

/// Opens the target `file` names (its paths set) with every check of the header: sets file.fd.
/// Returns whether an existing file was opened (rather than one made now). Without
/// `make_missing` (a dry run) a missing one is not made: false, and file.fd stays -1.
bool OpenCheckedTarget(const DosFs& fs, const HostPath& host, OpenFile& file, TargetOpen how,
                       const std::vector<Forbidden>& forbidden, LookupMemo& memo,
                       bool make_missing = true) {
  // Read access for the end-of-file mark; every write at the end. The report is written only at
  // its end too, so one set of flags serves every target. No O_TRUNC: a file is emptied only
  // once it has passed. No waiting: a named pipe opens at once or fails, so no run hangs in
  // open. No controlling terminal: a link to a terminal cannot become the run's terminal on the
  // way to its refusal. O_NONBLOCK changes nothing for a regular file.
  const int flags = O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 1;; ++attempt) {
    bool last_attempt = attempt == kOpenAttempts;
    // The entry under the name: as the watch proves it (one poll), else its lstat now.
    FileStatus entry;
    bool present = false;
    bool proven = ProvenEntryOf(&memo, file.host_path, present, entry);
    if (proven ? !present : Sys().lstat(file.host_path.c_str(), entry) != 0) {
      int error = proven ? ENOENT : errno;
      if (error != ENOENT || how == TargetOpen::kAppend) {
        FailToOpen(fs, host, file, Verb(how, false), error);
      }
      if (!make_missing) return false;
      // Nothing lies there: a file is made, never through a link, and never over one that
      // appears meanwhile (that one is opened as it is, next time round).
      int fd = OpenHostFile(file.host_path, flags | O_CREAT | O_EXCL | O_NOFOLLOW);
      if (fd >= 0) {
        file.fd = fd;
        if (memo.watch != nullptr) NoteOwnCreation(*memo.watch, file.host_path);
        FileStatus opened;
        if (Sys().fstat(fd, opened) != 0) FailWithErrno(Verb(how, false), file, errno);
        std::string refusal = WhyNotATarget(opened, forbidden);
        if (!refusal.empty()) Fail(Verb(how, false), file, refusal);
        return false;
      }
      error = errno;
      if (error == EEXIST && !last_attempt) continue;
      FailToOpen(fs, host, file, Verb(how, false), error);
    }

    // The file that would be opened: the entry itself, or the file a link of the run's own user
    // leads to.
    bool link = entry.type == FileType::kSymlink;
    FileStatus checked = entry;
    if (link) {
      if (entry.owner != Sys().effective_user()) {
        Fail(Verb(how, false), file, "it is a symbolic link owned by another user");
      }
      if (Sys().stat(file.host_path.c_str(), checked) != 0) {
        int error = errno;
        if (error == ENOENT) {
          Fail(Verb(how, false), file, "it is a symbolic link to a file that does not exist");
        }
        FailWithErrno(Verb(how, false), file, error);
      }
    }
    std::string_view verb = Verb(how, checked.type == FileType::kRegular);
    // Before any open for writing: a host file is never opened so, whatever the account may do.
    std::string refusal = WhyNotATarget(checked, forbidden);
    if (!refusal.empty()) Fail(verb, file, refusal);

    // The end of the text is read before each append (EndTheText): that read leaves the access
    // time alone where the run may ask so (its own file), rather than stamping the file anew.
    int fd = OpenHostFile(file.host_path, flags | (link ? 0 : O_NOFOLLOW) | O_NOATIME);
    if (fd < 0 && errno == EPERM && O_NOATIME != 0) {
      fd = OpenHostFile(file.host_path, flags | (link ? 0 : O_NOFOLLOW));
    }
    if (fd < 0) {
      int error = errno;
      // Gone meanwhile: made anew (for a target that may be made).
      if (error == ENOENT && how != TargetOpen::kAppend && !last_attempt) continue;
      // A link put in the entry's place meanwhile.
      if (error == ELOOP && !link) Fail(verb, file, kReplacedWhileOpened);
      FailToOpen(fs, host, file, verb, error);
    }
    file.fd = fd;
    // The link (or the file) at the name is the one looked at before the open, and the file
    // opened is the file that was checked; then it is checked itself.
    FileStatus opened, after;
    if (Sys().fstat(fd, opened) != 0) FailWithErrno(verb, file, errno);
    // A proven entry that is no link needs no second look: the open, which follows no link at
    // the name, found there the very file that was checked. A link is looked at again.
    bool after_proven = proven && !link;
    if (after_proven) after = entry;
    if ((!after_proven && Sys().lstat(file.host_path.c_str(), after) != 0) ||
        !SameFile(after, entry) || after.type != entry.type || after.owner != entry.owner ||
        !SameFile(opened, checked)) {
      Fail(verb, file, kReplacedWhileOpened);
    }
    refusal = WhyNotATarget(opened, forbidden);
    if (!refusal.empty()) Fail(verb, file, refusal);
    return true;
  }
}

[[noreturn]] void FailAsAnotherRun(const OpenFile& target) {
  throw IoFailure{
      "another Tessivar run is using " + target.dos_path,
      "another Tessivar run is using " + target.dos_path + " (" + target.host_path + ")"};
}

bool HeldByAnother(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EACCES;
}

/// The run's lock on the directory that holds `target`, where the system can lock one; taken
/// before the target is opened. A directory that cannot be opened leaves the target's own lock
/// to hold the run.
void LockTargetDirectory(const OpenFile& target, RunLock& run_lock) {
  if (!kCanLockDirectories) return;
  size_t slash = target.host_path.rfind('/');
  if (slash == std::string::npos) return;
  OpenFile directory;
  directory.host_path = slash == 0 ? "/" : target.host_path.substr(0, slash);
  size_t backslash = target.dos_path.rfind('\\');
  directory.dos_path = target.dos_path.substr(0, backslash == std::string::npos ? 0 : backslash);
  int fd = OpenHostFile(directory.host_path, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (fd < 0) return;
  directory.fd = fd;
  int result;
  do {
    result = Sys().lock(fd);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (HeldByAnother(errno)) FailAsAnotherRun(target);
    return;  // a file system that keeps no locks must not stop every run
  }
  run_lock.directory = std::move(directory);
}

/// The run's lock on the target's open itself (kept through a second descriptor of it).
void LockTargetForTheRun(const OpenFile& target, std::string_view verb, RunLock& run_lock) {
  if (Sys().lock(target.fd) != 0) {
    if (HeldByAnother(errno)) FailAsAnotherRun(target);
    return;  // a file system that keeps no locks must not stop every run
  }
  run_lock.target.fd = Sys().duplicate(target.fd);
  if (run_lock.target.fd < 0) FailWithErrno(verb, target, errno);
  run_lock.target.dos_path = target.dos_path;
  run_lock.target.host_path = target.host_path;
}

constexpr int64_t kLockPollNs = 10'000'000;

/// The target's lock for this open, waited for while another open holds it, up to
/// kAppendLockWaitNs by the monotonic clock.
void LockTargetForThisOpen(const OpenFile& target, std::string_view verb) {
  int64_t deadline = Sys().monotonic_ns() + kAppendLockWaitNs;
  while (Sys().lock(target.fd) != 0) {
    int error = errno;
    if (error == EINTR) continue;
    if (!HeldByAnother(error)) return;  // a file system that keeps no locks: written without
    if (Sys().monotonic_ns() >= deadline) {
      Fail(verb, target,
           "another run kept it locked for " + std::to_string(kAppendLockWaitNs / 1'000'000'000) +
               " seconds");
    }
    Sys().sleep_ns(kLockPollNs);
  }
}

// ---- the end of a text ----

/// Reads until `count` bytes are in or the file ends; a failed read is an IoFailure.
size_t ReadUntilEnd(const OpenFile& file, int64_t offset, void* buffer, size_t count) {
  char* into = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t got =
        Sys().pread(file.fd, into + done, count - done, offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailWithErrno("read", file, errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool IsLineEndOrMark(char c) {
  return c == 26 || c == '\r' || c == '\n';
}

/// Makes a text ready for lines to be added at its end. A trailing end-of-file mark goes, as a
/// DOS editor leaves it: the first byte 26 among the last 128 bytes that is followed only by
/// bytes 26, CR and LF (a Linux editor may have added a line end after it), with all that
/// follows it. A byte 26 followed by anything else is data and stays: cutting there would lose
/// the lines after it. Then a text that is not empty and does not end with LF gets CR LF, so the
/// first line added is a line of its own: "555-0000^Z" and "555-0000" become "555-0000 CR LF",
/// never "555-0000555-0100".
void EndTheText(const OpenFile& file, std::string_view verb) {
  constexpr int64_t kTailSize = 128;
  int64_t size = FileSize(file);
  if (size == 0) return;
  int64_t tail_start = size > kTailSize ? size - kTailSize : 0;
  // The two bytes before the tail tell how the text kept ends when the whole tail goes.
  int64_t read_start = tail_start > 2 ? tail_start - 2 : 0;
  char buffer[kTailSize + 2];
  size_t got = ReadUntilEnd(file, read_start, buffer, static_cast<size_t>(size - read_start));
  std::string_view bytes(buffer, got);
  size_t tail_offset = static_cast<size_t>(tail_start - read_start);
  if (bytes.size() <= tail_offset) return;  // it became shorter meanwhile

  size_t trailing = bytes.size();
  while (trailing > tail_offset && IsLineEndOrMark(bytes[trailing - 1])) --trailing;
  size_t mark = bytes.find('\x1a', trailing);
  size_t kept = mark == std::string_view::npos ? bytes.size() : mark;
  if (mark != std::string_view::npos && CutTo(file, read_start + static_cast<int64_t>(mark)) != 0) {
    FailWithErrno(verb, file, errno);
  }
  bool kept_is_empty = read_start + static_cast<int64_t>(kept) == 0;
  if (!kept_is_empty && bytes[kept - 1] != '\n') WriteWhole(file, "\r\n");
}

}  // namespace

void FailOnFile(std::string_view operation, std::string_view dos_path, std::string_view host_path,
                std::string_view reason) {
  std::string what = "cannot " + std::string(operation) + " " + std::string(dos_path);
  IoFailure failure{what + ": " + std::string(reason), ""};
  if (!host_path.empty()) {
    failure.detail = what + " (" + std::string(host_path) + "): " + std::string(reason);
  }
  throw failure;
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      dos_path(std::move(other.dos_path)),
      host_path(std::move(other.host_path)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) Sys().close(fd);
    fd = std::exchange(other.fd, -1);
    dos_path = std::move(other.dos_path);
    host_path = std::move(other.host_path);
  }
  return *this;
}

OpenFile::~OpenFile() {
  // A run that ends early closes what it had open; there is no one left to tell of a failure.
  if (fd >= 0) Sys().close(fd);
}

// ---- host files ----

namespace {

void AddHostFile(HostFiles& host_files, std::string host_path, std::string dos_path) {
  for (const HostFile& known : host_files) {
    if (known.host_path == host_path) return;
  }
  host_files.push_back(HostFile{std::move(host_path), std::move(dos_path)});
}

/// Opens a host file read-only and without waiting (a named pipe put in its place would hang an
/// open that waits for a writer), and refuses anything but a regular file; `status`, when given,
/// gets the status that tells it is one.
OpenFile CheckedForReading(OpenFile file, FileStatus* status = nullptr) {
  FileStatus info;
  if (Sys().fstat(file.fd, info) != 0) FailWithErrno("open", file, errno);
  std::string refusal = WhyNotRegular(info);
  if (!refusal.empty()) Fail("open", file, refusal);
  if (status != nullptr) *status = info;
  return file;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

}  // namespace

void NoteHostFile(HostFiles& host_files, const OpenFile& file) {
  AddHostFile(host_files, file.host_path, file.dos_path);
}

void NoteHostFileAt(HostFiles& host_files, const DosFs& fs, std::string_view dos_path) {
  HostPath host = ResolveDosPath(fs, dos_path);
  if (host.ok) AddHostFile(host_files, host.path, ExpandDosPath(fs, dos_path));
}

OpenFile OpenForReading(const DosFs& fs, std::string_view dos_path) {
  return CheckedForReading(OpenDosPath(fs, dos_path, kReadFlags, "open"));
}

OpenFile OpenFoundForReading(const FoundFile& found, int opened, FileStatus* status) {
  OpenFile file;
  if (opened >= 0) {
    // The lookup found a regular file by this very open: found.status is its status.
    file.fd = opened;
    file.dos_path = found.full_path;
    file.host_path = found.host_path;
    if (status != nullptr) *status = found.status;
    return file;
  }
  file.dos_path = found.full_path;
  file.host_path = found.host_path;
  int fd = OpenHostFile(found.host_path, kReadFlags);
  if (fd < 0) FailWithErrno("open", file, errno);
  file.fd = fd;
  return CheckedForReading(std::move(file), status);
}

// ---- reading ----

FileStatus StatusOf(const OpenFile& file) {
  FileStatus info;
  if (Sys().fstat(file.fd, info) != 0) FailWithErrno("read", file, errno);
  return info;
}

int64_t FileSize(const OpenFile& file) {
  return StatusOf(file).size;
}

void ReadExactly(const OpenFile& file, int64_t offset, void* buffer, size_t count,
                 std::string_view short_reason) {
  if (ReadUntilEnd(file, offset, buffer, count) < count) {
    Fail("read", file, short_reason);
  }
}

size_t ReadSome(const OpenFile& file, int64_t offset, void* buffer, size_t count) {
  return ReadUntilEnd(file, offset, buffer, count);
}

// ---- targets ----

namespace {

/// The target at `dos_path` by its DOS and host paths, not yet opened (`host` set to where it
/// resolves); a path that can name no target ends here.
OpenFile TargetAt(const DosFs& fs, std::string_view dos_path, std::string_view verb, HostPath& host,
                  LookupMemo& memo) {
  if (IsInDefaultHostRoot(fs, dos_path)) {
    FailOnFile(verb, ExpandDosPath(fs, dos_path), "",
               "that is in the host's root directory; map the BBS's drive with TESSIVAR_DRIVES");
  }
  OpenFile file;
  file.dos_path = ExpandDosPath(fs, dos_path);
  // The path resolves to an existing entry of any letter case, so that entry is the target
  // rather than a second file made beside it.
  host = ResolveDosPath(fs, dos_path, &memo);
  if (!host.ok && host.drive_unmapped) FailOnDrive(verb, file.dos_path, host.error, host.error);
  if (!host.ok) FailOnFile(verb, file.dos_path, "", host.error);
  file.host_path = host.path;
  return file;
}

}  // namespace

OpenFile OpenTarget(const DosFs& fs, std::string_view dos_path, const TargetOpening& opening,
                    const HostFiles& host_files, RunTargets& targets) {
  std::string_view verb = Verb(opening.how, false);
  HostPath host;
  WatchAskedOnce question(targets.lookup.watch);
  OpenFile file = TargetAt(fs, dos_path, verb, host, targets.lookup);

  if (opening.lock == TargetLock::kRun) LockTargetDirectory(file, *opening.run_lock);
  std::vector<Forbidden> forbidden = ForbiddenFiles(fs, opening.name, host_files, targets);
  bool existed = OpenCheckedTarget(fs, host, file, opening.how, forbidden, targets.lookup);
  verb = Verb(opening.how, existed);

  // Locked before anything is cut or written.
  if (opening.lock == TargetLock::kRun) LockTargetForTheRun(file, verb, *opening.run_lock);
  if (opening.lock == TargetLock::kThisOpen) LockTargetForThisOpen(file, verb);
  if (opening.how == TargetOpen::kCreate) {
    if (CutTo(file, 0) != 0) FailWithErrno(verb, file, errno);
  } else if (existed) {
    EndTheText(file, verb);
  }
  return file;
}

void CheckTarget(const DosFs& fs, std::string_view dos_path, const TargetOpening& opening,
                 const HostFiles& host_files, RunTargets& targets) {
  std::string_view verb = Verb(opening.how, false);
  HostPath host;
  WatchAskedOnce question(targets.lookup.watch);
  OpenFile file = TargetAt(fs, dos_path, verb, host, targets.lookup);
  // Opened and checked as for writing, then closed as it is.
  if (!OpenCheckedTarget(fs, host, file, opening.how,
                         ForbiddenFiles(fs, opening.name, host_files, targets), targets.lookup,
                         false)) {
    // Nothing lies there: it would be made, in a directory that must be there to hold it.
    std::string dir = file.dos_path.substr(0, file.dos_path.rfind('\\'));
    if (dir.size() == 2) dir += '\\';  // "C:" is the root, "C:\"
    HostPath parent = ResolveDosPath(fs, dir);
    FileStatus info;
    if (!parent.ok || Sys().stat(parent.path.c_str(), info) != 0) {
      FailToOpen(fs, host, file, verb, parent.ok ? errno : ENOENT);
    }
    if (info.type != FileType::kDirectory) FailToOpen(fs, host, file, verb, ENOTDIR);
  }
}

OpenFile CreateTextFile(const DosFs& fs, std::string_view dos_path, const HostFiles& host_files) {
  RunTargets none;
  return OpenTarget(fs, dos_path, TargetOpening{"", TargetOpen::kCreate}, host_files, none);
}

OpenFile OpenTextForAppend(const DosFs& fs, std::string_view dos_path,
                           const HostFiles& host_files) {
  RunTargets none;
  return OpenTarget(fs, dos_path, TargetOpening{"", TargetOpen::kAppend}, host_files, none);
}

// ---- writing and closing ----

void WriteText(const OpenFile& file, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = Sys().write(file.fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) FailWithErrno("write", file, errno);
    if (written == 0) Fail("write", file, "nothing could be written");
    done += static_cast<size_t>(written);
  }
}

void WriteWhole(const OpenFile& file, std::string_view bytes) {
  FileStatus before;
  if (Sys().fstat(file.fd, before) != 0) FailWithErrno("write", file, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = Sys().write(file.fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int error = written < 0 ? errno : 0;
      // The write's own failure is the one told; a cut that fails too adds nothing to it.
      if (done > 0) CutTo(file, before.size);
      if (error != 0) FailWithErrno("write", file, error);
      Fail("write", file, "nothing could be written");
    }
    done += static_cast<size_t>(written);
  }
}

void WriteLines(const OpenFile& file, std::string_view lines) {
  size_t done = 0;
  while (done < lines.size()) {
    ssize_t written = Sys().write(file.fd, lines.data() + done, lines.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int error = written < 0 ? errno : 0;
      // What went out of the lines ends after its last whole line: the file is cut there. It
      // ends where the part written ends (the file is written at its end), `done` bytes after
      // where the lines began.
      FileStatus info;
      if (done > 0 && Sys().fstat(file.fd, info) == 0) {
        size_t whole = lines.substr(0, done).rfind('\n');
        size_t keep = whole == std::string_view::npos ? 0 : whole + 1;
        // The write's own failure is the one told; a cut that fails too adds nothing to it.
        CutTo(file, info.size - static_cast<int64_t>(done - keep));
      }
      if (error != 0) FailWithErrno("write", file, error);
      Fail("write", file, "nothing could be written");
    }
    done += static_cast<size_t>(written);
  }
}

void CloseFile(OpenFile& file) {
  if (file.fd < 0) return;
  // The descriptor is gone after close whatever it returns, so it is never closed twice.
  int fd = std::exchange(file.fd, -1);
  if (Sys().close(fd) != 0) FailWithErrno("close", file, errno);
}

}  // namespace tessivar
