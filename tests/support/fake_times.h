// System-call table entries that decide which proof a kept copy of the user file can have, for
// tests that must know how the scan reads: through the index over a proven copy, or in blocks.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/os/syscalls.h"

namespace tessivar::testing {

/// A file system that keeps exact times (file_system_name), so the status can prove a copy.
inline int ExactTimesKind(int, std::string& name) {
  name = "ext2/ext3";
  return 0;
}
/// A clock an hour ahead (realtime_ns), so that the file's stamps are well past the racy window
/// and the first pass takes a copy its status proves.
inline int64_t LaterClock() {
  return RealSysCalls().realtime_ns() + int64_t{3600} * 1'000'000'000;
}
/// A clock stopped at 1970 (realtime_ns), so that every stamp lies in its future and proves
/// nothing, however long a test takes between writing the file and reading it.
inline int64_t StoppedClock() {
  return 0;
}
/// No change queue (watch_queue): no change watch can prove a copy either.
inline void NoChangeWatch() {
  Sys().watch_queue = [] {
    errno = ENOSYS;
    return -1;
  };
}

}  // namespace tessivar::testing
