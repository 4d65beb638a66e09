// What each operating system supplies to the DOS path layer (dos_fs_posix.cc, dos_fs_win32.cc):
// the form of its host paths, how a DOS name becomes a host name and back, whether its own lookup
// ignores case, and which drives there are before TESSIVAR_DRIVES maps any. dos_fs.cc builds the
// drive table, the DOS path routines and the lookup on these. Only the platform layer includes
// this.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

/// An absolute host path taken apart: its root and the components below it.
struct HostPathParts {
  std::string root;  ///< "/" on POSIX; "C:\" or "\\server\share\" on Windows
  std::vector<std::string> components;
};

/// The separator of the PATH variable's entries: ':' on POSIX, ';' on Windows.
extern const char kHostPathListSeparator;

/// The drive table before TESSIVAR_DRIVES maps any letter. POSIX: Z: is "/", so every host path
/// has a DOS name, and the other letters are not mapped. Windows: every letter is its own drive.
void SetDefaultDriveRoots(std::array<std::string, 26>& roots);

/// The drive that is the whole host file system until TESSIVAR_DRIVES maps it elsewhere: 25 (Z:)
/// on POSIX; -1 on Windows, where every letter is a drive of its own.
extern const int kHostRootDrive;

/// Adds the components of `path`, split at any of `separators`, to `components`: empty ones and
/// "." are dropped, ".." takes back the one before and never climbs above the root. Lexical on
/// purpose, as ".." in a DOS path is; host paths are normalised the same way.
void AppendComponents(std::vector<std::string>& components, std::string_view path,
                      std::string_view separators);

/// Takes `host_path` apart in lexical normal form: empty components and "." dropped, ".." taking
/// back the one before and never climbing above the root. A relative path is taken from `base`,
/// which is absolute. False when neither is absolute.
bool SplitHostPath(std::string_view host_path, std::string_view base, HostPathParts& parts);

/// The host path of `root` and the components below it: without a trailing separator, but the
/// root's own ("/", "C:\").
std::string JoinHostPath(std::string_view root, const std::vector<std::string>& components);

/// True when two host names (roots or components) are the same name: the same bytes on POSIX,
/// equal without regard to case on Windows, as its file systems compare names.
bool SameHostName(std::string_view a, std::string_view b);

/// The host name that a DOS name (CP437 bytes) stands for: the bytes themselves on POSIX; on
/// Windows the UTF-8 of the Unicode character of each byte.
std::string HostNameOf(std::string_view dos_name);

/// The DOS name (CP437 bytes) of a host name: itself on POSIX. False when the name holds a
/// character that has no CP437 byte; `dos_name` then has '?' in its place.
bool DosNameOf(std::string_view host_name, std::string& dos_name);

/// Why the host cannot hold `host_name` as the name of a file ("" when it can): on Windows a
/// name holding one of < > : " / \ | ? * would name something else (a stream, a pattern).
std::string InvalidHostName(std::string_view host_name);

/// Whether the host's own lookup matches names without regard to case, as DOS does (Windows),
/// so that names are taken as given and no directory is listed to find a name under another
/// spelling (POSIX lists).
extern const bool kHostLookupIgnoresCase;

}  // namespace tessivar
