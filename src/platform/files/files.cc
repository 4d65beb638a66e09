// Files on DOS paths, whatever the operating system. Every system call goes through Sys(), so
// tests can make any of them fail. Divisions: failures and opening; reading; creating and
// appending; writing and closing.
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/syscalls.h"
#include "platform/run_end.h"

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

/// Why a file opened for writing is no target of this program; "" when it may be written: a
/// regular file that is none of the host files read this run.
std::string WhyNotATarget(const FileStatus& info, const HostFiles& host_files) {
  if (info.type == FileType::kDirectory) return "it is a directory, not a regular file";
  if (info.type != FileType::kRegular) {
    if (S_ISFIFO(info.mode)) return "it is a named pipe, not a regular file";
    if (S_ISCHR(info.mode) || S_ISBLK(info.mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(info.mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
  }
  for (const HostFile& host_file : host_files) {
    if (host_file.device == info.device && host_file.inode == info.inode) {
      return "it is the same file as " + host_file.dos_path;
    }
  }
  return "";
}

/// Opens a target the run writes (the report, the restrict list) and checks it before anything
/// is cut or written. No O_TRUNC: an existing file is emptied only once it has passed. No
/// waiting: a named pipe opens at once or fails, so no run hangs in open. No controlling
/// terminal: a link to a terminal cannot become the run's terminal on the way to its refusal.
OpenFile OpenTarget(const DosFs& fs, std::string_view dos_path, int flags,
                    std::string_view operation, const HostFiles& host_files) {
  if (IsInDefaultHostRoot(fs, dos_path)) {
    FailOnFile(operation, ExpandDosPath(fs, dos_path), "",
               "that is in the host's root directory; map the BBS's drive with TESSIVAR_DRIVES");
  }
  // O_NONBLOCK stays set: it changes nothing for a regular file.
  OpenFile file = OpenDosPath(fs, dos_path, flags | O_NONBLOCK | O_NOCTTY, operation);
  FileStatus info;
  if (Sys().fstat(file.fd, info) != 0) FailWithErrno(operation, file, errno);
  std::string refusal = WhyNotATarget(info, host_files);
  if (!refusal.empty()) Fail(operation, file, refusal);
  return file;
}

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

/// Removes a trailing end-of-file mark, as a DOS editor leaves it: the first byte 26 among the
/// last 128 bytes that is followed only by bytes 26, CR and LF (a Linux editor may have added a
/// line end after it). It goes with all that follows it; when that held a line end and the text
/// kept ends in the middle of a line, a CR LF takes their place, so "555-0000^Z CR LF" becomes
/// "555-0000 CR LF" and the next line written starts a line of its own. A byte 26 followed by
/// anything else is data and stays: cutting there would lose the lines after it.
void RemoveEndOfFileMark(const OpenFile& file) {
  constexpr int64_t kTailSize = 128;
  int64_t size = FileSize(file);
  int64_t tail_start = size > kTailSize ? size - kTailSize : 0;
  // The two bytes before the tail tell whether the text kept ends with a line end.
  int64_t read_start = tail_start > 2 ? tail_start - 2 : 0;
  char buffer[kTailSize + 2];
  size_t got = ReadUntilEnd(file, read_start, buffer, static_cast<size_t>(size - read_start));
  std::string_view bytes(buffer, got);
  size_t tail_offset = static_cast<size_t>(tail_start - read_start);
  if (bytes.size() <= tail_offset) return;

  size_t trailing = bytes.size();
  while (trailing > tail_offset && IsLineEndOrMark(bytes[trailing - 1])) --trailing;
  size_t mark = bytes.find('\x1a', trailing);
  if (mark == std::string_view::npos) return;

  bool removed_a_line_end = bytes.find('\n', mark) != std::string_view::npos;
  bool kept_is_ended = read_start + static_cast<int64_t>(mark) == 0 || bytes[mark - 1] == '\n';
  if (CutTo(file, read_start + static_cast<int64_t>(mark)) != 0) {
    FailWithErrno("append to", file, errno);
  }
  if (removed_a_line_end && !kept_is_ended) WriteText(file, "\r\n");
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

namespace {

/// Adds the file that `info` describes to the host files unless it is there already.
void AddHostFile(HostFiles& host_files, const FileStatus& info, std::string dos_path) {
  for (const HostFile& known : host_files) {
    if (known.device == info.device && known.inode == info.inode) return;
  }
  host_files.push_back(HostFile{info.device, info.inode, std::move(dos_path)});
}

}  // namespace

void NoteHostFile(HostFiles& host_files, const OpenFile& file) {
  AddHostFile(host_files, StatusOf(file), file.dos_path);
}

void NoteHostFileAt(HostFiles& host_files, const DosFs& fs, std::string_view dos_path) {
  HostPath host = ResolveDosPath(fs, dos_path);
  FileStatus info;
  if (!host.ok || Sys().stat(host.path.c_str(), info) != 0) return;
  AddHostFile(host_files, info, ExpandDosPath(fs, dos_path));
}

OpenFile OpenForReading(const DosFs& fs, std::string_view dos_path) {
  return OpenDosPath(fs, dos_path, O_RDONLY, "open");
}

OpenFile OpenFoundForReading(const FoundFile& found) {
  OpenFile file;
  file.dos_path = found.full_path;
  file.host_path = found.host_path;
  int fd = OpenHostFile(found.host_path, O_RDONLY);
  if (fd < 0) FailWithErrno("open", file, errno);
  file.fd = fd;
  return file;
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

// ---- creating and appending ----

/// Empties a target that has passed its checks.
void Empty(const OpenFile& file) {
  if (CutTo(file, 0) != 0) FailWithErrno("create", file, errno);
}

OpenFile CreateTextFile(const DosFs& fs, std::string_view dos_path, const HostFiles& host_files) {
  // The path resolves to an existing entry of any letter case, so that entry is emptied rather
  // than a second file made beside it.
  OpenFile file = OpenTarget(fs, dos_path, O_WRONLY | O_CREAT, "create", host_files);
  Empty(file);
  return file;
}

OpenFile CreateLockedTextFile(const DosFs& fs, std::string_view dos_path,
                              const HostFiles& host_files, OpenFile& lock) {
  OpenFile file = OpenTarget(fs, dos_path, O_WRONLY | O_CREAT, "create", host_files);
  if (Sys().lock(file.fd) != 0) {
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EACCES) {
      throw IoFailure{
          "another Tessivar run is using " + file.dos_path,
          "another Tessivar run is using " + file.dos_path + " (" + file.host_path + ")"};
    }
    // A file system that keeps no locks (ENOLCK, EOPNOTSUPP, ...) must not stop every run.
  } else {
    lock.fd = Sys().duplicate(file.fd);
    if (lock.fd < 0) FailWithErrno("create", file, errno);
    lock.dos_path = file.dos_path;
  }
  Empty(file);
  return file;
}

OpenFile OpenTextForAppend(const DosFs& fs, std::string_view dos_path,
                           const HostFiles& host_files) {
  // No O_CREAT: appending to a missing file fails and leaves nothing behind. Read access is
  // needed to look for the end-of-file mark; O_APPEND keeps every write at the current end.
  OpenFile file = OpenTarget(fs, dos_path, O_RDWR | O_APPEND, "append to", host_files);
  RemoveEndOfFileMark(file);
  return file;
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
