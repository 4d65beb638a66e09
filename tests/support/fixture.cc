#include "support/fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "driver/run.h"
#include "support/mounts.h"
#include "user_file_cache/status_proof.h"
#include "util/strings.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace tessivar::testing {

namespace fs = std::filesystem;

#ifdef __linux__
namespace {

// Every test process that may (root) runs in a mount namespace of its own, so that a mount
// anywhere else on the machine (another test, another program) never reaches its mount table
// and ends a change watch that a test expects to stand.
[[maybe_unused]] const bool kOwnMountNamespace = [] {
  return geteuid() == 0 && UseOwnMountNamespace().empty();
}();

}  // namespace
#endif

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a name that no other directory has yet, made with create_directory, which tells.
  static std::mt19937_64 names(std::random_device{}());
  for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
    std::string name = "tessivar-test-" + std::to_string(names() % 1000000000);
    fs::path candidate = fs::temp_directory_path() / name;
    if (fs::create_directory(candidate)) path = candidate.string();
  }
  if (path.empty()) throw std::runtime_error("cannot make a temporary directory");
#else
  std::string pattern = (fs::temp_directory_path() / "tessivar-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only directories made by fault tests must become writable before they can be emptied.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path + "/" + std::string(relative);
}

namespace {

/// A host path as the program holds it: bytes on POSIX, UTF-8 on Windows (where a plain string
/// would be read in the ANSI code page).
fs::path PathOf(const std::string& host_path) {
#ifdef _WIN32
  return fs::path(std::u8string(host_path.begin(), host_path.end()));
#else
  return fs::path(host_path);
#endif
}

}  // namespace

void WriteFile(const std::string& host_path, std::string_view bytes) {
  fs::path p = PathOf(host_path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + host_path);
}

