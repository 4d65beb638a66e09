// The program's own way of ending a run. It is the lowest module, below the platform, because the
// file layer, the lowest code that ends a run, throws these too. A run ends from deep inside by
// unwinding to the top of the run, never by exit(), so that open files close through their
// owners and tests can observe the end.
#pragma once

#include <string>

namespace tessivar {

/// The program's exit codes. A scheduled job tells by them whether a report was made.
inline constexpr int kExitCompleted = 0;       ///< the run went through to its closing line
inline constexpr int kExitIoFailure = 1;       ///< an input/output failure ended the run
inline constexpr int kExitBadCommandLine = 2;  ///< an argument the program does not take
inline constexpr int kExitNotAsSetUp = 3;      ///< the run could not be done as set up: a
                                               ///< missing file, a bad option, nothing to do

/// Thrown once the run's last line is on the console; the program returns `exit_code`.
struct RunEnded {
  int exit_code;
  /// The line for standard error (without "tessivar: "): what the screen said, with the file
  /// (its DOS and its host path) or the setting that made the run end, so that a job whose
  /// screen went nowhere still tells why. A run that ended otherwise than by completing always
  /// has one.
  std::string detail;
};

/// Thrown by the file layer when an operation fails that no rule of the system tests for.
/// The top of the run shows `message` in the error line ("*** Error: " + message) and ends
/// with exit code 1. `message` names what failed, the DOS path and the system's reason, e.g.
/// "cannot read C:\TAVU\SYSPATHS.CFG: file is shorter than 360 bytes".
struct IoFailure {
  std::string message;
  /// The same failure in full for standard error, with the host path beside the DOS path, e.g.
  /// "cannot read C:\TAVU\SYSPATHS.CFG (/srv/bbs/TAVU/SYSPATHS.CFG): file is shorter than 360
  /// bytes". Empty: `message` says it all.
  std::string detail;
};

/// Thrown between two steps of the run once a signal that ends it has come (SIGINT, SIGTERM,
/// SIGHUP, SIGQUIT). The top of the run restores the terminal and, in text mode, writes the
/// screen as it stood and a line that says so; the process then ends as `signal` ends it.
struct RunInterrupted {
  int signal;
};

}  // namespace tessivar
