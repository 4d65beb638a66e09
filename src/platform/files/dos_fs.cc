// The DOS path layer, whatever the operating system. Divisions:
// - host paths: canonical names, whole-component prefixes, the drive that holds a host path;
// - the drive table: SetUpDosFs;
// - DOS paths: parsing into a drive and components;
// - the routines of the header built on those;
// - the lookup without regard to case: one walk over the components, which a lookup memo may
//   spare listings (the host form of DOS paths, directory listings its owner vouches for), and the
//   lookups built on it (ResolveDosPath, FindOrdinaryFile).
// The host's own path form and its names are in the operating system's file (dos_fs_posix.cc,
// dos_fs_win32.cc), behind dos_fs_os.h.
#include "platform/files/dos_fs.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "base/run_end.h"
#include "platform/files/dos_fs_os.h"
#include "platform/files/short_names.h"
#include "platform/os/syscalls.h"

namespace tessivar {

void AppendComponents(std::vector<std::string>& components, std::string_view path,
                      std::string_view separators) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.emplace_back(component);
    }
    start = end + 1;
  }
}

namespace {

// ---- host paths ----

/// `host_path` (a relative one taken from `base`) under its canonical name where it exists, else
/// in lexical normal form: the system reports the working directory canonically, so a drive given
/// through a link must be compared in that form too. An empty root when neither is absolute.
HostPathParts CanonicalHostPath(std::string_view host_path, std::string_view base) {
  HostPathParts lexical;
  if (!SplitHostPath(host_path, base, lexical)) return HostPathParts();
  std::string canonical;
  HostPathParts parts;
  if (Sys().realpath(JoinHostPath(lexical.root, lexical.components).c_str(), canonical) == 0 &&
      SplitHostPath(canonical, "", parts)) {
    return parts;
  }
  return lexical;
}

/// True when `root` is `path` or a whole-component prefix of it ("/a/b" prefixes "/a/b/c",
/// not "/a/bc").
bool IsPrefixDirectory(const HostPathParts& root, const HostPathParts& path) {
  if (!SameHostName(root.root, path.root)) return false;
  if (root.components.size() > path.components.size()) return false;
  for (size_t i = 0; i < root.components.size(); ++i) {
    if (!SameHostName(root.components[i], path.components[i])) return false;
  }
  return true;
}

/// The drive whose root is the longest whole-component prefix of `host_path`; -1 when none is.
/// Of two drives on the same directory the first letter wins.
int DriveOfHostPath(const DosFs& fs, const HostPathParts& host_path) {
  int best = -1;
  size_t best_depth = 0;
  for (int drive = 0; drive < 26; ++drive) {
    HostPathParts root;
    if (fs.drive_roots[drive].empty() || !SplitHostPath(fs.drive_roots[drive], "", root)) {
      continue;
    }
    if (!IsPrefixDirectory(root, host_path)) continue;
    if (best < 0 || root.components.size() > best_depth) {
      best = drive;
      best_depth = root.components.size();
    }
  }
  return best;
}

/// Where a host path lies in DOS: its drive (-1 for none) and its components below the drive's
/// root, those of a mapped DOS path first when one holds it.
struct DosPlace {
  int drive = -1;
  std::vector<std::string> components;
};

/// The drive or mapped DOS path whose host directory is the longest whole-component prefix of
/// `host_path`; of a letter and a DOS path on the same directory, the letter.
DosPlace PlaceOfHostPath(const DosFs& fs, const HostPathParts& host_path) {
  DosPlace place;
  size_t depth = 0;
  place.drive = DriveOfHostPath(fs, host_path);
  if (place.drive >= 0) {
    HostPathParts root;
    SplitHostPath(fs.drive_roots[place.drive], "", root);
    depth = root.components.size();
  }
  for (const DosFs::Prefix& prefix : fs.prefixes) {
    HostPathParts root;
    if (!SplitHostPath(prefix.root, "", root) || !IsPrefixDirectory(root, host_path)) continue;
    if (place.drive < 0 || root.components.size() > depth) {
      place.drive = prefix.drive;
      place.components = prefix.components;
      depth = root.components.size();
    }
  }
  if (place.drive >= 0) {
    place.components.insert(place.components.end(), host_path.components.begin() + depth,
                            host_path.components.end());
  }
  return place;
}

char DriveLetter(int drive) {
  return static_cast<char>('A' + drive);
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char FoldLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Fold(std::string_view s) {
  std::string folded(s);
  for (char& c : folded) c = FoldLetter(c);
  return folded;
}

// ---- DOS paths ----

struct DosPath {
  int drive = 0;
  /// Components below the drive's root, "." and ".." resolved, as host names.
  std::vector<std::string> components;
};

/// Splits a DOS path into its drive and components. A relative path starts from the drive's
/// current directory: the working directory's rest on the current drive, the root elsewhere.
DosPath ParseDosPath(const DosFs& fs, std::string_view dos_path) {
  DosPath parsed;
  parsed.drive = fs.current_drive;
  if (dos_path.size() >= 2 && IsLetter(dos_path[0]) && dos_path[1] == ':') {
    parsed.drive = FoldLetter(dos_path[0]) - 'A';
    dos_path.remove_prefix(2);
  }
  bool from_root = !dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/');
  if (!from_root && parsed.drive == fs.current_drive) parsed.components = fs.current_dir;
  // The separators are ASCII, which every host spells as DOS does.
  AppendComponents(parsed.components, HostNameOf(dos_path), "\\/");
  return parsed;
}

/// Where a parsed DOS path lies on the host: the host directory of its drive, or of the longest
/// DOS path that TESSIVAR_DRIVES maps and that holds it, and how many of its components that
/// DOS path takes.
struct MappedPath {
  std::string root;  ///< "" when nothing maps the path
  size_t skipped = 0;
  bool mapped = false;  ///< TESSIVAR_DRIVES maps it (not a drive of the system's own)
};

MappedPath MapOnDrive(const DosFs& fs, const DosPath& parsed) {
  MappedPath mapped{fs.drive_roots[parsed.drive], 0, fs.mapped[parsed.drive]};
  for (const DosFs::Prefix& prefix : fs.prefixes) {
    if (prefix.drive != parsed.drive || prefix.components.size() > parsed.components.size() ||
        prefix.components.size() <= mapped.skipped) {
      continue;
    }
    bool holds = true;
    for (size_t i = 0; holds && i < prefix.components.size(); ++i) {
      holds = Fold(parsed.components[i]) == prefix.components[i];
    }
    if (holds) mapped = MappedPath{prefix.root, prefix.components.size(), true};
  }
  return mapped;
}

/// The name DOSBox shows for component `i` of `parsed` (its definition is with the lookup).
/// `listed` is set when it was found by a listing rather than by the drive table alone.
std::string ShownComponent(const DosPath& parsed, const MappedPath& mapped, size_t i, bool& listed);

/// ExpandDosPath; `listed` is set when a name in it was found by a listing, so that the full
/// path may change with the directory's names.
std::string ExpandedDosPath(const DosFs& fs, std::string_view dos_path, bool& listed) {
  DosPath parsed = ParseDosPath(fs, dos_path);
  std::string full = std::string(1, DriveLetter(parsed.drive)) + ":";
  if (parsed.components.empty()) return full + "\\";
  MappedPath mapped = MapOnDrive(fs, parsed);
  for (size_t i = 0; i < parsed.components.size(); ++i) {
    full += '\\';
    full += ShownComponent(parsed, mapped, i, listed);
  }
  return full;
}

/// The working directory as a host path.
const std::string& WorkingDirectory(const DosFs& fs) {
  return fs.working_dir;
}

/// The DOS full name of the directory that the first `count` of the host `components` below the
/// root of `drive` name: "C:\BBS", or "C:\" for none.
std::string DosDirectoryName(int drive, const std::vector<std::string>& components, size_t count) {
  std::string dos_dir = std::string(1, DriveLetter(drive)) + ":";
  for (size_t i = 0; i < count; ++i) {
    std::string dos_name;
    DosNameOf(components[i], dos_name);
    dos_dir += "\\" + Fold(dos_name);
  }
  if (count == 0) dos_dir += "\\";
  return dos_dir;
}

/// Whether a call that failed with `error` says only that nothing is there.
bool NothingThere(int error) {
  return error == ENOENT || error == ENOTDIR;
}

/// Why a lookup of `full_path` cannot tell whether the file is there: the IoFailure "cannot look
/// for <full_path>: <reason>", with the host path beside it on standard error when given.
[[noreturn]] void FailLookup(const std::string& full_path, const std::string& host_path,
                             const std::string& reason) {
  std::string what = "cannot look for " + full_path;
  throw IoFailure{what + ": " + reason,
                  host_path.empty() ? "" : what + " (" + host_path + "): " + reason};
}

}  // namespace

bool SetUpDosFs(DosFs& fs, std::string_view drives_variable, std::string_view working_dir,
                std::string& error) {
  fs = DosFs();
  HostPathParts working_parts = CanonicalHostPath(working_dir, "");
  if (working_parts.root.empty()) {
    error = "cannot read the working directory";
    return false;
  }
  std::string working = JoinHostPath(working_parts.root, working_parts.components);
  fs.working_dir = working;

  SetDefaultDriveRoots(fs.drive_roots);
  size_t start = 0;
  while (start < drives_variable.size()) {
    size_t end = drives_variable.find(';', start);
    if (end == std::string_view::npos) end = drives_variable.size();
    std::string_view entry = drives_variable.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;  // "C=/x;" or ";;" leave nothing out
    size_t equals = entry.find('=');
    std::string_view key = entry.substr(0, equals);
    bool letter = key.size() == 1 && IsLetter(key[0]);
    bool dos_path = key.size() >= 2 && IsLetter(key[0]) && key[1] == ':';
    if ((!letter && !dos_path) || equals == std::string_view::npos || equals + 1 == entry.size()) {
      error = "TESSIVAR_DRIVES: malformed entry '" + std::string(entry) +
              "' (expected LETTER=DIRECTORY)";
      return false;
    }
    int drive = FoldLetter(entry[0]) - 'A';
    std::vector<std::string> below;
    if (dos_path) AppendComponents(below, HostNameOf(key.substr(2)), "\\/");
    if (!below.empty()) {
      for (std::string& component : below) component = Fold(component);
      for (const DosFs::Prefix& known : fs.prefixes) {
        if (known.drive == drive && known.components == below) {
          error = "TESSIVAR_DRIVES: " + std::string(key) + " is mapped twice, again in '" +
                  std::string(entry) + "'";
          return false;
        }
      }
      HostPathParts root = CanonicalHostPath(entry.substr(equals + 1), working);
      fs.prefixes.push_back({drive, std::move(below), JoinHostPath(root.root, root.components)});
      continue;
    }
    if (fs.mapped[drive]) {
      error = "TESSIVAR_DRIVES: drive " + std::string(1, DriveLetter(drive)) +
              ": is mapped twice, again in '" + std::string(entry) + "'";
      return false;
    }
    fs.mapped[drive] = true;
    HostPathParts root = CanonicalHostPath(entry.substr(equals + 1), working);
    fs.drive_roots[drive] = JoinHostPath(root.root, root.components);
  }

  DosPlace place = PlaceOfHostPath(fs, working_parts);
  fs.current_drive = place.drive;
  if (fs.current_drive < 0) {
    error = "TESSIVAR_DRIVES: the working directory " + working +
            " lies on no drive (map a drive to it or to a directory above it)";
    fs.current_drive = 25;
    return false;
  }
  fs.current_dir = std::move(place.components);
  return true;
}

std::string ExpandDosPath(const DosFs& fs, std::string_view dos_path) {
  bool listed = false;
  return ExpandedDosPath(fs, dos_path, listed);
}

std::string DosAndHostPath(const DosFs& fs, std::string_view dos_path) {
  HostPath host = ResolveDosPath(fs, dos_path);
  return ExpandDosPath(fs, dos_path) + " (" + (host.ok ? host.path : host.error) + ")";
}

std::string HostToDosPath(const DosFs& fs, std::string_view host_path) {
  // Drive directories are held under their real names, so the path is compared under its own.
  HostPathParts normal = CanonicalHostPath(host_path, WorkingDirectory(fs));
  if (normal.root.empty()) return "";
  DosPlace place = PlaceOfHostPath(fs, normal);
  if (place.drive < 0) return "";
  std::string dos = std::string(1, DriveLetter(place.drive)) + ":";
  if (place.components.empty()) return dos + "\\";
  for (const std::string& component : place.components) {
    std::string dos_name;
    if (!DosNameOf(component, dos_name)) return "";
    dos += "\\" + dos_name;
  }
  return dos;
}

std::string DosPathList(const DosFs& fs, std::string_view host_path_list) {
  std::string list;
  size_t start = 0;
  while (start < host_path_list.size()) {
    size_t end = host_path_list.find(kHostPathListSeparator, start);
    if (end == std::string_view::npos) end = host_path_list.size();
    std::string_view entry = host_path_list.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::string dos = HostToDosPath(fs, entry);
    // A directory on no drive has no DOS name, and one holding ';' would read as two.
    if (dos.empty() || dos.find(';') != std::string::npos) continue;
    if (!list.empty()) list += ';';
    list += dos;
  }
  return list;
}

bool IsInDefaultHostRoot(const DosFs& fs, std::string_view dos_path) {
  DosPath parsed = ParseDosPath(fs, dos_path);
  return parsed.drive == kHostRootDrive && !fs.mapped[kHostRootDrive] &&
         parsed.components.size() == 1;
}

// ---- the lookup without regard to case, and what it may keep ----

namespace {

// A lookup memo holds the few paths and directories of one file's lookup; these caps only keep
// a caller that looks up ever new paths from growing it without end.
constexpr size_t kMaxKeptForms = 16;
constexpr size_t kMaxKeptListings = 16;

/// The entry among `names` that the DOS name `component` names: the exact spelling, else the
/// entry equal to it with a-z/A-Z folded (the first in byte order of several), else null.
const std::string* MatchInNames(const std::vector<std::string>& names,
                                const std::string& component) {
  const std::string* best = nullptr;
  std::string folded = Fold(component);
  for (const std::string& name : names) {
    if (name == component) return &name;
    if (name.size() != folded.size() || Fold(name) != folded) continue;
    if (best == nullptr || name < *best) best = &name;
  }
  return best;
}

DosPathForm FormOf(const DosFs& fs, std::string_view dos_path) {
  DosPathForm form;
  form.dos_path = std::string(dos_path);
  bool listed = false;
  form.full_path = ExpandedDosPath(fs, dos_path, listed);
  form.full_path_fixed = !listed;
  DosPath parsed = ParseDosPath(fs, dos_path);
  form.drive = parsed.drive;
  MappedPath mapped = MapOnDrive(fs, parsed);
  form.root = mapped.root;
  form.mapped = mapped.mapped;
  form.components.assign(parsed.components.begin() + mapped.skipped, parsed.components.end());
  for (const std::string& component : form.components) {
    form.short_names = form.short_names || HasShortNameForm(component);
  }
  if (form.root.empty()) {
    // Short enough for the error line whatever the path: 76 columns with "*** Error: ".
    form.error = "drive " + std::string(1, DriveLetter(parsed.drive)) +
                 ": is not mapped: set TESSIVAR_DRIVES (see tessivar --help)";
    form.drive_unmapped = true;
  } else if (dos_path.find('\0') != std::string_view::npos) {
    // A host name ends at a NUL byte, so such a path would name some other file.
    form.error = "the path holds a NUL byte";
  } else {
    for (const std::string& component : form.components) {
      form.error = InvalidHostName(component);
      if (!form.error.empty()) break;
    }
  }
  form.exact = form.root;
  for (size_t i = 0; i < form.components.size(); ++i) {
    if (i + 1 == form.components.size()) form.parent = form.exact;
    form.exact = JoinHostPath(form.exact, {form.components[i]});
  }
  return form;
}

const DosPathForm& KeptFormOf(const DosFs& fs, LookupMemo& memo, std::string_view dos_path) {
  for (const DosPathForm& form : memo.forms) {
    if (form.dos_path == dos_path) return form;
  }
  if (memo.forms.size() >= kMaxKeptForms) memo.forms.clear();
  return memo.forms.emplace_back(FormOf(fs, dos_path));
}

bool KeepsListings(const LookupMemo* memo) {
  return memo != nullptr && memo->keep_listings;
}

/// The memo's listing of `dir` when its owner has vouched for it; else null.
const DirectoryListing* VouchedListing(const LookupMemo& memo, const std::string& dir) {
  for (const DirectoryListing& listing : memo.listings) {
    if (listing.host_dir == dir && listing.vouched) return &listing;
  }
  return nullptr;
}

void DropListing(LookupMemo& memo, const std::string& dir) {
  std::erase_if(memo.listings,
                [&](const DirectoryListing& listing) { return listing.host_dir == dir; });
}

/// The names in host directory `dir`. Without a memo that keeps listings, a new listing in
/// `scratch`. With one: the kept listing its owner has vouched for, else a new listing, kept
/// (not vouched for) with the directory's status before it. Null, with `error` set (errno), when
/// the directory cannot be listed.
const std::vector<std::string>* ListingOf(LookupMemo* memo, const std::string& dir,
                                          std::vector<std::string>& scratch, int& error) {
  if (!KeepsListings(memo)) {
    if (Sys().list_directory(dir.c_str(), scratch) == 0) return &scratch;
    error = errno;
    return nullptr;
  }
  if (const DirectoryListing* kept = VouchedListing(*memo, dir)) return &kept->names;
  DropListing(*memo, dir);
  // The clock before the status and the status before the listing, for the memo's owner.
  int64_t listed_at = Sys().realtime_ns();
  FileStatus before;
  bool have_status = Sys().stat(dir.c_str(), before) == 0;
  if (Sys().list_directory(dir.c_str(), scratch) != 0) {
    error = errno;
    return nullptr;
  }
  if (!have_status || before.type != FileType::kDirectory) return &scratch;
  if (memo->listings.size() >= kMaxKeptListings) memo->listings.clear();
  DirectoryListing& listing = memo->listings.emplace_back();
  listing.host_dir = dir;
  listing.status = before;
  listing.listed_at_ns = listed_at;
  listing.names = std::move(scratch);
  std::sort(listing.names.begin(), listing.names.end());
  return &listing.names;
}

/// A short name in a path that names no single entry: why, for the lookup's reason.
struct ShortNameTrouble {
  std::string reason;  ///< "" when every short name named one entry
  bool several = false;
  size_t component = 0;  ///< the component below the root that it is
  /// Whether it leaves the path naming nothing: several entries have the name, or it is a
  /// directory on the way. A last component that no entry has is the name a new file gets.
  bool Ends(const DosPathForm& form) const {
    return !reason.empty() && (several || component + 1 < form.components.size());
  }
};

/// A host name quoted for a message.
std::string Quoted(const std::string& host_name) {
  return "\"" + host_name + "\"";
}

/// The entry of host directory `dir` that the short name `component` names (short_names.h), by
/// the order in which the host lists the directory: its host name; or "", with `trouble` (when
/// given) telling why: no entry has that short name (those whose short names share its stem
/// named), or several have it (all named).
std::string MatchShortName(const std::string& dir, const std::string& component,
                           ShortNameTrouble* trouble) {
  std::vector<std::string> names;
  if (Sys().list_directory(dir.c_str(), names) != 0) return "";
  std::vector<std::string> dos_names(names.size());
  for (size_t i = 0; i < names.size(); ++i) DosNameOf(names[i], dos_names[i]);
  std::string wanted;
  DosNameOf(component, wanted);
  wanted = Fold(wanted);
  std::vector<size_t> matches = ShortNameMatches(names, dos_names, wanted);
  if (matches.size() == 1) return names[matches.front()];
  if (trouble == nullptr) return "";
  constexpr size_t kMostNamed = 8;
  std::string named;
  size_t count = 0;
  auto name = [&](const std::string& text) {
    if (count++ < kMostNamed) named += (named.empty() ? "" : ", ") + text;
  };
  if (!matches.empty()) {
    for (size_t i : matches) name(Quoted(names[i]));
    trouble->reason = wanted + " is the short name of more than one entry of " + dir + ": " + named;
    trouble->several = true;
  } else {
    std::vector<std::string> shown = DosBoxNames(dos_names);
    std::string stem = wanted.substr(0, wanted.find('~'));
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].find('~') != std::string::npos && shown[i].starts_with(stem.substr(0, 5))) {
        name(shown[i] + " is " + Quoted(names[i]));
      }
    }
    trouble->reason = "no entry of " + dir + " has the short name " + wanted +
                      (named.empty() ? "" : " (DOSBox names there: " + named + ")");
  }
  if (count > kMostNamed)
    trouble->reason += ", and " + std::to_string(count - kMostNamed) + " more";
  return "";
}

