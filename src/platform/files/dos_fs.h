// DOS-style paths on the host's file system. The program thinks in DOS paths
// (C:\TAVU\DATA\USERFILE.DAT); this module maps them onto host paths through a drive table.
//
// - TESSIVAR_DRIVES maps letters to host directories: "C=/home/sysop/dosbbs;D=/mnt/cdrom", or on
//   Windows "C=D:\DOSBOX\C". Letters in either case, entries separated by ';', relative host
//   directories taken from the start-up working directory. An entry may map a DOS path instead of
//   a letter ("C:\MYBBSF~1=/home/sysop/My BBS Files"): the longest such prefix of a path wins. On
//   POSIX Z: is "/" unless the variable maps Z elsewhere, and other letters are not mapped; on
//   Windows a letter the variable does not map is the Windows drive of that letter.
// - The current drive is the drive whose host directory is the longest whole-component prefix
//   of the working directory; the rest of the working directory is its current directory.
//   Other drives' current directory is their root.
// - Both '\' and '/' separate components; empty components are skipped, "." is dropped, ".."
//   removes the previous component and never climbs above the drive's root.
// - Names are compared without regard to case. POSIX: each component matches the host entry of
//   the exact spelling first, else the entry equal to it with letters folded (of several, the
//   first in byte order); a component that matches nothing keeps the spelling given. Windows:
//   the file system's own lookup, which does that; a CP437 byte of a DOS name is its Unicode
//   character in the host name.
// - A component of a short name's form (STEM~N) that matches no entry as spelled names the one
//   entry that DOSBox (or Wine, on POSIX) gives that short name (platform/files/short_names.h);
//   none or several: it names nothing, and the lookup's reason names the candidates. On Windows,
//   on a drive that TESSIVAR_DRIVES does not map, it is the volume's own short name.
// - Full DOS paths show each name as DOSBox shows it: its 8.3 name where the host's is none.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/syscalls.h"

