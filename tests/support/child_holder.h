// A child process that takes something (locks, say) and holds it until the test lets go: for
// what another program, or another account, holds while a run goes on. POSIX only.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tessivar::testing {

/// Takes a read lock of the whole open file `fd` without waiting: a shared POSIX lock, as any
/// account that may read the file can take one. Whether it was taken.
inline bool TakeReadLock(int fd) {
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &shared) == 0;
}

/// Runs `take` in a child process, as the account `uid` (and its group `gid`) when `uid` is not
/// -1, and keeps the child, with all it took, until the object goes. `take` returns whether it
/// got what it was to take; `took` tells the test.
struct ChildHolder {
  pid_t pid = -1;
  int release = -1;  ///< the test's end of the pipe whose closing lets the child go
  bool took = false;

  explicit ChildHolder(const std::function<bool()>& take, int uid = -1, int gid = -1) {
    int ready[2];
    int done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(done[1]);
      if (uid != -1 &&
          (setgid(static_cast<gid_t>(gid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) {
        _exit(2);
      }
      char byte = take() ? 1 : 0;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      // Holds until the test closes its end.
      while (read(done[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    release = done[1];
    char byte = 0;
    took = read(ready[0], &byte, 1) == 1 && byte == 1;
    close(ready[0]);
  }

  /// Lets the child go with all it held, and waits for it to end.
  void Release() {
    if (pid <= 0) return;
    close(release);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }

  ~ChildHolder() { Release(); }

  ChildHolder(const ChildHolder&) = delete;
  ChildHolder& operator=(const ChildHolder&) = delete;
};

}  // namespace tessivar::testing
#endif
