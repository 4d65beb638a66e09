// Runs of the real program with its standard output somewhere other than a plain pipe: closed,
// on a full device, a pipe nobody reads, or a pseudo-terminal (the only way to make it believe
// it draws on a terminal).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace tessivar::testing {

enum class StdoutKind {
  kPipe,        ///< a pipe that is read to its end (as RunProgram)
  kClosed,      ///< descriptor 1 closed before the program starts
  kFull,        ///< /dev/full: every write fails with ENOSPC
  kBrokenPipe,  ///< a pipe whose reading end is closed before the program starts: EPIPE
  kTerminal,    ///< a pseudo-terminal of 80x25 in raw mode (no LF to CR LF), read to its end
};

/// Runs the built tessivar binary in `working_dir` with exactly the environment `env`, standard
/// output as `kind` says and standard error captured through a pipe. `out` holds what reached a
/// pipe or the terminal. `in_child`, when given, runs in the new process just before the program
/// starts (in its working directory), to set up what the process inherits. `arguments` follow
/// the program's name.
ProcessResult RunProgramWithStdout(const std::string& working_dir,
                                   const std::map<std::string, std::string>& env, StdoutKind kind,
                                   const std::function<void()>& in_child = {},
                                   const std::vector<std::string>& arguments = {});

}  // namespace tessivar::testing
