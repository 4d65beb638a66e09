// What the ways of running the program in a new process share (support/process.h,
// support/terminal_session.h): starting it there, and reading what it writes. POSIX only.
#pragma once

#include <cstddef>
#include <string>

#include "support/process.h"

namespace tessivar::testing {

/// Starts the program in the new process with the arguments `argv` (the built binary first) and
/// the environment `envp`: the built binary, or with `clock` the program run right here on that
/// clock (ProgramClock). Never returns.
[[noreturn]] void StartProgram(char* const argv[], char* const envp[], const ProgramClock* clock);

/// What the program writes, as the test reads it: its standard output (a pipe or a
/// pseudo-terminal's master) and its standard error (a pipe).
struct ChildOutput {
  int out_fd = -1;  ///< -1 when there is none, or once it has ended
  int err_fd = -1;  ///< likewise
  std::string out;
  std::string err;
};

/// Takes what has come on the descriptors, waiting up to `wait_ms` (-1: however long it takes)
/// for the first of it; standard output only when `read_out` (while it is not read, a terminal's
/// output is held). A descriptor at its end is closed and set to -1 (a pseudo-terminal's master
/// reports its end as EIO once no slave descriptor is open). Returns the number of bytes taken.
size_t TakeChildOutput(ChildOutput& output, int wait_ms, bool read_out = true);

/// Takes everything until standard error is at its end and, unless `until_err_ends`, standard
/// output too.
void DrainChildOutput(ChildOutput& output, bool until_err_ends = false);

}  // namespace tessivar::testing
