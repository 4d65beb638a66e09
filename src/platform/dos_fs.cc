// The DOS path layer on POSIX. Divisions:
// - host path helpers: lexical normalisation and whole-component prefixes;
// - the drive table: SetUpDosFs;
// - DOS paths: parsing into a drive and components, matching components without regard to case;
// - the routines of the header built on those.
#include "platform/dos_fs.h"

#include "platform/syscalls.h"

namespace tessivar {

namespace {

// ---- host path helpers ----

/// Adds the components of `path`, split at any of `separators`, to `components`: empty ones and
/// "." are dropped, ".." takes back the one before and never climbs above the root. Lexical on
/// purpose, as ".." in a DOS path is; host paths are normalised the same way.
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

/// The components of a host path, as AppendComponents gives them.
std::vector<std::string> HostComponents(std::string_view host_path) {
  std::vector<std::string> components;
  AppendComponents(components, host_path, "/");
  return components;
}

std::string JoinHost(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string path;
  for (const std::string& component : components) path += "/" + component;
  return path;
}

/// An absolute host path in lexical normal form; a relative one is taken from `base`.
std::string LexicalHostPath(std::string_view host_path, std::string_view base) {
  std::string absolute(host_path);
  if (absolute.empty() || absolute[0] != '/') absolute = std::string(base) + "/" + absolute;
  return JoinHost(HostComponents(absolute));
}

/// As LexicalHostPath, but the canonical name where the directory exists: the system reports
/// the working directory canonically, so a drive given through a link must be compared in that
/// form too.
std::string CanonicalHostPath(std::string_view host_path, std::string_view base) {
  std::string lexical = LexicalHostPath(host_path, base);
  std::string canonical;
  return Sys().realpath(lexical.c_str(), canonical) == 0 ? canonical : lexical;
}

/// True when `root` is `path` or a whole-component prefix of it ("/a/b" prefixes "/a/b/c",
/// not "/a/bc").
bool IsPrefixDirectory(std::string_view root, std::string_view path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, root.size()) != root) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

/// The drive whose root is the longest whole-component prefix of `host_path`; -1 when none is.
/// Of two drives on the same directory the first letter wins.
int DriveOfHostPath(const DosFs& fs, std::string_view host_path) {
  int best = -1;
  for (int drive = 0; drive < 26; ++drive) {
    const std::string& root = fs.drive_roots[drive];
    if (root.empty() || !IsPrefixDirectory(root, host_path)) continue;
    if (best < 0 || root.size() > fs.drive_roots[best].size()) best = drive;
  }
  return best;
}

/// The host components of `host_path` below the root of `drive` (which prefixes it).
std::vector<std::string> ComponentsBelowRoot(const DosFs& fs, int drive,
                                             std::string_view host_path) {
  const std::string& root = fs.drive_roots[drive];
  std::string_view rest = root == "/" ? host_path : host_path.substr(root.size());
  return HostComponents(rest);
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
  /// Components below the drive's root, "." and ".." resolved; those of the current directory
  /// in their host spelling.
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
  AppendComponents(parsed.components, dos_path, "\\/");
  return parsed;
}

/// The entry of host directory `dir` that `component` names: the exact spelling when it exists,
/// else the entry equal to it with letters folded (the first in byte order of several), else the
/// component as given, which is the name a newly created file gets. A directory that cannot be
/// listed matches nothing.
std::string MatchComponent(const std::string& dir, const std::string& component) {
  std::string exact = dir == "/" ? "/" + component : dir + "/" + component;
  FileStatus info;
  if (Sys().lstat(exact.c_str(), info) == 0) return component;

  std::vector<std::string> names;
  if (Sys().list_directory(dir.c_str(), names) != 0) return component;
  std::string folded = Fold(component);
  const std::string* best = nullptr;
  for (const std::string& name : names) {
    if (name.size() != folded.size() || Fold(name) != folded) continue;
    if (best == nullptr || name < *best) best = &name;
  }
  return best != nullptr ? *best : component;
}

}  // namespace

