// Files on DOS paths. Every failure throws IoFailure with a message that names the operation,
// the DOS full path and the system's reason, and a detail that adds the host path; the top of the
// run shows the message, tells the detail on standard error and exits with 1. A path on a drive
// that TESSIVAR_DRIVES does not map, or maps to a directory that does not exist, is told as that,
// on the screen without the path so that the line fits.
//
// The host BBS's files and the options file are opened read-only: the program never writes them.
// The report and the restrict list are created (emptied when they exist) or appended to, and
// only once they are known to be regular files that are none of the host files read this run:
// a link from TESSIVAR.TXT to USERFILE.DAT must not empty the user file, and a named pipe or a
// terminal named RESTRICT.CBV must neither hang the run nor get its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_fs.h"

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

/// Ends the use of a file with the IoFailure "cannot <operation> <DOS path>: <reason>", the form
/// the error line shows; its detail, for standard error, has the host path in brackets after the
/// DOS path (when one is given), so the sysop can look at the very file.
[[noreturn]] void FailOnFile(std::string_view operation, std::string_view dos_path,
                             std::string_view host_path, std::string_view reason);

/// A file the run has read from the host (SYSPATHS.CFG, USERFILE.DAT, TESSIVAR.CFG): which file
/// it is, and the name it was read under, for the message that refuses to write it.
struct HostFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string dos_path;
};
/// The host files read this run, each once.
using HostFiles = std::vector<HostFile>;

/// Notes the open file among the host files read this run.
void NoteHostFile(HostFiles& host_files, const OpenFile& file);
/// Notes the file that `dos_path` names, when there is one, before it is read: the report is
/// created before the first user record is read, and must not be the user file either.
void NoteHostFileAt(HostFiles& host_files, const DosFs& fs, std::string_view dos_path);

/// Opens an existing file read-only, sharing it with any other program. Give it the path a lookup
/// found, not its full DOS name: the capitals of that name may resolve to another file on a
/// host whose names differ in case.
OpenFile OpenForReading(const DosFs& fs, std::string_view dos_path);
/// Opens the file that a lookup found (FindOrdinaryFile) read-only, by the host path it was found
/// by, sharing it with any other program.
OpenFile OpenFoundForReading(const FoundFile& found);
/// The file's status as it is now; a failure is an IoFailure.
FileStatus StatusOf(const OpenFile& file);
/// The file's size in bytes as it is now.
int64_t FileSize(const OpenFile& file);
/// Reads exactly `count` bytes at `offset`; fewer (the file ends first) is an IoFailure whose
/// reason is `short_reason` (e.g. "file is shorter than 360 bytes").
void ReadExactly(const OpenFile& file, int64_t offset, void* buffer, size_t count,
                 std::string_view short_reason);
/// Reads up to `count` bytes at `offset`, fewer only where the file ends; returns how many.
size_t ReadSome(const OpenFile& file, int64_t offset, void* buffer, size_t count);

/// Creates a text file, emptying an existing one (a name matching an existing entry regardless of
/// case is that entry). It is opened without emptying and without waiting (a named pipe with no
/// reader, a device), and emptied only when it is a regular file that is none of `host_files`;
/// otherwise an IoFailure says why ("it is a named pipe, not a regular file", "it is the same
/// file as C:\TAVU\USERFILE.DAT") and nothing has changed.
OpenFile CreateTextFile(const DosFs& fs, std::string_view dos_path, const HostFiles& host_files);
/// As CreateTextFile, and before the file is emptied the run's lock is taken on it: `lock` gets a
/// descriptor of the same open that holds an exclusive advisory lock for as long as it stays
/// open, so a second run on the same report ends before it changes anything, with the IoFailure
/// "another Tessivar run is using <DOS path>". Where the file system cannot lock at all the run
/// goes on without the lock.
OpenFile CreateLockedTextFile(const DosFs& fs, std::string_view dos_path,
                              const HostFiles& host_files, OpenFile& lock);
/// Opens an existing text file for appending: first a trailing end-of-file mark is removed (the
/// first byte 26 among the last 128 bytes that is followed only by bytes 26, CR and LF; when
/// what it removes held a line end and the text kept does not end with one, CR LF takes its
/// place), then writing goes on at its end. A missing file is an IoFailure and nothing is
/// created; so is a file that is not regular or is one of `host_files`, as for CreateTextFile.
OpenFile OpenTextForAppend(const DosFs& fs, std::string_view dos_path, const HostFiles& host_files);
/// Writes all of `bytes` at the end of the file.
void WriteText(const OpenFile& file, std::string_view bytes);
/// Writes whole lines (each ended by LF) at the end of the file, in as few writes as the system
/// takes. When a write fails, the file is first cut back to the end of the last whole line that
/// went out, so it never ends inside a line, and everything before that line stays.
void WriteLines(const OpenFile& file, std::string_view lines);
/// Closes the file; a failed close is an IoFailure.
void CloseFile(OpenFile& file);

}  // namespace tessivar