/// The entry of host directory `dir` that `component` names: the exact spelling when it exists,
/// else the entry equal to it with letters folded (the first in byte order of several), else the
/// component as given, which is the name a newly created file gets. A directory that is not
/// there matches nothing; one that is there but cannot be listed sets `listing_error` (errno),
/// since the entry it may hold under another spelling cannot be told.
std::string MatchComponent(LookupMemo* memo, const std::string& dir, const std::string& component,
                           int& listing_error, ShortNameTrouble* trouble) {
  FileStatus info;
  if (Sys().lstat(JoinHostPath(dir, {component}).c_str(), info) == 0) return component;
  std::vector<std::string> scratch;
  int error = 0;
  const std::vector<std::string>* names = ListingOf(memo, dir, scratch, error);
  if (names == nullptr) {
    if (!NothingThere(error)) listing_error = error;
    return component;
  }
  if (const std::string* match = MatchInNames(*names, component)) return *match;
  if (HasShortNameForm(component)) {
    std::string entry = MatchShortName(dir, component, trouble);
    if (!entry.empty()) return entry;
  }
  return component;
}

/// The one walk of every lookup on a host whose own lookup heeds case: the host path of the
/// components of `form` below its root, each matched on its own (MatchComponent), through the
/// listings of `memo` when it has one that keeps them. On a listing error returns "" and sets
/// `unlisted` to the number of components above the directory that could not be listed. The
/// first short name that names no single entry is told in `trouble` (when given).
std::string MatchComponents(LookupMemo* memo, const DosPathForm& form, int& listing_error,
                            size_t& unlisted, ShortNameTrouble* trouble) {
  std::string host = form.root;
  for (size_t i = 0; i < form.components.size(); ++i) {
    bool told = trouble == nullptr || !trouble->reason.empty();
    host = JoinHostPath(host, {MatchComponent(memo, host, form.components[i], listing_error,
                                              told ? nullptr : trouble)});
    if (!told && !trouble->reason.empty()) trouble->component = i;
    if (listing_error != 0) {
      unlisted = i;
      return "";
    }
  }
  return host;
}

