// What the system calls show of the user file's use: which proof let the kept copy stand for a
// use of the file (ReadUser, a pass of the scan), told by what that use asked of the system.
// - Read: the use read the file (a pread of a descriptor opened on it).
// - By the status: it looked the file up (a stat or lstat of its name) and read nothing.
// - By the watch: it neither looked the file up nor read it.
// A use that ends in an exception is counted as none of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/os/syscalls.h"

namespace tessivar::testing {

/// The calls counted while a UserFileCalls lives.
struct UserFileCallCounts {
  int looks = 0;         ///< stat or lstat of a name USERFILE.DAT (any letter case)
  int reads = 0;         ///< preads of a descriptor opened on such a name
  int64_t furthest = 0;  ///< where the furthest of those reads ended
  std::vector<int> fds;  ///< the descriptors open on the user file
  /// The uses by what they showed.
  int by_watch = 0;
  int by_status = 0;
  int read_uses = 0;
};

inline UserFileCallCounts user_file_calls;

/// Counts the user file's calls on top of the table's entries as they are when it is made, and
/// puts those entries back when it goes. One at a time.
struct UserFileCalls {
  SysCalls saved = Sys();

  UserFileCalls() {
    user_file_calls = UserFileCallCounts();
    Sys().open = [](const char* path, int flags, mode_t mode) {
      int fd = Saved().open(path, flags, mode);
      if (fd >= 0 && IsUserFile(path)) user_file_calls.fds.push_back(fd);
      return fd;
    };
    Sys().close = [](int fd) {
      std::erase(user_file_calls.fds, fd);
      return Saved().close(fd);
    };
    Sys().stat = [](const char* path, FileStatus& info) {
      if (IsUserFile(path)) ++user_file_calls.looks;
      return Saved().stat(path, info);
    };
    Sys().lstat = [](const char* path, FileStatus& info) {
      if (IsUserFile(path)) ++user_file_calls.looks;
      return Saved().lstat(path, info);
    };
    Sys().pread = [](int fd, void* buffer, size_t count, int64_t offset) {
      ssize_t got = Saved().pread(fd, buffer, count, offset);
      std::vector<int>& fds = user_file_calls.fds;
      if (std::find(fds.begin(), fds.end(), fd) != fds.end()) {
        ++user_file_calls.reads;
        if (got > 0) {
          user_file_calls.furthest = std::max(user_file_calls.furthest, offset + got);
        }
      }
      return got;
    };
    current = this;
  }
  ~UserFileCalls() {
    Sys().open = saved.open;
    Sys().close = saved.close;
    Sys().stat = saved.stat;
    Sys().lstat = saved.lstat;
    Sys().pread = saved.pread;
    current = nullptr;
  }
  UserFileCalls(const UserFileCalls&) = delete;
  UserFileCalls& operator=(const UserFileCalls&) = delete;

  /// Makes `use` one use of the file, and counts it by what it showed (while one lives).
  template <typename Use>
  static void Around(Use use) {
    if (current == nullptr) {
      use();
      return;
    }
    UserFileCallCounts& c = user_file_calls;
    int looks = c.looks, reads = c.reads;
    struct Count {
      UserFileCallCounts& c;
      int looks, reads;
      int exceptions = std::uncaught_exceptions();
      ~Count() {
        // A use that ends the run (a file too short for the examined user) proves nothing.
        if (std::uncaught_exceptions() > exceptions) return;
        if (c.reads > reads) {
          ++c.read_uses;
        } else if (c.looks > looks) {
          ++c.by_status;
        } else {
          ++c.by_watch;
        }
      }
    } count{c, looks, reads};
    use();
  }

  static bool IsUserFile(const char* path) {
    std::string_view name(path);
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    constexpr std::string_view kName = "USERFILE.DAT";
    if (name.size() != kName.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != kName[i]) return false;
    }
    return true;
  }

 private:
  static inline UserFileCalls* current = nullptr;
  static const SysCalls& Saved() { return current->saved; }
};

}  // namespace tessivar::testing
