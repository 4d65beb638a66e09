// Files on DOS paths, whatever the operating system. Every system call goes through Sys(), so
// tests can make any of them fail. Divisions: failures and opening; reading; creating and
// appending; writing and closing.
#include "platform/files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/run_end.h"
#include "platform/syscalls.h"

namespace tessivar {

namespace {

// ---- failures and opening ----

/// "cannot <operation> <DOS path>: <reason>", the form the error line shows.
[[noreturn]] void Fail(std::string_view operation, std::string_view dos_path,
                       std::string_view reason) {
  throw IoFailure{"cannot " + std::string(operation) + " " + std::string(dos_path) + ": " +
                  std::string(reason)};
}

[[noreturn]] void FailWithErrno(std::string_view operation, std::string_view dos_path, int error) {
  Fail(operation, dos_path, ErrorText(error));
}

/// Opens the host file that a DOS path names; `operation` words the failure.
OpenFile OpenDosPath(const DosFs& fs, std::string_view dos_path, int flags,
                     std::string_view operation) {
  OpenFile file;
  file.dos_path = ExpandDosPath(fs, dos_path);
  HostPath host = ResolveDosPath(fs, dos_path);
  if (!host.ok) Fail(operation, file.dos_path, host.error);
  int fd;
  do {
    fd = Sys().open(host.path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailWithErrno(operation, file.dos_path, errno);
  file.fd = fd;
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
    if (got < 0) FailWithErrno("read", file.dos_path, errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), dos_path(std::move(other.dos_path)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) Sys().close(fd);
    fd = std::exchange(other.fd, -1);
    dos_path = std::move(other.dos_path);
  }
  return *this;
}

OpenFile::~OpenFile() {
  // A run that ends early closes what it had open; there is no one left to tell of a failure.
  if (fd >= 0) Sys().close(fd);
}

OpenFile OpenForReading(const DosFs& fs, std::string_view dos_path) {
  return OpenDosPath(fs, dos_path, O_RDONLY, "open");
}

// ---- reading ----

int64_t FileSize(const OpenFile& file) {
  FileStatus info;
  if (Sys().fstat(file.fd, info) != 0) FailWithErrno("read", file.dos_path, errno);
  return info.size;
}

void ReadExactly(const OpenFile& file, int64_t offset, void* buffer, size_t count,
                 std::string_view short_reason) {
  if (ReadUntilEnd(file, offset, buffer, count) < count) {
    Fail("read", file.dos_path, short_reason);
  }
}

size_t ReadSome(const OpenFile& file, int64_t offset, void* buffer, size_t count) {
  return ReadUntilEnd(file, offset, buffer, count);
}

// ---- creating and appending ----

OpenFile CreateTextFile(const DosFs& fs, std::string_view dos_path) {
  // The path resolves to an existing entry of any letter case, so that entry is emptied rather
  // than a second file made beside it.
  return OpenDosPath(fs, dos_path, O_WRONLY | O_CREAT | O_TRUNC, "create");
}

OpenFile OpenTextForAppend(const DosFs& fs, std::string_view dos_path) {
  // No O_CREAT: appending to a missing file fails and leaves nothing behind. Read access is
  // needed to look for the end-of-file mark; O_APPEND keeps every write at the current end.
  OpenFile file = OpenDosPath(fs, dos_path, O_RDWR | O_APPEND, "append to");

  // A DOS editor may have ended the text with byte 26; only the last 128 bytes are searched,
  // and the file is cut at the first mark there, so the new lines follow the text itself.
  constexpr int64_t kTailSize = 128;
  int64_t size = FileSize(file);
  int64_t tail_start = size > kTailSize ? size - kTailSize : 0;
  char tail[kTailSize];
  size_t tail_size = ReadUntilEnd(file, tail_start, tail, static_cast<size_t>(size - tail_start));
  // A file that ends with CR LF ends with a complete line and has no mark to cut: a byte 26
  // before that line end is a byte of a line, such as a field this program wrote, and a cut
  // there would destroy the lines it had written.
  bool ends_with_line_end =
      tail_size >= 2 && tail[tail_size - 2] == '\r' && tail[tail_size - 1] == '\n';
  const void* mark = ends_with_line_end ? nullptr : std::memchr(tail, 26, tail_size);
  if (mark != nullptr) {
    int64_t cut = tail_start + (static_cast<const char*>(mark) - tail);
    int result;
    do {
      result = Sys().ftruncate(file.fd, cut);
    } while (result != 0 && errno == EINTR);
    if (result != 0) FailWithErrno("append to", file.dos_path, errno);
  }
  return file;
}

// ---- writing and closing ----

void WriteText(const OpenFile& file, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = Sys().write(file.fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) FailWithErrno("write", file.dos_path, errno);
    if (written == 0) Fail("write", file.dos_path, "nothing could be written");
    done += static_cast<size_t>(written);
  }
}

void CloseFile(OpenFile& file) {
  if (file.fd < 0) return;
  // The descriptor is gone after close whatever it returns, so it is never closed twice.
  int fd = std::exchange(file.fd, -1);
  if (Sys().close(fd) != 0) FailWithErrno("close", file.dos_path, errno);
}

}  // namespace tessivar