/// On a host whose own lookup ignores case (Windows), the host path of `form` with each
/// component of a short name's form matched first: where TESSIVAR_DRIVES maps the path, DOSBox
/// made the name, so an entry of that name or else DOSBox's rule names it; elsewhere the
/// volume's own short names stand, which the system resolves.
std::string WithShortNames(const DosPathForm& form, ShortNameTrouble* trouble) {
  if (!form.short_names) return form.exact;
  if (!form.mapped) {
    std::string long_path;
    return Sys().long_path(form.exact.c_str(), long_path) == 0 ? long_path : form.exact;
  }
  std::string host = form.root;
  for (size_t i = 0; i < form.components.size(); ++i) {
    std::string component = form.components[i];
    std::vector<std::string> names;
    if (HasShortNameForm(component) && Sys().list_directory(host.c_str(), names) == 0 &&
        std::none_of(names.begin(), names.end(),
                     [&](const std::string& name) { return SameHostName(name, component); })) {
      bool told = trouble == nullptr || !trouble->reason.empty();
      std::string entry = MatchShortName(host, component, told ? nullptr : trouble);
      if (!told && !trouble->reason.empty()) trouble->component = i;
      if (!entry.empty()) component = entry;
    }
    host = JoinHostPath(host, {component});
  }
  return host;
}