void SetFileTimes(const std::string& host_path, int64_t ns) {
#ifdef _WIN32
  HANDLE file = CreateFileW(PathOf(host_path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  int64_t windows_time = ns / 100 + 116444736000000000;
  FILETIME time = {static_cast<DWORD>(windows_time & 0xFFFFFFFF),
                   static_cast<DWORD>(windows_time >> 32)};
  bool set = file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, &time, &time);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
#else
  const timespec times[2] = {{ns / 1000000000, ns % 1000000000},
                             {ns / 1000000000, ns % 1000000000}};
  bool set = utimensat(AT_FDCWD, host_path.c_str(), times, 0) == 0;
#endif
  if (!set) throw std::runtime_error("cannot set the times of " + host_path);
}

std::string ReadFile(const std::string& host_path) {
  std::ifstream in(PathOf(host_path), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& host_path) {
  return fs::exists(PathOf(host_path));
}

bool RemoveFile(const std::string& host_path) {
  std::error_code error;
  if (!fs::remove(PathOf(host_path), error)) return false;
  for (int waits = 0; waits < 1000 && FileExists(host_path); ++waits) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !FileExists(host_path);
}

namespace {

void Fill(char* field, size_t width, std::string_view value) {
  std::memset(field, ' ', width);
  std::memcpy(field, value.data(), std::min(width, value.size()));
}

}  // namespace

UserRec MakeUser(std::string_view handle, std::string_view real_name, std::string_view phone1,
                 std::string_view phone2, std::string_view password, int16_t active_level) {
  UserRec user;
  std::memset(&user, 0, sizeof user);
  Fill(user.Handle, sizeof user.Handle, handle);
  Fill(user.RealName, sizeof user.RealName, real_name);
  Fill(user.Phone1, sizeof user.Phone1, phone1);
  Fill(user.Phone2, sizeof user.Phone2, phone2);
  Fill(user.Password, sizeof user.Password, password);
  user.ActiveLevel = active_level;
  return user;
}

std::vector<UserRec> TwoDuplicatePairs() {
  return {
      MakeUser("Night Owl", "Ann Lee", "", "", "hoot"),
      MakeUser("night owl", "Bob Ray", "", "", "x1"),
      MakeUser("Lark", "Cy Dee", "555-0101", "", "y2"),
      MakeUser("Wren", "Di Eve", "555-0101", "", "z3"),
  };
}

std::string UserFileBytes(const std::vector<UserRec>& users) {
  std::string bytes;
  for (const UserRec& user : users) {
    bytes.append(reinterpret_cast<const char*>(&user), sizeof user);
  }
  return bytes;
}

std::string SysPathsBytes(std::string_view data_dir) {
  SysPathsRec paths;
  std::memset(&paths, 0, sizeof paths);
  Fill(paths.DataDir, sizeof paths.DataDir, data_dir);
  return std::string(reinterpret_cast<const char*>(&paths), sizeof paths);
}

HostEnvironment TestEnvironment(const std::string& working_dir, RunDate date) {
  HostEnvironment environment;
  environment.working_dir = working_dir;
  environment.date = date;
  return environment;
}

void VouchAsARunDoes(LookupMemo& memo) {
  VouchForListings(memo);
}

void SetStartingOptionsOf(RunState& state) {
  SetStartingOptions(state);
}

void PrepareState(RunState& state, RunResources& resources, const HostEnvironment& environment,
                  ConsoleMode mode, std::string* captured) {
  std::string error;
  if (!SetUpDosFs(resources.fs, environment.drives_variable, environment.working_dir, error)) {
    throw std::runtime_error(error);
  }
  state.path_variable = DosPathList(resources.fs, environment.path_variable);
  SetStartingOptions(state);
  // The targets' lookups keep listings, as a run's start-up has them.
  resources.target_lookup.keep_listings = true;
  resources.targets.lookup.keep_listings = true;
  state.date = environment.date;
  resources.console.output.mode = mode;
  resources.console.output.utf8 = environment.utf8_locale;
  resources.console.output.colour = !environment.no_color;
  if (captured != nullptr) {
    resources.console.output.sink = [captured](std::string_view bytes) { captured->append(bytes); };
  }
}

#ifndef _WIN32
namespace {

bool HoldsLatin1Locale(const std::string& locales) {
  return fs::exists(locales + "/en_US.ISO-8859-1/LC_CTYPE");
}

bool MakeLatin1LocaleIn(const std::string& locales) {
  std::string command =
      "localedef -i en_US -f ISO-8859-1 '" + locales + "/en_US.ISO-8859-1' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && HoldsLatin1Locale(locales);
}

}  // namespace
#endif

std::string Latin1Locales() {
#ifdef _WIN32
  return "";
#else
  static const std::string locales = []() -> std::string {
    // One for each version of the C library: a locale compiled by one need not load in another.
    std::string library = "libc";
#ifdef __GLIBC__
    library = std::string("glibc-") + gnu_get_libc_version();
#endif
    fs::path parent = fs::path(TESSIVAR_BINARY).parent_path() / "test-locales";
    std::string kept = (parent / library).string();
    if (HoldsLatin1Locale(kept)) return kept;
    // Made aside and renamed into place, so that a test program beside this one finds it whole or
    // not at all; should the other one put it in place first, this one's rename fails.
    std::error_code error;
    fs::create_directories(parent, error);
    std::string scratch = (parent / "making-XXXXXX").string();
    if (!error && mkdtemp(scratch.data()) != nullptr) {
      if (MakeLatin1LocaleIn(scratch)) fs::rename(scratch, kept, error);
      fs::remove_all(scratch, error);
      if (HoldsLatin1Locale(kept)) return kept;
    }
    // A build tree that this user cannot write: one for this program alone.
    static TempDir own;
    return MakeLatin1LocaleIn(own.path) ? own.path : "";
  }();
  return locales;
#endif
}

namespace {

/// A path the build gives: on Windows under Wine the build machine's own, which Wine shows on
/// drive Z:.
std::string BuiltProgram(std::string path) {
#ifdef _WIN32
  if (path.starts_with("/")) path = "Z:" + path;
#endif
  return path;
}

}  // namespace

std::string NativePath(std::string path) {
#ifdef _WIN32
  for (char& c : path) c = c == '/' ? '\\' : c;
#endif
  return path;
}

void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  // The runtime's own copy and the process's, which the program reads, both change; "" removes.
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

std::string TessivarBinary() {
  return BuiltProgram(TESSIVAR_BINARY);
}
std::string MkbbsBinary() {
  return BuiltProgram(MKBBS_BINARY);
}

}  // namespace tessivar::testing
