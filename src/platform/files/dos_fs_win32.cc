// The DOS path layer's host side on Windows, where DOS paths are native. Divisions: host paths
// (drive roots "C:\", shares "\\server\share\", '\' or '/' between components); names (UTF-16
// for Windows, held as UTF-8; a CP437 byte of a DOS name is its Unicode character). The lookup
// is the file system's own, which ignores case as DOS does (kHostLookupIgnoresCase): names are
// taken as given and no directory is listed.
#include <map>

#include "platform/files/dos_fs_os.h"
#include "platform/os/syscalls_win32.h"
#include "platform/text/cp437.h"

namespace tessivar {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char UpperLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The root that `path` starts with, and the length of that start: "C:\" for "c:\x" or "C:/x",
/// "\\server\share\" for "\\server\share\x"; "" when the path starts with none. The long form
/// ("\\?\C:\x", "\\?\UNC\server\share\x") is taken as the plain one.
std::string RootOf(std::string_view path, size_t& length) {
  length = 0;
  std::string plain(path);
  size_t skipped = 0;
  if (path.starts_with("\\\\?\\UNC\\")) {
    plain = "\\\\" + std::string(path.substr(8));
    skipped = 6;
  } else if (path.starts_with("\\\\?\\")) {
    plain = path.substr(4);
    skipped = 4;
  }
  if (plain.size() >= 3 && IsLetter(plain[0]) && plain[1] == ':' && IsSeparator(plain[2])) {
    length = skipped + 3;
    return std::string(1, UpperLetter(plain[0])) + ":\\";
  }
  if (plain.size() < 2 || !IsSeparator(plain[0]) || !IsSeparator(plain[1])) return "";
  size_t server_end = plain.find_first_of("\\/", 2);
  if (server_end == std::string::npos || server_end == 2) return "";
  size_t share_end = plain.find_first_of("\\/", server_end + 1);
  if (share_end == std::string::npos) share_end = plain.size();
  std::string server = plain.substr(2, server_end - 2);
  std::string share = plain.substr(server_end + 1, share_end - server_end - 1);
  // "\\.\" and "\\?\" before anything else name devices, not folders.
  if (share.empty() || server == "." || server == "?") return "";
  length = skipped + std::min(share_end + 1, plain.size());
  return "\\\\" + server + "\\" + share + "\\";
}

/// The CP437 byte of each Unicode character that one stands for.
const std::map<char32_t, unsigned char>& Cp437Bytes() {
  static const std::map<char32_t, unsigned char> bytes = [] {
    std::map<char32_t, unsigned char> table;
    // From 0xFF down, so that ASCII's own bytes win over the blank that 0x00 shows as.
    for (int byte = 0xFF; byte >= 0x01; --byte) {
      std::wstring wide = WideFromUtf8(Cp437ToUtf8(static_cast<unsigned char>(byte)));
      if (wide.size() == 1) table[wide[0]] = static_cast<unsigned char>(byte);
    }
    return table;
  }();
  return bytes;
}

}  // namespace

// ---- host paths ----

const char kHostPathListSeparator = ';';
const bool kHostLookupIgnoresCase = true;
const bool kHostLookupMayOpen = true;
const int kHostRootDrive = -1;

void SetDefaultDriveRoots(std::array<std::string, 26>& roots) {
  // DOS paths are native: a letter that the table does not map is the Windows drive of that
  // letter.
  for (int drive = 0; drive < 26; ++drive) {
    roots[drive] = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  }
}

bool SplitHostPath(std::string_view host_path, std::string_view base, HostPathParts& parts) {
  parts = HostPathParts();
  size_t root_length = 0;
  parts.root = RootOf(host_path, root_length);
  if (!parts.root.empty()) {
    AppendComponents(parts.components, host_path.substr(root_length), "\\/");
    return true;
  }
  HostPathParts from;
  if (base.empty() || !SplitHostPath(base, "", from)) return false;
  if (host_path.size() >= 2 && IsLetter(host_path[0]) && host_path[1] == ':') {
    // "D:x" is x in D:'s current directory, which is known only for the drive of the base.
    std::string drive = std::string(1, UpperLetter(host_path[0])) + ":\\";
    if (drive != from.root) from = HostPathParts{drive, {}};
    host_path.remove_prefix(2);
  } else if (!host_path.empty() && IsSeparator(host_path[0])) {
    from.components.clear();  // "\x" is x at the root of the base's drive
  }
  parts = from;
  AppendComponents(parts.components, host_path, "\\/");
  return true;
}

std::string JoinHostPath(std::string_view root, const std::vector<std::string>& components) {
  std::string path(root);
  for (const std::string& component : components) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += component;
  }
  return path;
}

bool SameHostName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::wstring left = WideFromUtf8(a), right = WideFromUtf8(b);
  return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// ---- names ----

std::string HostNameOf(std::string_view dos_name) {
  std::string host;
  for (char c : dos_name) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Every byte is the character the screen shows for it; NUL, which shows as a blank, never
    // reaches a host name (the path layer refuses it first), but must not become one.
    host += byte == 0 ? std::string(1, '\0') : Cp437ToUtf8(byte);
  }
  return host;
}

bool DosNameOf(std::string_view host_name, std::string& dos_name) {
  dos_name.clear();
  bool whole = true;
  const std::map<char32_t, unsigned char>& bytes = Cp437Bytes();
  std::wstring wide = WideFromUtf8(host_name);
  for (wchar_t c : wide) {
    if (c == L'\0') {
      dos_name += '\0';  // a NUL of a DOS path, which its error line shows as it was given
      continue;
    }
    auto byte = bytes.find(static_cast<char32_t>(c));
    if (byte == bytes.end()) {
      // No CP437 glyph (a surrogate half of a character beyond the BMP has none either).
      dos_name += '?';
      whole = false;
    } else {
      dos_name += static_cast<char>(byte->second);
    }
  }
  return whole;
}

std::string InvalidHostName(std::string_view host_name) {
  // ':' would name a stream of a file, '?' and '*' are patterns; none is part of a file's name.
  // (A control byte of a DOS name is a glyph in its host name, which Windows allows.)
  for (char c : host_name) {
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return std::string("'") + c + "' cannot be part of a file name on Windows";
    }
  }
  return "";
}

}  // namespace tessivar