/// Whether `status` (of `host`, the file `form` names) is an ordinary file; if so `found` is it.
bool TakeOrdinary(const DosPathForm& form, const std::string& host, const FileStatus& status,
                  FoundFile& found) {
  if (status.type != FileType::kRegular) return false;
  found.dos_path = form.dos_path;
  found.full_path = form.full_path;
  found.host_path = host;
  found.status = status;
  return true;
}

/// Whether `host` (the file `form` names) is an ordinary file; a status that cannot be had for
/// another reason than that nothing is there is an IoFailure.
bool StatOrdinary(const DosPathForm& form, const std::string& host, FoundFile& found) {
  FileStatus status;
  if (Sys().stat(host.c_str(), status) != 0) {
    int error = errno;
    if (!NothingThere(error)) FailLookup(form.full_path, host, ErrorText(error));
    return false;
  }
  return TakeOrdinary(form, host, status, found);
}

/// StatOrdinary for a file that is read next, on a host whose lookup may open
/// (kHostLookupMayOpen): the open as spelled finds the file, and its status is that of the open
/// file, which `opened` then holds. Nothing there is a miss, as for the stat. A file that such an
/// open cannot take (a directory, one held without sharing, one the run may not read) is looked
/// up by its status instead and left unopened, so that the caller's own open tells why.
bool OpenOrdinary(const DosPathForm& form, FoundFile& found, int& opened) {
  opened = -1;
  // As the file layer opens a host file to read it (OpenFoundForReading).
  int fd = Sys().open(form.exact.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) {
    if (NothingThere(errno)) return false;
    return StatOrdinary(form, form.exact, found);
  }
  FileStatus status;
  bool described = Sys().fstat(fd, status) == 0;
  bool ordinary = false;
  try {
    ordinary = described && TakeOrdinary(form, form.exact, status, found);
  } catch (...) {
    Sys().close(fd);
    throw;
  }
  if (ordinary) {
    opened = fd;
    return true;
  }
  Sys().close(fd);
  return described ? false : StatOrdinary(form, form.exact, found);
}

