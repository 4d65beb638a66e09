// The DOS path layer's host side on POSIX. Divisions: host paths ('/'-separated, one root);
// names (bytes, as DOS has them); the lookup without regard to case, which POSIX file systems do
// not do themselves.
#include <cerrno>

#include "platform/files/dos_fs_os.h"
#include "platform/files/syscalls.h"

namespace tessivar {

// ---- host paths ----

const char kHostPathListSeparator = ':';
const bool kHostLookupIgnoresCase = false;
const int kHostRootDrive = 25;

void SetDefaultDriveRoots(std::array<std::string, 26>& roots) {
  // Z: is the whole host file system, so every host path has a DOS name, unless the table gives
  // Z another directory.
  roots[25] = "/";
}

bool SplitHostPath(std::string_view host_path, std::string_view base, HostPathParts& parts) {
  parts = HostPathParts();
  bool absolute = !host_path.empty() && host_path[0] == '/';
  if (!absolute && (base.empty() || base[0] != '/')) return false;
  parts.root = "/";
  if (!absolute) AppendComponents(parts.components, base, "/");
  AppendComponents(parts.components, host_path, "/");
  return true;
}

std::string JoinHostPath(std::string_view root, const std::vector<std::string>& components) {
  std::string path(root);
  for (const std::string& component : components) {
    if (path.back() != '/') path += '/';
    path += component;
  }
  return path;
}

bool SameHostName(std::string_view a, std::string_view b) {
  return a == b;
}

// ---- names ----

std::string HostNameOf(std::string_view dos_name) {
  return std::string(dos_name);
}

bool DosNameOf(std::string_view host_name, std::string& dos_name) {
  dos_name = host_name;
  return true;
}

std::string InvalidHostName(std::string_view) {
  return "";
}

// ---- the lookup without regard to case ----

namespace {

/// The entry of host directory `dir` that `component` names: the exact spelling when it exists,
/// else the entry equal to it with letters folded (the first in byte order of several), else the
/// component as given, which is the name a newly created file gets. A directory that is not
/// there matches nothing; one that is there but cannot be listed sets `listing_error` (errno).
std::string MatchComponent(const std::string& dir, const std::string& component,
                           int& listing_error) {
  std::string exact = JoinHostPath(dir, {component});
  FileStatus info;
  if (Sys().lstat(exact.c_str(), info) == 0) return component;

  std::vector<std::string> names;
  if (Sys().list_directory(dir.c_str(), names) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) listing_error = errno;
    return component;
  }
  const std::string* match = MatchInNames(names, component);
  return match != nullptr ? *match : component;
}

}  // namespace

std::string LookUpHostPath(const std::string& root, const std::vector<std::string>& components,
                           int& listing_error, size_t& unlisted) {
  // When the path exists as spelled, every component matches exactly, so one lstat settles it;
  // otherwise each component is matched on its own.
  std::string exact = JoinHostPath(root, components);
  FileStatus info;
  if (components.empty() || Sys().lstat(exact.c_str(), info) == 0) return exact;
  std::string host = root;
  for (size_t i = 0; i < components.size(); ++i) {
    host = JoinHostPath(host, {MatchComponent(host, components[i], listing_error)});
    if (listing_error != 0) {
      unlisted = i;
      return "";
    }
  }
  return host;
}

}  // namespace tessivar
