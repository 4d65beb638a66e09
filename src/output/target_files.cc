// The rules of the files a run writes (target_files.h), on the platform's plain calls. Divisions:
// what a target may be; opening a target; its locks; the end of a text; targets; writing.
#include "output/target_files.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/run_end.h"
#include "platform/files/change_watch.h"
#include "platform/files/file_systems.h"

namespace tessivar {

namespace {

// ---- what a target may be ----

bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

/// The file under a host file's name now, into `info`; false when nothing lies there. As the
/// file under the name is asked of the file system, never as a watch or a status proves it
/// unchanged: a proof that went wrong (a link passed on the way and switched, a write no watch is
/// told of) must not let a target be a host file. Only where a name's status costs a request to
/// another process (kNameStatusCostsARequest) is a name that the change watch covers answered by
/// the entry it proves (`proven` set), an entry that is no link: which file lies under a name
/// changes only with the name, which the watch counts; its writes do not change it.
bool HostFileNow(const HostFile& host_file, WatchedNamesRec* watched, FileStatus& info,
                 bool& proven) {
  proven = false;
  bool present = false;
  if (kNameStatusCostsARequest && WatchedEntryOf(watched, host_file.host_path, present, info) &&
      (!present || info.type != FileType::kSymlink)) {
    proven = true;
    return present;
  }
  return StatusAt(host_file.host_path, info) == 0;
}

/// A file that a target must not be, as the file under its name was when it was looked at.
struct Forbidden {
  FileStatus status;
  std::string host_path;  ///< the name it lies under
  std::string dos_path;   ///< the same, for the refusal
};

/// Calls `visit(status, host_path, dos_path, proven)` for each file that the target `name` must
/// not be, until it returns true (and then returns true): the host files and the places of the
/// run's other targets, each as the file under its name is now; a name under which nothing lies
/// now is no file to compare with. `proven`: as HostFileNow.
template <typename Visit>
bool AnyForbiddenFile(const DosFs& fs, std::string_view name, const HostFiles& host_files,
                      RunTargets& targets, WatchedNamesRec* watched, Visit visit) {
  for (const HostFile& host_file : host_files) {
    FileStatus info;
    bool proven = false;
    if (HostFileNow(host_file, watched, info, proven) &&
        visit(info, host_file.host_path, host_file.dos_path, proven)) {
      return true;
    }
  }
  FoundFile& found = targets.looked_up;
  for (const RunTarget& target : targets.targets) {
    if (target.name == name) continue;
    for (const std::string& place : target.dos_paths) {
      // Only a regular file can be the same file as a target that is one.
      if (FindWatchedFile(watched, fs, place, found, targets.lookup) &&
          visit(found.status, found.host_path, found.full_path, false)) {
        return true;
      }
    }
  }
  return false;
}

/// The forbidden files (AnyForbiddenFile), taken once for an open, before it: a file is compared
/// with a target before the open and again after it.
std::vector<Forbidden> ForbiddenFiles(const DosFs& fs, std::string_view name,
                                      const HostFiles& host_files, RunTargets& targets,
                                      WatchedNamesRec* watched) {
  std::vector<Forbidden> forbidden;
  AnyForbiddenFile(fs, name, host_files, targets, watched,
                   [&forbidden](const FileStatus& status, const std::string& host_path,
                                const std::string& dos_path, bool) {
                     forbidden.push_back(Forbidden{status, host_path, dos_path});
                     return false;
                   });
  return forbidden;
}

/// Whether `info` is the file `seen` that was found under `host_path`, and still lies under it
/// (`proven`: as the watch proves it, else asked now): a file replaced by rename since it was
/// looked at may have gone, and its number been given to another.
bool StillThatFile(const FileStatus& info, const FileStatus& seen, const std::string& host_path,
                   bool proven) {
  if (!SameFile(seen, info)) return false;
  if (proven) return true;
  FileStatus now;
  return StatusAt(host_path, now) == 0 && SameFile(now, info);
}

/// Why `info` may not be written as a target; "" when it may: a regular file that is none of
/// `forbidden`.
std::string WhyNotATarget(const FileStatus& info, const std::vector<Forbidden>& forbidden) {
  std::string refusal = WhyNotRegular(info);
  if (!refusal.empty()) return refusal;
  for (const Forbidden& other : forbidden) {
    if (StillThatFile(info, other.status, other.host_path, false)) {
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
  if (error == ENXIO) FailOnFile(verb, file, "it is not a regular file");
  if (error == ENOENT || error == ENOTDIR) FailIfDriveRootIsMissing(fs, host, verb, file.dos_path);
  FailOnFileWithErrno(verb, file, error);
}

/// How often an open that finds the name changing under it starts again before it gives up.
constexpr int kOpenAttempts = 3;

/// Opens the target `file` names (its paths set) with every check of the header: sets file.fd.
/// Returns whether an existing file was opened (rather than one made now). Without
/// `make_missing` (a dry run) a missing one is not made: false, and file.fd stays -1.
bool OpenCheckedTarget(const DosFs& fs, const HostPath& host, OpenFile& file, TargetOpen how,
                       const std::vector<Forbidden>& forbidden, WatchedNamesRec* watched,
                       bool make_missing = true) {
  // Opened for reading the end-of-file mark and writing at the end (the report is written only
  // at its end too, so one open serves every target), never emptied by the open (a file is
  // emptied only once it has passed), never waiting (a named pipe opens at once or fails, so no
  // run hangs in open) and never as the run's terminal (a link to a terminal cannot become it on
  // the way to its refusal).
  for (int attempt = 1;; ++attempt) {
    bool last_attempt = attempt == kOpenAttempts;
    // The entry under the name: as the watch proves it (one poll), else its lstat now.
    FileStatus entry;
    bool present = false;
    bool proven = WatchedEntryOf(watched, file.host_path, present, entry);
    if (proven ? !present : EntryStatusAt(file.host_path, entry) != 0) {
      int error = proven ? ENOENT : errno;
      if (error != ENOENT || how == TargetOpen::kAppend) {
        FailToOpen(fs, host, file, Verb(how, false), error);
      }
      if (!make_missing) return false;
      // Nothing lies there: a file is made, never through a link, and never over one that
      // appears meanwhile (that one is opened as it is, next time round).
      int fd = OpenForWriting(file.host_path, WriteOpen::kNew);
      if (fd >= 0) {
        file.fd = fd;
        NoteOwnCreation(watched, file.host_path);
        FileStatus opened;
        if (StatusOfOpen(file, opened) != 0) FailOnFileWithErrno(Verb(how, false), file, errno);
        std::string refusal = WhyNotATarget(opened, forbidden);
        if (!refusal.empty()) FailOnFile(Verb(how, false), file, refusal);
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
      if (entry.owner != RunUser()) {
        FailOnFile(Verb(how, false), file, "it is a symbolic link owned by another user");
      }
      if (StatusAt(file.host_path, checked) != 0) {
        int error = errno;
        if (error == ENOENT) {
          FailOnFile(Verb(how, false), file, "it is a symbolic link to a file that does not exist");
        }
        FailOnFileWithErrno(Verb(how, false), file, error);
      }
    }
    std::string_view verb = Verb(how, checked.type == FileType::kRegular);
    // Before any open for writing: a host file is never opened so, whatever the account may do.
    std::string refusal = WhyNotATarget(checked, forbidden);
    if (!refusal.empty()) FailOnFile(verb, file, refusal);

    int fd = OpenForWriting(file.host_path, link ? WriteOpen::kFollowingLink : WriteOpen::kEntry);
    if (fd < 0) {
      int error = errno;
      // Gone meanwhile: made anew (for a target that may be made).
      if (error == ENOENT && how != TargetOpen::kAppend && !last_attempt) continue;
      // A link put in the entry's place meanwhile.
      if (error == ELOOP && !link) FailOnFile(verb, file, kReplacedWhileOpened);
      FailToOpen(fs, host, file, verb, error);
    }
    file.fd = fd;
    // The link (or the file) at the name is the one looked at before the open, and the file
    // opened is the file that was checked; then it is checked itself.
    FileStatus opened, after;
    if (StatusOfOpen(file, opened) != 0) FailOnFileWithErrno(verb, file, errno);
    // A proven entry that is no link needs no second look: the open, which follows no link at
    // the name, found there the very file that was checked. A link is looked at again.
    bool after_proven = proven && !link;
    if (after_proven) after = entry;
    if ((!after_proven && EntryStatusAt(file.host_path, after) != 0) || !SameFile(after, entry) ||
        after.type != entry.type || after.owner != entry.owner || !SameFile(opened, checked)) {
      FailOnFile(verb, file, kReplacedWhileOpened);
    }
    refusal = WhyNotATarget(opened, forbidden);
    if (!refusal.empty()) FailOnFile(verb, file, refusal);
    return true;
  }
}

[[noreturn]] void FailAsAnotherRun(const OpenFile& target) {
  throw IoFailure{
      "another Tessivar run is using " + target.dos_path,
      "another Tessivar run is using " + target.dos_path + " (" + target.host_path + ")"};
}

constexpr char kReadLockHolds[] = "a read lock of another program holds it";

/// Whether the lock that was refused is a read lock: no run's, since runs take only exclusive
/// locks. False when the system cannot tell.
bool HeldByAReadLock(const OpenFile& file) {
  HeldLock held = HeldLock::kNone;
  return LockHolderOf(file, held) == 0 && held == HeldLock::kRead;
}

/// The run's lock: the exclusive lock of TESSIVAR.LCK in the directory that holds `target` (the
/// report), taken once the target is open and before anything in it is cut or written. The lock
/// file is made when missing, readable by the run's account alone, and then kept: a lock, not a
/// marker, so that a run that ends however it ends leaves nothing stale. An account that cannot
/// open it cannot hold it; a link at its name is never followed.
void TakeTheRunLock(const OpenFile& target, WatchedNamesRec* watched, RunLock& run_lock) {
  // Beside the target by its host path, as every run names it, so that no lookup of the name
  // can lead two runs to two files.
  OpenFile lock;
  size_t backslash = target.dos_path.rfind('\\');
  lock.dos_path = target.dos_path.substr(0, backslash == std::string::npos ? 0 : backslash) + "\\" +
                  std::string(kRunLockName);
  size_t separator = target.host_path.find_last_of("/\\");
  lock.host_path = separator == std::string::npos
                       ? std::string(kRunLockName)
                       : target.host_path.substr(0, separator + 1) + std::string(kRunLockName);
  for (int attempt = 1;; ++attempt) {
    lock.fd = OpenForLocking(lock.host_path, false);
    if (lock.fd >= 0) break;
    int error = errno;
    if (error == ENOENT) {
      lock.fd = OpenForLocking(lock.host_path, true);
      if (lock.fd >= 0) {
        NoteOwnCreation(watched, lock.host_path);
        break;
      }
      error = errno;
      // Made meanwhile by another run: opened as it is, next time round.
      if (error == EEXIST && attempt < kOpenAttempts) continue;
    }
    if (error == ELOOP) FailOnFile("lock", lock, "it is a symbolic link, not a regular file");
    if (error == ENXIO) FailOnFile("lock", lock, "it is not a regular file");
    FailOnFileWithErrno("lock", lock, error);
  }
  FileStatus info;
  if (StatusOfOpen(lock, info) != 0) FailOnFileWithErrno("lock", lock, errno);
  std::string refusal = WhyNotRegular(info);
  if (!refusal.empty()) FailOnFile("lock", lock, refusal);
  if (LockFile(lock) != 0) {
    if (!LockHeldByAnother(errno))
      return;  // a file system that keeps no locks must not stop
               // every run
    if (HeldByAReadLock(lock)) FailOnFile("lock", lock, kReadLockHolds);
    FailAsAnotherRun(target);
  }
  run_lock.file = std::move(lock);
}

constexpr int64_t kLockPollNs = 10'000'000;

/// The target's lock for this open, waited for while another open holds it, up to
/// kAppendLockWaitNs by the monotonic clock.
void LockTargetForThisOpen(const OpenFile& target, std::string_view verb) {
  int64_t deadline = MonotonicNs() + kAppendLockWaitNs;
  while (LockFile(target) != 0) {
    int error = errno;
    if (!LockHeldByAnother(error)) return;  // a file system that keeps no locks: written without
    // A read lock is no run's: no wait ends it.
    if (HeldByAReadLock(target)) FailOnFile(verb, target, kReadLockHolds);
    if (MonotonicNs() >= deadline) {
      FailOnFile(verb, target,
                 "another run kept it locked for " +
                     std::to_string(kAppendLockWaitNs / 1'000'000'000) + " seconds");
    }
    SleepNs(kLockPollNs);
  }
}

// ---- the end of a text ----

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
  int64_t size = EndOfFile(file);
  if (size < 0) FailOnFileWithErrno(verb, file, errno);
  if (size == 0) return;
  int64_t tail_start = size > kTailSize ? size - kTailSize : 0;
  // The two bytes before the tail tell how the text kept ends when the whole tail goes.
  int64_t read_start = tail_start > 2 ? tail_start - 2 : 0;
  char buffer[kTailSize + 2];
  size_t got = ReadSome(file, read_start, buffer, static_cast<size_t>(size - read_start));
  std::string_view bytes(buffer, got);
  size_t tail_offset = static_cast<size_t>(tail_start - read_start);
  if (bytes.size() <= tail_offset) return;  // it became shorter meanwhile

  size_t trailing = bytes.size();
  while (trailing > tail_offset && IsLineEndOrMark(bytes[trailing - 1])) --trailing;
  size_t mark = bytes.find('\x1a', trailing);
  size_t kept = mark == std::string_view::npos ? bytes.size() : mark;
  if (mark != std::string_view::npos &&
      CutFile(file, read_start + static_cast<int64_t>(mark)) != 0) {
    FailOnFileWithErrno(verb, file, errno);
  }
  bool kept_is_empty = read_start + static_cast<int64_t>(kept) == 0;
  if (!kept_is_empty && bytes[kept - 1] != '\n') WriteWhole(file, "\r\n");
}

}  // namespace

// ---- targets ----

namespace {

/// The target at `dos_path` by its DOS and host paths, not yet opened (`host` set to where it
/// resolves); a path that can name no target ends here.
OpenFile TargetAt(const DosFs& fs, std::string_view dos_path, std::string_view verb, HostPath& host,
                  LookupMemo& memo, WatchedNamesRec* watched) {
  if (IsInDefaultHostRoot(fs, dos_path)) {
    FailOnFile(verb, ExpandDosPath(fs, dos_path), "",
               "that is in the host's root directory; map the BBS's drive with TESSIVAR_DRIVES");
  }
  OpenFile file;
  file.dos_path = ExpandDosPath(fs, dos_path, memo);
  // The path resolves to an existing entry of any letter case, so that entry is the target
  // rather than a second file made beside it.
  host = ResolveWatchedPath(watched, fs, dos_path, memo);
  if (!host.ok && host.drive_unmapped) FailOnDrive(verb, file.dos_path, host.error, host.error);
  if (!host.ok) FailOnFile(verb, file.dos_path, "", host.error);
  file.host_path = host.path;
  return file;
}

}  // namespace

OpenFile OpenTarget(const DosFs& fs, std::string_view dos_path, const TargetOpening& opening,
                    const HostFiles& host_files, RunTargets& targets, WatchedNamesRec* watched) {
  std::string_view verb = Verb(opening.how, false);
  HostPath host;
  WatchAskedOnce question(watched);
  OpenFile file = TargetAt(fs, dos_path, verb, host, targets.lookup, watched);

  std::vector<Forbidden> forbidden = ForbiddenFiles(fs, opening.name, host_files, targets, watched);
  bool existed = OpenCheckedTarget(fs, host, file, opening.how, forbidden, watched);
  verb = Verb(opening.how, existed);

  // Locked before anything is cut or written.
  if (opening.lock == TargetLock::kRun) {
    TakeTheRunLock(file, watched, *opening.run_lock);
  }
  if (opening.lock == TargetLock::kThisOpen) LockTargetForThisOpen(file, verb);
  if (opening.how == TargetOpen::kCreate) {
    if (CutFile(file, 0) != 0) FailOnFileWithErrno(verb, file, errno);
  } else if (existed) {
    EndTheText(file, verb);
  }
  return file;
}

void CheckTarget(const DosFs& fs, std::string_view dos_path, const TargetOpening& opening,
                 const HostFiles& host_files, RunTargets& targets, WatchedNamesRec* watched) {
  std::string_view verb = Verb(opening.how, false);
  HostPath host;
  WatchAskedOnce question(watched);
  OpenFile file = TargetAt(fs, dos_path, verb, host, targets.lookup, watched);
  // Opened and checked as for writing, then closed as it is.
  if (!OpenCheckedTarget(fs, host, file, opening.how,
                         ForbiddenFiles(fs, opening.name, host_files, targets, watched), watched,
                         false)) {
    // Nothing lies there: it would be made, in a directory that must be there to hold it.
    std::string dir = file.dos_path.substr(0, file.dos_path.rfind('\\'));
    if (dir.size() == 2) dir += '\\';  // "C:" is the root, "C:\"
    HostPath parent = ResolveDosPath(fs, dir);
    FileStatus info;
    if (!parent.ok || StatusAt(parent.path, info) != 0) {
      FailToOpen(fs, host, file, verb, parent.ok ? errno : ENOENT);
    }
    if (info.type != FileType::kDirectory) FailToOpen(fs, host, file, verb, ENOTDIR);
  }
}

bool HeldTargetStillPasses(const DosFs& fs, const OpenFile& file, const FileStatus& held,
                           std::string_view name, const HostFiles& host_files, RunTargets& targets,
                           WatchedNamesRec* watched) {
  WatchAskedOnce question(watched);
  FileStatus entry;
  bool present = false;
  if (!WatchedEntryOf(watched, file.host_path, present, entry)) {
    present = EntryStatusAt(file.host_path, entry) == 0;
  }
  if (!present || entry.type != FileType::kRegular || !SameFile(entry, held)) return false;
  // As WhyNotATarget(held, ForbiddenFiles(...)) but asked of each file in turn: a check made
  // before every append of a held list takes no room of its own.
  if (!WhyNotRegular(held).empty()) return false;
  return !AnyForbiddenFile(
      fs, name, host_files, targets, watched,
      [&held](const FileStatus& status, const std::string& host_path, const std::string&,
              bool proven) { return StillThatFile(held, status, host_path, proven); });
}

void ReadyHeldTargetForAppend(const OpenFile& file) {
  LockTargetForThisOpen(file, "append to");
  EndTheText(file, "append to");
}

// ---- writing ----

void WriteWhole(const OpenFile& file, std::string_view bytes) {
  // Its end by lseek, not fstat: on ext4 a stat before each write makes the write stamp the inode
  // anew.
  int64_t before = EndOfFile(file);
  if (before < 0) FailOnFileWithErrno("write", file, errno);
  int error = 0;
  size_t done = WriteUntilFailure(file, bytes, error);
  if (done == bytes.size()) return;
  // The write's own failure is the one told; a cut that fails too adds nothing to it.
  if (done > 0) CutFile(file, before);
  FailToWrite(file, error);
}

void WriteLines(const OpenFile& file, std::string_view lines) {
  int error = 0;
  size_t done = WriteUntilFailure(file, lines, error);
  if (done == lines.size()) return;
  // What went out of the lines ends after its last whole line: the file is cut there. It ends
  // where the part written ends (the file is written at its end), `done` bytes after where the
  // lines began.
  FileStatus info;
  if (done > 0 && StatusOfOpen(file, info) == 0) {
    size_t whole = lines.substr(0, done).rfind('\n');
    size_t keep = whole == std::string_view::npos ? 0 : whole + 1;
    // The write's own failure is the one told; a cut that fails too adds nothing to it.
    CutFile(file, info.size - static_cast<int64_t>(done - keep));
  }
  FailToWrite(file, error);
}

}  // namespace tessivar