namespace tessivar {

struct DosFs {
  /// Host directory of each drive A-Z, absolute, without a trailing separator but the root's own
  /// ("/", "C:\"). Empty: the drive is not mapped.
  std::array<std::string, 26> drive_roots;
  int current_drive = 25;  ///< 0 = A:
  /// The current directory of the current drive, as host components below its root.
  std::vector<std::string> current_dir;
  /// The letters that TESSIVAR_DRIVES maps (Z: among them when it is not "/" by default).
  std::array<bool, 26> mapped{};
  /// The DOS paths that TESSIVAR_DRIVES maps ("C:\MYBBSF~1=..."): a path below one of them lies
  /// below its host directory, the longest of them first.
  struct Prefix {
    int drive = 0;
    std::vector<std::string> components;  ///< the DOS path's, letters folded
    std::string root;                     ///< the host directory, as drive_roots has them
  };
  std::vector<Prefix> prefixes;
  std::string working_dir;  ///< the host working directory, canonical
};

/// Builds the drive table from the value of TESSIVAR_DRIVES (empty when unset) and the absolute
/// host working directory. On a malformed entry returns false and sets `error` to one line that
/// names the entry, e.g. "TESSIVAR_DRIVES: malformed entry 'C/x' (expected LETTER=DIRECTORY)";
/// likewise for a letter mapped twice and for a working directory that lies on no drive.
bool SetUpDosFs(DosFs& fs, std::string_view drives_variable, std::string_view working_dir,
                std::string& error);

struct HostPath {
  bool ok = false;
  std::string path;  ///< the host path when ok
  /// Why not, e.g. "drive Q: is not mapped: set TESSIVAR_DRIVES (see tessivar --help)".
  std::string error;
  int drive = 0;                ///< the path's drive, 0 = A:
  std::string root;             ///< the host directory of its drive (or of a mapped DOS path)
  bool drive_unmapped = false;  ///< not ok because TESSIVAR_DRIVES does not map the drive
  /// Not ok because a directory on the way cannot be listed: the entry may be there under another
  /// spelling of its name.
  bool listing_failed = false;
};

struct LookupMemo;

/// The host path that a DOS path names, resolving case as DOS does (the lookup below, through no
/// listing of `memo`). A component that matches nothing keeps the spelling given: the name a new
/// file gets. `exists_as_spelled`: the caller has just found that the path exists as spelled
/// (SpelledHostPath), so it is not asked again.
HostPath ResolveDosPath(const DosFs& fs, std::string_view dos_path, LookupMemo* memo = nullptr,
                        bool exists_as_spelled = false);

/// The host path that the DOS path names when every component of it is spelled as on the host (no
/// lookup is made); "" when it names no host path (its drive is not mapped, a name the host
/// cannot hold) or names a drive's root. Through the memo's kept host forms when one is given.
std::string SpelledHostPath(const DosFs& fs, std::string_view dos_path, LookupMemo* memo = nullptr);

/// The DOS full path: "X:\DIR\...\NAME", letters a-z in capitals, "." and ".." resolved.
std::string ExpandDosPath(const DosFs& fs, std::string_view dos_path);

/// ExpandDosPath through the memo's kept host forms: worked out once where it depends on the
/// drive table alone, made anew where a name in it is shown as a listing of its directory gives
/// it (a long host name's 8.3 name, which the directory's other names may change).
std::string ExpandDosPath(const DosFs& fs, std::string_view dos_path, LookupMemo& memo);

/// A DOS path as a message to the sysop names it: its full DOS form and, in brackets, the host
/// path it names, e.g. "C:\TAVU\TESSIVAR.CFG (/srv/bbs/TAVU/TESSIVAR.CFG)", or why it names none
/// ("Q:\DATA (drive Q: is not mapped: ...)").
std::string DosAndHostPath(const DosFs& fs, std::string_view dos_path);

/// The DOS name of an absolute host path (through the drive with the longest whole-component
/// prefix; letter case kept), e.g. "/home/sysop/dosbbs/TAVU" -> "C:\TAVU". A relative host path
/// is taken from the working directory; "" when no drive holds the path (Z: mapped elsewhere) or
/// a name in it has no CP437 spelling.
std::string HostToDosPath(const DosFs& fs, std::string_view host_path);

/// The host's PATH value (host directories separated by ':' on POSIX, ';' on Windows) in DOS
/// form: each non-empty entry turned into its DOS path, joined with ';'. Empty entries are
/// dropped, and so are those that have no DOS name.
std::string DosPathList(const DosFs& fs, std::string_view host_path_list);

/// True when the DOS path names an entry directly in the host's root directory "/" through Z:
/// left at its default, as "\TESSIVAR.TXT" does from a working directory on Z:. Nothing is to be
/// written there: the sysop has not mapped the BBS's drive.
bool IsInDefaultHostRoot(const DosFs& fs, std::string_view dos_path);

// ---- The lookup, and what it may keep ----
//
// Every lookup walks the same way: the path as spelled when it exists, else each component
// matched on its own (POSIX lists the directory for that; Windows's own lookup ignores case).
// A lookup that is repeated many times over (the user file's, once for every pass and every
// re-read of a record) may pass a memo, which keeps two things from call to call. The host form of
// a DOS path depends only on the drive table, so it is worked out once. And a memo that keeps
// listings keeps each listing the lookup makes, with the directory's status just before it; a
// later lookup uses a kept listing, without asking the system, once the memo's owner has vouched
// for it (DirectoryListing::vouched). The lookup itself proves nothing: whether a kept listing
// still gives its directory's names is the owner's to tell, before each lookup (the run's:
// user_file_cache/status_proof.h). Everything else is asked of the file system on every call.

/// A DOS path in host form, as the drive table gives it.
struct DosPathForm {
  std::string dos_path;
  std::string full_path;  ///< ExpandDosPath of it, for messages
  /// `full_path` comes from the drive table alone (no name in it is shown by a listing of its
  /// directory), so it stands for the run.
  bool full_path_fixed = false;
  int drive = 0;  ///< 0 = A:
  /// Why the path names nothing: its drive is not mapped (`drive_unmapped`), or it holds a name
  /// the host cannot hold. "" when it names a host path.
  std::string error;
  bool drive_unmapped = false;
  std::string root;                     ///< the drive's host directory
  std::vector<std::string> components;  ///< below the root, "." and ".." resolved
  std::string exact;   ///< the host path when every component is spelled as on the host
  std::string parent;  ///< `exact` without its last component
  /// TESSIVAR_DRIVES maps the drive or a DOS path holding it, so that its short names are
  /// DOSBox's; false on a drive of the system's own (Windows's letters, Z: left at "/").
  bool mapped = false;
  bool short_names = false;  ///< a component has a short name's form (STEM~N)
};

/// A directory's names as one listing gave them, with the directory's status just before it.
struct DirectoryListing {
  std::string host_dir;
  FileStatus status;               ///< of the directory, taken just before the listing
  int64_t listed_at_ns = 0;        ///< the file clock (Sys().realtime_ns) just before that status
  std::vector<std::string> names;  ///< in byte order
  /// Set by the memo's owner once it has found that the listing still gives the directory's
  /// names: only then does a lookup use it. A new listing is kept without it.
  bool vouched = false;
};

/// What lookups through FindOrdinaryFile with a memo keep between calls.
struct LookupMemo {
  /// False (TESSIVAR_REREAD, or a memo that keeps only the paths' host forms): no listing is kept,
  /// so every lookup lists what it needs.
  bool keep_listings = false;
  std::vector<DosPathForm> forms;
  std::vector<DirectoryListing> listings;
  /// What the memo's owner keeps of its own for its vouching: the devices it found on file
  /// systems that it cannot trust, not asked again.
  std::vector<uint64_t> untrusted_devices;
};

/// An ordinary file that a lookup found: the DOS path it was found under, its full DOS path,
/// the host path it was found by (and that it is to be opened by) and its status then.
struct FoundFile {
  std::string dos_path;
  std::string full_path;
  std::string host_path;
  FileStatus status;
};

/// True when the DOS path names an ordinary file (not a directory or anything else), found by the
/// lookup; fills `found` from the same stat that told it is one. Through `memo` when one is
/// given, with the same answer. A lookup that cannot tell is an IoFailure ("cannot look for <DOS
/// path>: <reason>"), never a miss: a directory on the way that cannot be listed (it may hold the
/// file under another spelling), or a status that cannot be had for another reason than that
/// nothing is there. (Throwing is the file layer's way; see platform/files/files.h.)
///
/// `opened`, given for a file that the caller reads next: where the host's lookup may open
/// (Windows), the lookup opens the file read-only and `found.status` is that of the open file,
/// whose descriptor `*opened` then holds for the caller to take over (OpenFoundForReading) and
/// close. One open thus both finds the file and opens it. `*opened` is -1 when the lookup did not
/// open it: on every miss, on POSIX always, and for a file there that such an open cannot take
/// (held without sharing, say), which is found by its status and left for the caller's own open
/// to fail on.
bool FindOrdinaryFile(const DosFs& fs, std::string_view dos_path, FoundFile& found,
                      LookupMemo* memo = nullptr, int* opened = nullptr);

/// Why the DOS path names no ordinary file, in a few words for a message: "drive Q: is not
/// mapped: ...", "no such directory", "no such file", "it is a directory, not a regular file",
/// ...; "" when it names one. For a path that a lookup has just missed.
std::string WhyNoOrdinaryFile(const DosFs& fs, std::string_view dos_path);

}  // namespace tessivar
