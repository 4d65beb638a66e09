// Files on DOS paths. Every failure throws IoFailure with a message that names the operation,
// the DOS full path and the system's reason, and a detail that adds the host path; the top of the
// run shows the message, tells the detail on standard error and exits with 1. A path on a drive
// that TESSIVAR_DRIVES does not map, or maps to a directory that does not exist, is told as that,
// on the screen without the path so that the line fits.
//
// The host BBS's files and the options file are opened read-only: the program never writes them.
// The report and the restrict list are created (emptied when they exist) or appended to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_fs.h"

namespace tessivar {

/// An open host file. Closes itself when it goes out of scope, so a run that ends early leaves
/// no file open; CloseFile closes it explicitly and reports a failed close.
struct OpenFile {
  int fd = -1;
  std::string dos_path;   ///< the DOS full path, for messages
  std::string host_path;  ///< the host file opened, for the full message on standard error

  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  ~OpenFile();
};

/// Opens an existing file read-only, sharing it with any other program. Give it the path a lookup
/// found, not its full DOS name: the capitals of that name may resolve to another file on a
/// host whose names differ in case.
OpenFile OpenForReading(const DosFs& fs, std::string_view dos_path);
/// The file's size in bytes as it is now.
int64_t FileSize(const OpenFile& file);
/// Reads exactly `count` bytes at `offset`; fewer (the file ends first) is an IoFailure whose
/// reason is `short_reason` (e.g. "file is shorter than 360 bytes").
void ReadExactly(const OpenFile& file, int64_t offset, void* buffer, size_t count,
                 std::string_view short_reason);
/// Reads up to `count` bytes at `offset`, fewer only where the file ends; returns how many.
size_t ReadSome(const OpenFile& file, int64_t offset, void* buffer, size_t count);

/// Creates a text file, emptying an existing one (a name matching an existing entry regardless of
/// case is that entry).
OpenFile CreateTextFile(const DosFs& fs, std::string_view dos_path);
/// Opens an existing text file for appending: first the file is cut at the first byte 26 among
/// its last 128 bytes (the whole file when shorter), unless it ends with CR LF, then writing goes
/// on at its end. A missing file is an IoFailure and nothing is created.
OpenFile OpenTextForAppend(const DosFs& fs, std::string_view dos_path);
/// Writes all of `bytes` at the end of the file.
void WriteText(const OpenFile& file, std::string_view bytes);
/// Closes the file; a failed close is an IoFailure.
void CloseFile(OpenFile& file);

}  // namespace tessivar
