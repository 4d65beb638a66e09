// Files on DOS paths, whatever the operating system. Every system call goes through Sys(), so
// tests can make any of them fail. Divisions: failures; opening; reading; writing and closing;
// the plain calls for a file that is written.
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/run_end.h"
#include "platform/os/run_acts.h"
#include "platform/os/syscalls.h"

namespace tessivar {

// ---- failures ----

void FailOnFile(std::string_view operation, std::string_view dos_path, std::string_view host_path,
                std::string_view reason) {
  std::string what = "cannot " + std::string(operation) + " " + std::string(dos_path);
  IoFailure failure{what + ": " + std::string(reason), ""};
  if (!host_path.empty()) {
    failure.detail = what + " (" + std::string(host_path) + "): " + std::string(reason);
  }
  throw failure;
}

void FailOnFile(std::string_view operation, const OpenFile& file, std::string_view reason) {
  FailOnFile(operation, file.dos_path, file.host_path, reason);
}

void FailOnFileWithErrno(std::string_view operation, const OpenFile& file, int error) {
  FailOnFile(operation, file, ErrorText(error));
}

void FailOnDrive(std::string_view operation, std::string_view dos_path, std::string screen_reason,
                 std::string_view full_reason) {
  throw IoFailure{std::move(screen_reason), "cannot " + std::string(operation) + " " +
                                                std::string(dos_path) + ": " +
                                                std::string(full_reason)};
}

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

std::string WhyNotRegular(const FileStatus& info) {
  if (info.type == FileType::kRegular) return "";
  if (info.type == FileType::kDirectory) return "it is a directory, not a regular file";
  if (S_ISFIFO(info.mode)) return "it is a named pipe, not a regular file";
  if (S_ISCHR(info.mode) || S_ISBLK(info.mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(info.mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

// ---- opening ----

namespace {

/// open(2) through the table, tried again while a signal interrupts it.
int OpenHostFile(const std::string& host_path, int flags, mode_t mode = 0666) {
  // An open that may make or write a file is an act another program can see.
  if ((flags & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC)) != 0) NoteRunAct();
  int fd;
  do {
    fd = Sys().open(host_path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

/// close(2) through the table: an act, since a close gives up the file's locks.
int CloseDescriptor(int fd) {
  NoteRunAct();
  return Sys().close(fd);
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
    // A socket refuses any open, and a named pipe that no one reads a non-blocking one for
    // writing.
    if (error == ENXIO) FailOnFile(operation, file, "it is not a regular file");
    if (error == ENOENT || error == ENOTDIR)
      FailIfDriveRootIsMissing(fs, host, operation, file.dos_path);
    FailOnFileWithErrno(operation, file, error);
  }
  file.fd = fd;
  return file;
}

/// Opens a host file read-only and without waiting (a named pipe put in its place would hang an
/// open that waits for a writer), and refuses anything but a regular file; `status`, when given,
/// gets the status that tells it is one.
OpenFile CheckedForReading(OpenFile file, FileStatus* status = nullptr) {
  FileStatus info;
  if (Sys().fstat(file.fd, info) != 0) FailOnFileWithErrno("open", file, errno);
  std::string refusal = WhyNotRegular(info);
  if (!refusal.empty()) FailOnFile("open", file, refusal);
  if (status != nullptr) *status = info;
  return file;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

/// Reads until `count` bytes are in or the file ends; a failed read is an IoFailure.
size_t ReadUntilEnd(const OpenFile& file, int64_t offset, void* buffer, size_t count) {
  char* into = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t got =
        Sys().pread(file.fd, into + done, count - done, offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailOnFileWithErrno("read", file, errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      dos_path(std::move(other.dos_path)),
      host_path(std::move(other.host_path)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) CloseDescriptor(fd);
    fd = std::exchange(other.fd, -1);
    dos_path = std::move(other.dos_path);
    host_path = std::move(other.host_path);
  }
  return *this;
}

OpenFile::~OpenFile() {
  // A run that ends early closes what it had open; there is no one left to tell of a failure.
  if (fd >= 0) CloseDescriptor(fd);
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
  if (fd < 0) FailOnFileWithErrno("open", file, errno);
  file.fd = fd;
  return CheckedForReading(std::move(file), status);
}

// ---- reading ----

FileStatus StatusOf(const OpenFile& file) {
  FileStatus info;
  if (Sys().fstat(file.fd, info) != 0) FailOnFileWithErrno("read", file, errno);
  return info;
}

int64_t FileSize(const OpenFile& file) {
  return StatusOf(file).size;
}

void ReadExactly(const OpenFile& file, int64_t offset, void* buffer, size_t count,
                 std::string_view short_reason) {
  if (ReadUntilEnd(file, offset, buffer, count) < count) {
    FailOnFile("read", file, short_reason);
  }
}

size_t ReadSome(const OpenFile& file, int64_t offset, void* buffer, size_t count) {
  return ReadUntilEnd(file, offset, buffer, count);
}

// ---- writing and closing ----

size_t WriteUntilFailure(const OpenFile& file, std::string_view bytes, int& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    NoteRunAct();
    ssize_t written = Sys().write(file.fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : 0;
      break;
    }
    done += static_cast<size_t>(written);
  }
  return done;
}

void FailToWrite(const OpenFile& file, int error) {
  if (error != 0) FailOnFileWithErrno("write", file, error);
  FailOnFile("write", file, "nothing could be written");
}

void WriteText(const OpenFile& file, std::string_view bytes) {
  int error = 0;
  if (WriteUntilFailure(file, bytes, error) < bytes.size()) FailToWrite(file, error);
}

void CloseFile(OpenFile& file) {
  if (file.fd < 0) return;
  // The descriptor is gone after close whatever it returns, so it is never closed twice.
  int fd = std::exchange(file.fd, -1);
  if (CloseDescriptor(fd) != 0) FailOnFileWithErrno("close", file, errno);
}

// ---- the plain calls for a file that is written ----

int OpenForWriting(const std::string& host_path, WriteOpen how) {
  // Read access for what the caller reads of its end; every write at the end. No O_TRUNC: the
  // caller empties a file once it has looked at it. No waiting: a named pipe opens at once or
  // fails, so no run hangs in open. No controlling terminal: a link to a terminal cannot become
  // the run's terminal. O_NONBLOCK changes nothing for a regular file.
  int flags = O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY;
  if (how == WriteOpen::kNew) return OpenHostFile(host_path, flags | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (how == WriteOpen::kEntry) flags |= O_NOFOLLOW;
  // A read then leaves the access time alone where the run may ask so (its own file), rather
  // than stamping the file anew.
  int fd = OpenHostFile(host_path, flags | O_NOATIME);
  if (fd < 0 && errno == EPERM && O_NOATIME != 0) fd = OpenHostFile(host_path, flags);
  return fd;
}

int StatusAt(const std::string& host_path, FileStatus& info) {
  return Sys().stat(host_path.c_str(), info);
}

int EntryStatusAt(const std::string& host_path, FileStatus& info) {
  return Sys().lstat(host_path.c_str(), info);
}

int StatusOfOpen(const OpenFile& file, FileStatus& info) {
  return Sys().fstat(file.fd, info);
}

int CutFile(const OpenFile& file, int64_t length) {
  int result;
  NoteRunAct();
  do {
    result = Sys().ftruncate(file.fd, length);
  } while (result != 0 && errno == EINTR);
  return result;
}

int LockFile(const OpenFile& file) {
  int result;
  NoteRunAct();
  do {
    result = Sys().lock(file.fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

int UnlockFile(const OpenFile& file) {
  int result;
  NoteRunAct();
  do {
    result = Sys().unlock(file.fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

int64_t EndOfFile(const OpenFile& file) {
  return Sys().file_end(file.fd);
}

bool LockHeldByAnother(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EACCES;
}

int LockHolderOf(const OpenFile& file, HeldLock& held) {
  return Sys().lock_holder(file.fd, held);
}

int OpenForLocking(const std::string& host_path, bool make) {
  int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  if (make) return OpenHostFile(host_path, flags | O_CREAT | O_EXCL, 0600);
  return OpenHostFile(host_path, flags);
}

uint32_t RunUser() {
  return Sys().effective_user();
}

int64_t MonotonicNs() {
  return Sys().monotonic_ns();
}

void SleepNs(int64_t ns) {
  Sys().sleep_ns(ns);
}

}  // namespace tessivar