/// The reason "cannot list <DOS directory>: <reason>" for a walk of `form` that could not list
/// the directory below its first `unlisted` components.
std::string ListingFailure(const DosPathForm& form, size_t unlisted, int listing_error) {
  return "cannot list " + DosDirectoryName(form.drive, form.components, unlisted) + ": " +
         ErrorText(listing_error);
}

}  // namespace

namespace {

/// The name DOSBox shows for component `i` of `parsed` (a host name, or a DOS name as given): the
/// name in capitals where it is a plain DOS name, else the 8.3 name that DOSBox gives the entry
/// it names, found by listing its directory; the name in capitals where that cannot be told.
std::string ShownComponent(const DosPath& parsed, const MappedPath& mapped, size_t i,
                           bool& listed) {
  std::string dos_name;
  DosNameOf(parsed.components[i], dos_name);
  std::string shown = Fold(dos_name);
  if (IsPlainDosName(dos_name) || i < mapped.skipped || mapped.root.empty()) return shown;
  listed = true;
  DosPathForm dir;
  dir.root = mapped.root;
  dir.mapped = mapped.mapped;
  dir.components.assign(parsed.components.begin() + mapped.skipped, parsed.components.begin() + i);
  for (const std::string& component : dir.components) {
    dir.short_names = dir.short_names || HasShortNameForm(component);
  }
  dir.exact = JoinHostPath(dir.root, dir.components);
  std::string host_dir = dir.exact;
  FileStatus info;
  if (kHostLookupIgnoresCase) {
    host_dir = WithShortNames(dir, nullptr);
  } else if (Sys().lstat(dir.exact.c_str(), info) != 0) {
    int listing_error = 0;
    size_t unlisted = 0;
    host_dir = MatchComponents(nullptr, dir, listing_error, unlisted, nullptr);
    if (listing_error != 0) return shown;
  }
  std::vector<std::string> names;
  if (Sys().list_directory(host_dir.c_str(), names) != 0) return shown;
  const std::string& name = parsed.components[i];
  auto entry = std::find_if(names.begin(), names.end(),
                            [&](const std::string& n) { return SameHostName(n, name); });
  if (entry == names.end()) {
    const std::string* match = MatchInNames(names, name);
    if (match == nullptr) return shown;
    entry = names.begin() + (match - names.data());
  }
  std::vector<std::string> dos_names(names.size());
  for (size_t k = 0; k < names.size(); ++k) DosNameOf(names[k], dos_names[k]);
  return DosBoxNames(dos_names)[entry - names.begin()];
}

}  // namespace

