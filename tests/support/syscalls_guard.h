// The one way a test puts the system-call table back.
#pragma once

#include "platform/os/syscalls.h"

namespace tessivar::testing {

/// Keeps the system-call table as it stood when made and puts it back when it goes, however the
/// test ends: a failed assertion or an exception included.
struct SysCallsGuard {
  SysCalls saved = Sys();

  SysCallsGuard() = default;
  SysCallsGuard(const SysCallsGuard&) = delete;
  SysCallsGuard& operator=(const SysCallsGuard&) = delete;
  ~SysCallsGuard() { Sys() = saved; }
};

}  // namespace tessivar::testing
