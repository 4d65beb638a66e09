// What each operating system supplies to the host layer (host_posix.cc, host_win32.cc): the few
// calls that host.cc builds the process's environment on. (Standard output and error are written
// through the system-call table.) Only the platform layer includes this.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/process/host.h"

namespace tessivar {

/// The value of the environment variable `name`; "" when it is unset.
std::string HostVariable(const char* name);
/// The absolute working directory; "" with errno set to the reason when the system cannot give
/// it (it was removed, or a directory above it is unreadable).
std::string HostWorkingDirectory();
/// The absolute host path of the running program's own file, links resolved; "" when the system
/// cannot tell it.
std::string HostProgramPath();
/// True when standard output is a terminal.
bool StdoutIsTerminal();
/// True when standard error is the same terminal as standard output.
bool StderrIsStdoutTerminal();
/// True when the character set of the locale that the environment chooses is UTF-8.
bool LocaleIsUtf8();
/// The local calendar date and time now.
RunDate LocalDate();
/// The local calendar date and time at `ns` nanoseconds since 1970-01-01 UTC.
RunDate LocalDateAt(int64_t ns);

}  // namespace tessivar
