// Skips for tests that only one kind of user can run. Each skip message starts with a fixed
// marker, which tools/check-unprivileged looks for in CTest's log: CI runs the suite as root and
// then as an unprivileged user, and every test that skipped as root with
// "needs an unprivileged user" must run and pass as that user, while a test that skips with
// "needs root" there is exempt (and must not skip as root).
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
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

