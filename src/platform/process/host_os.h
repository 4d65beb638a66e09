// What each operating system supplies to the host layer (host_posix.cc): the few calls that
// host.cc builds the process's environment and its standard output and error on. Only the
// platform layer includes this.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/process/host.h"

namespace tessivar {

enum class StandardStream { kOutput, kError };

/// The value of the environment variable `name`; "" when it is unset.
std::string HostVariable(const char* name);
/// The absolute working directory; "" with errno set to the reason when the system cannot give
/// it (it was removed, or a directory above it is unreadable).
std::string HostWorkingDirectory();
/// True when standard output is a terminal.
bool StdoutIsTerminal();
/// Sets `columns` and `rows` to the size of the terminal on standard output; leaves them when it
/// cannot be told.
void StdoutTerminalSize(int& columns, int& rows);
/// True when the character set of the locale that the environment chooses is UTF-8.
bool LocaleIsUtf8();
/// The local calendar date now.
RunDate LocalDate();
/// Writes up to `count` bytes to standard output or error in one call; returns how many went
/// out, or -1 with errno set (EPIPE for a reader that has gone, EINTR for a call to retry).
ssize_t WriteToStream(StandardStream stream, const void* bytes, size_t count);

}  // namespace tessivar