bool SetUpDosFs(DosFs& fs, std::string_view drives_variable, std::string_view working_dir,
                std::string& error) {
  fs = DosFs();
  if (working_dir.empty() || working_dir[0] != '/') {
    error = "cannot read the working directory";
    return false;
  }
  std::string working = CanonicalHostPath(working_dir, "/");

  // Z: is the whole host file system, so every host path has a DOS name, unless the table
  // gives Z another directory.
  fs.drive_roots[25] = "/";
  std::array<bool, 26> mapped{};
  size_t start = 0;
  while (start < drives_variable.size()) {
    size_t end = drives_variable.find(';', start);
    if (end == std::string_view::npos) end = drives_variable.size();
    std::string_view entry = drives_variable.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;  // "C=/x;" or ";;" leave nothing out
    if (entry.size() < 3 || !IsLetter(entry[0]) || entry[1] != '=') {
      error = "TESSIVAR_DRIVES: malformed entry '" + std::string(entry) +
              "' (expected LETTER=DIRECTORY)";
      return false;
    }
    int drive = FoldLetter(entry[0]) - 'A';
    if (mapped[drive]) {
      error = "TESSIVAR_DRIVES: drive " + std::string(1, DriveLetter(drive)) +
              ": is mapped twice, again in '" + std::string(entry) + "'";
      return false;
    }
    mapped[drive] = true;
    fs.drive_roots[drive] = CanonicalHostPath(entry.substr(2), working);
  }

  fs.current_drive = DriveOfHostPath(fs, working);
  if (fs.current_drive < 0) {
    error = "TESSIVAR_DRIVES: the working directory " + working +
            " lies on no drive (map a drive to it or to a directory above it)";
    fs.current_drive = 25;
    return false;
  }
  fs.current_dir = ComponentsBelowRoot(fs, fs.current_drive, working);
  return true;
}

HostPath ResolveDosPath(const DosFs& fs, std::string_view dos_path) {
  HostPath result;
  DosPath parsed = ParseDosPath(fs, dos_path);
  const std::string& root = fs.drive_roots[parsed.drive];
  if (root.empty()) {
    result.error = "drive " + std::string(1, DriveLetter(parsed.drive)) +
                   ": is not mapped (set TESSIVAR_DRIVES)";
    return result;
  }
  // A host name ends at a NUL byte, so such a path would name some other file.
  if (dos_path.find('\0') != std::string_view::npos) {
    result.error = "the path holds a NUL byte";
    return result;
  }
  // When the path exists as spelled, every component matches exactly, so one lstat settles it;
  // otherwise each component is matched on its own.
  std::string exact = root;
  for (const std::string& component : parsed.components) {
    exact = exact == "/" ? "/" + component : exact + "/" + component;
  }
  FileStatus info;
  result.ok = true;
  if (parsed.components.empty() || Sys().lstat(exact.c_str(), info) == 0) {
    result.path = exact;
    return result;
  }
  std::string host = root;
  for (const std::string& component : parsed.components) {
    std::string entry = MatchComponent(host, component);
    host = host == "/" ? "/" + entry : host + "/" + entry;
  }
  result.path = host;
  return result;
}

std::string ExpandDosPath(const DosFs& fs, std::string_view dos_path) {
  DosPath parsed = ParseDosPath(fs, dos_path);
  std::string full = std::string(1, DriveLetter(parsed.drive)) + ":";
  if (parsed.components.empty()) return full + "\\";
  for (const std::string& component : parsed.components) full += "\\" + Fold(component);
  return full;
}

std::string HostToDosPath(const DosFs& fs, std::string_view host_path) {
  // The working directory, for a relative host path.
  std::string working = fs.drive_roots[fs.current_drive];
  for (const std::string& component : fs.current_dir) working += "/" + component;
  // Drive directories are held under their real names, so the path is compared under its own.
  std::string normal = CanonicalHostPath(host_path, working);
  int drive = DriveOfHostPath(fs, normal);
  if (drive < 0) return "";
  std::string dos = std::string(1, DriveLetter(drive)) + ":";
  std::vector<std::string> components = ComponentsBelowRoot(fs, drive, normal);
  if (components.empty()) return dos + "\\";
  for (const std::string& component : components) dos += "\\" + component;
  return dos;
}

std::string DosPathList(const DosFs& fs, std::string_view posix_path) {
  std::string list;
  size_t start = 0;
  while (start < posix_path.size()) {
    size_t end = posix_path.find(':', start);
    if (end == std::string_view::npos) end = posix_path.size();
    std::string_view entry = posix_path.substr(start, end - start);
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

bool IsOrdinaryFile(const DosFs& fs, std::string_view dos_path) {
  HostPath host = ResolveDosPath(fs, dos_path);
  if (!host.ok) return false;
  FileStatus info;
  return Sys().stat(host.path.c_str(), info) == 0 && info.type == FileType::kRegular;
}

}  // namespace tessivar
