// Tests that mount file systems do so in a mount namespace of their own: a mount in the shared
// one changes the mount table of every process, and would end the change watch of every test
// that runs beside them.
#pragma once

#ifdef __linux__  // mount namespaces and Linux's mount(2)
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tessivar::testing {

/// Moves this process into a mount namespace of its own whose mounts reach no other; "" when it
/// did, else why not (not root, no namespaces).
inline std::string UseOwnMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) return std::string("cannot unshare mounts: ") + strerror(errno);
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("cannot make mounts private: ") + strerror(errno);
  }
  return "";
}

}  // namespace tessivar::testing
#endif
