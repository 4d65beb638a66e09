// Skips for tests that only one kind of user can run. Each skip message starts with a fixed
// marker, which tools/check-unprivileged looks for in CTest's log: CI runs the suite as root and
// then as an unprivileged user, and every test that skipped as root with
// "needs an unprivileged user" must run and pass as that user, while a test that skips with
// "needs root" there is exempt (and must not skip as root).
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#endif

/// Skips the rest of a test that root cannot run, such as one that takes permissions away: root
/// writes through permission bits and lists any directory. `why` says what root would undo.
/// Windows has no such account (an administrator is held by a file's attributes and access
/// lists), so nothing skips there.
#ifdef _WIN32
#define TESSIVAR_SKIP_UNLESS_UNPRIVILEGED(why) static_cast<void>(0)
#else
#define TESSIVAR_SKIP_UNLESS_UNPRIVILEGED(why) \
  if (::geteuid() != 0) {                      \
  } else                                       \
    GTEST_SKIP() << "needs an unprivileged user: " << (why)
#endif

/// Skips the rest of a test that only root can run, such as one that mounts a file system. `why`
/// says what it needs root for. Windows has no root, so it always skips there.
#ifdef _WIN32
#define TESSIVAR_SKIP_UNLESS_ROOT(why) GTEST_SKIP() << "needs root: " << (why)
#else
#define TESSIVAR_SKIP_UNLESS_ROOT(why) \
  if (::geteuid() == 0) {              \
  } else                               \
    GTEST_SKIP() << "needs root: " << (why)
#endif

#ifndef _WIN32
namespace tessivar::testing {

/// Gives this test's process a mount table of its own (a private mount namespace, inherited by
/// the programs it starts), so that what the test mounts stays out of the tests that CTest runs
/// beside it, and theirs out of it: a change watch takes any change of the mount table it reads
/// for a change of its files. Call it as root, before mounting. Returns "" when done, else why
/// not.
inline std::string OwnMountTable() {
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount table of its own: ") + std::strerror(errno);
  }
  // Unshared mounts still pass new mounts on to the table they came from, until made private.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("no private mount table: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace tessivar::testing
#endif
