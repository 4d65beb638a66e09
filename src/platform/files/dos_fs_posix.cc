// The DOS path layer's host side on POSIX. Divisions: host paths ('/'-separated, one root);
// names (bytes, as DOS has them). POSIX file systems heed case, so the lookup (dos_fs.cc) lists
// directories to match names without regard to it.
#include "platform/files/dos_fs_os.h"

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

}  // namespace tessivar