std::string SpelledHostPath(const DosFs& fs, std::string_view dos_path, LookupMemo* memo) {
  DosPathForm plain;
  const DosPathForm& form =
      memo != nullptr ? KeptFormOf(fs, *memo, dos_path) : (plain = FormOf(fs, dos_path));
  if (!form.error.empty() || form.components.empty()) return "";
  return form.exact;
}

std::string ExpandDosPath(const DosFs& fs, std::string_view dos_path, LookupMemo& memo) {
  const DosPathForm& form = KeptFormOf(fs, memo, dos_path);
  if (form.full_path_fixed) return form.full_path;
  return ExpandDosPath(fs, dos_path);
}

HostPath ResolveDosPath(const DosFs& fs, std::string_view dos_path, LookupMemo* memo,
                        bool exists_as_spelled) {
  HostPath result;
  DosPathForm plain;
  const DosPathForm& form =
      memo != nullptr ? KeptFormOf(fs, *memo, dos_path) : (plain = FormOf(fs, dos_path));
  result.drive = form.drive;
  result.root = form.root;
  result.drive_unmapped = form.drive_unmapped;
  result.error = form.error;
  if (!form.error.empty()) return result;
  ShortNameTrouble trouble;
  if (kHostLookupIgnoresCase) {
    result.path = WithShortNames(form, &trouble);
    if (trouble.Ends(form)) {
      result.error = trouble.reason;
      return result;
    }
    result.ok = true;
    return result;
  }
  // When the path exists as spelled, every component matches exactly, so one lstat settles it
  // (or the caller knows); otherwise each component is matched on its own.
  FileStatus info;
  if (form.components.empty() || exists_as_spelled || Sys().lstat(form.exact.c_str(), info) == 0) {
    result.path = form.exact;
    result.ok = true;
    return result;
  }
  int listing_error = 0;
  size_t unlisted = 0;
  result.path = MatchComponents(nullptr, form, listing_error, unlisted, &trouble);
  if (listing_error != 0) {
    // Not "No such file or directory" from the open that would follow: the entry may be there.
    result.error = ListingFailure(form, unlisted, listing_error);
    result.listing_failed = true;
    return result;
  }
  if (trouble.Ends(form)) {
    result.error = trouble.reason;
    return result;
  }
  result.ok = true;
  return result;
}

