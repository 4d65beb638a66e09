// Runs of the real program with its standard output somewhere other than a plain pipe: closed,
// on a full device, a pipe nobody reads, or a pseudo-terminal (the only way to make it believe
// it draws on a terminal).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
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
  /// kTerminal with standard error on that terminal too, as in a shell: `out` holds what both
  /// wrote, in order, and `err` stays empty.
  kTerminalWithStderr,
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

/// The clock of a program that a test runs steered (RunProgramSteered, RunProgramInSession),
/// which the test moves on, so that a wait of seconds that the program measures takes none. The
/// program then runs in a copy of the test's process rather than as the built binary, the
/// realtime_ns of its system-call table the real clock plus how far this one has been moved on:
/// nothing an installed program reads can set its clock. POSIX only.
struct ProgramClock {
  ProgramClock();
  ~ProgramClock();
  ProgramClock(const ProgramClock&) = delete;
  ProgramClock& operator=(const ProgramClock&) = delete;

  /// Moves the program's clock on by `ns`, at once.
  void MoveOn(int64_t ns);

  /// In memory that the test's process and the program's share.
  std::atomic<int64_t>* moved_on_ns = nullptr;
};

/// Runs the built tessivar binary as RunProgramWithStdout does with kTerminal, but in a process
/// group of its own (so that a stop signal stops it, and only it) and steered by the test:
/// `steer` gets the process's id and all of its output so far each time more has come and every
/// 10 ms meanwhile, until the program has ended. It may send the process signals; it must not
/// wait for its end. It returns whether the terminal is read until its next call: while it is
/// not, the terminal's output is held (as Ctrl-S holds it), so the program's next write to it
/// waits. With `clock`, the program runs on that clock (ProgramClock).
ProcessResult RunProgramSteered(const std::string& working_dir,
                                const std::map<std::string, std::string>& env,
                                const std::function<bool(pid_t, const std::string&)>& steer,
                                const ProgramClock* clock = nullptr);

// What /proc tells of a running program (Linux).

/// The process's state letter ('T' when stopped, 'S' while it sleeps); '?' when it cannot be
/// read.
char ProcessState(pid_t pid);

/// Whether the process waits in a write to its standard output, as /proc tells it (the system
/// call it is in); where /proc does not tell, whether it sleeps at all.
bool HeldInAWrite(pid_t pid);

/// Whether `signal` was sent to the process and it has not taken it yet (/proc's SigPnd and
/// ShdPnd).
bool SignalPending(pid_t pid, int signal);

}  // namespace tessivar::testing
