// The table in use, whichever operating system's file supplies the real one.
#include "platform/os/syscalls.h"

namespace tessivar {

SysCalls& Sys() {
  static SysCalls table = RealSysCalls();
  return table;
}

}  // namespace tessivar