bool FindOrdinaryFile(const DosFs& fs, std::string_view dos_path, FoundFile& found,
                      LookupMemo* memo, int* opened) {
  if (opened != nullptr) *opened = -1;
  DosPathForm plain;
  const DosPathForm& form =
      memo != nullptr ? KeptFormOf(fs, *memo, dos_path) : (plain = FormOf(fs, dos_path));
  if (!form.error.empty()) return false;
  // A host whose own lookup ignores case finds the file under any spelling of it.
  if (kHostLookupIgnoresCase && form.short_names) {
    // DOSBox's names, or the volume's, resolved first; the host's own lookup then finds the file.
    ShortNameTrouble trouble;
    std::string host = WithShortNames(form, &trouble);
    return trouble.reason.empty() && StatOrdinary(form, host, found);
  }
  if (kHostLookupIgnoresCase || form.components.empty()) {
    if (opened != nullptr && kHostLookupMayOpen) return OpenOrdinary(form, found, *opened);
    return StatOrdinary(form, form.exact, found);
  }

  // A listing the memo's owner vouches for, of the directory that would hold the file, answers
  // at once. Its owner has just found the directory under the path as spelled, which is the path
  // the component matching below would take to it.
  const std::string& name = form.components.back();
  if (KeepsListings(memo)) {
    if (const DirectoryListing* kept = VouchedListing(*memo, form.parent)) {
      const std::string* match = MatchInNames(kept->names, name);
      if (match != nullptr) return StatOrdinary(form, JoinHostPath(form.parent, {*match}), found);
      // A short name is matched in the host's own order, which the kept listing does not hold.
      if (!HasShortNameForm(name)) return false;
    }
  }

  // As ResolveDosPath has it: the path as spelled when it exists (a stat that succeeds says so
  // as the lstat would, and tells the kind at once), else each component matched on its own. A
  // directory on the way that cannot be listed may hold the file under another spelling: the
  // lookup cannot tell, and says so.
  FileStatus status;
  if (Sys().stat(form.exact.c_str(), status) == 0) {
    return TakeOrdinary(form, form.exact, status, found);
  }
  if (!NothingThere(errno)) FailLookup(form.full_path, form.exact, ErrorText(errno));
  int listing_error = 0;
  size_t unlisted = 0;
  std::string host = MatchComponents(memo, form, listing_error, unlisted, nullptr);
  if (listing_error != 0) {
    FailLookup(form.full_path, "", ListingFailure(form, unlisted, listing_error));
  }
  return StatOrdinary(form, host, found);
}

