// Helpers the tests share: scratch directories, files, user records, a run state prepared for a
// host, and runs of the real program (the built tessivar binary). The one BBS that the tests build
// from them is support/bbs.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/host.h"
#include "state/records.h"
#include "state/run_state.h"

namespace tessivar::testing {

/// A fresh directory under the system's temporary directory, removed with everything in it
/// (read-only parts included) when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// path + "/" + relative
  std::string operator/(std::string_view relative) const;
};

/// Writes bytes to a host file, creating its parent directories.
void WriteFile(const std::string& host_path, std::string_view bytes);
/// The whole file's bytes; "" when it cannot be read.
std::string ReadFile(const std::string& host_path);

/// Whether the bytes of one write hold a line that starts with `start`: a report entry's first
/// write may begin with the last lines of the entry before it.
inline bool HoldsLineStarting(const void* buffer, size_t count, std::string_view start) {
  std::string_view bytes(static_cast<const char*>(buffer), count);
  if (bytes.starts_with(start)) return true;
  std::string needle = "\n" + std::string(start);
  return bytes.find(needle) != std::string_view::npos;
}
bool FileExists(const std::string& host_path);
/// Removes a host file and returns once its name is gone: under Wine a removal is done by Wine's
/// server when it lets the file go, which may be a moment after the call returns. True when it
/// was removed.
bool RemoveFile(const std::string& host_path);
/// Sets a file's modification and access times to `ns` nanoseconds since 1970 (Windows keeps
/// 100 ns steps); its change time becomes now. Throws when they cannot be set.
void SetFileTimes(const std::string& host_path, int64_t ns);

/// A user record: every field space-filled to its width (longer values are cut), the rest zero.
UserRec MakeUser(std::string_view handle, std::string_view real_name, std::string_view phone1 = "",
                 std::string_view phone2 = "", std::string_view password = "",
                 int16_t active_level = 10);
/// The bytes of a user file holding `users` in order.
std::string UserFileBytes(const std::vector<UserRec>& users);
/// Four users: 1 and 2 share a handle (in other cases), 3 and 4 a phone number; every password
/// is their own. With the default threshold of 1 the restrict rule first holds at user 3's entry,
/// after the report's header and the entries of users 1 and 2. Every entry has five lines: Name,
/// Phone, Pass, one Dupe line and the rule.
std::vector<UserRec> TwoDuplicatePairs();
/// The 360 bytes of a SYSPATHS.CFG whose data directory field holds `data_dir` (space-filled).
std::string SysPathsBytes(std::string_view data_dir);

/// A host environment for an in-process run in `working_dir`: no PATH, no drive table (so Z: is
/// "/"), text mode, UTF-8, the given date (default Wed 6 Sept 1995).
HostEnvironment TestEnvironment(const std::string& working_dir,
                                RunDate date = RunDate{1995, 9, 6, 3});

/// Vouches for the directory listings that `memo` keeps as a run does before each lookup through
/// it (VouchForListings), for the lookup's own tests.
void VouchAsARunDoes(LookupMemo& memo);

/// A run state whose DOS layer is set up for `environment` (drive table, current directory,
/// PATH), whose options are those a run starts with, and whose console is in the given mode,
/// writing into `*captured` when not null; its targets' lookups keep listings as a run's do.
void PrepareState(RunState& state, RunResources& resources, const HostEnvironment& environment,
                  ConsoleMode mode = ConsoleMode::kText, std::string* captured = nullptr);

/// Sets the options of `state` as a run starts with them, before its options file is read (the
/// start-up's SetStartingOptions), for the tests of the modules below the driver.
void SetStartingOptionsOf(RunState& state);

struct ProcessResult {
  int exit_code = -1;  ///< the exit status, or 128 + the signal that ended the process
  int signal = 0;      ///< the signal that ended the process; 0 when it exited
  std::string out;     ///< standard output
  std::string err;     ///< standard error
};

/// Runs the built tessivar binary in `working_dir` with exactly the environment `env` (plus
/// nothing inherited), stdout and stderr captured through pipes (so not a terminal).
ProcessResult RunProgram(const std::string& working_dir,
                         const std::map<std::string, std::string>& env);

/// The directory to give as LOCPATH for the locale "en_US.ISO-8859-1" (Latin-1, a character set
/// other than UTF-8). localedef makes it once for the build tree, beside the programs, and every
/// later test program finds it there; "" when the system cannot make it (no localedef, no locale
/// sources, Windows).
std::string Latin1Locales();

/// The separator of the PATH variable's host directories: ':' on POSIX, ';' on Windows.
#ifdef _WIN32
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

/// Skips the rest of a test that makes symbolic links where the C++ library cannot make them.
#ifdef _WIN32
#define TESSIVAR_NEEDS_SYMLINKS()                                                           \
  GTEST_SKIP() << "the checks before the symbolic link ran; the C++ library makes none on " \
                  "Windows (MinGW)"
#else
#define TESSIVAR_NEEDS_SYMLINKS() static_cast<void>(0)
#endif

/// A host path in the system's own form: as given on POSIX, '/' turned into '\\' on Windows.
std::string NativePath(std::string path);

/// Sets or (value null) removes a variable of this process's environment, as the program reads it.
void SetVariable(const char* name, const char* value);

/// The path of the built tessivar binary and of the mkbbs tool.
std::string TessivarBinary();
std::string MkbbsBinary();

}  // namespace tessivar::testing