std::string WhyNoOrdinaryFile(const DosFs& fs, std::string_view dos_path) {
  HostPath host = ResolveDosPath(fs, dos_path);
  if (!host.ok) return host.error;
  FileStatus info;
  if (Sys().stat(host.path.c_str(), info) == 0) {
    if (info.type == FileType::kRegular) return "";
    if (info.type == FileType::kDirectory) return "it is a directory, not a regular file";
    return "it is not a regular file";
  }
  if (!NothingThere(errno)) return ErrorText(errno);
  // Nothing there: no such file in a directory that is there, or no such directory; or a short
  // name that names no single entry.
  DosPathForm form = FormOf(fs, dos_path);
  if (form.components.empty()) return "no such directory";
  if (form.short_names) {
    ShortNameTrouble trouble;
    int listing_error = 0;
    size_t unlisted = 0;
    if (kHostLookupIgnoresCase) {
      WithShortNames(form, &trouble);
    } else {
      MatchComponents(nullptr, form, listing_error, unlisted, &trouble);
    }
    if (!trouble.reason.empty()) return trouble.reason;
  }
  DosPathForm dir = form;
  dir.components.pop_back();
  int listing_error = 0;
  size_t unlisted = 0;
  std::string host_dir = kHostLookupIgnoresCase || dir.components.empty()
                             ? form.parent
                             : MatchComponents(nullptr, dir, listing_error, unlisted, nullptr);
  if (listing_error != 0) return ListingFailure(dir, unlisted, listing_error);
  if (Sys().stat(host_dir.c_str(), info) != 0) return "no such directory";
  return info.type == FileType::kDirectory ? "no such file" : "not a directory";
}

}  // namespace tessivar
