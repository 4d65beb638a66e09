// The real program as a shell runs a job on a terminal: a pseudo-terminal that is the job's
// controlling terminal, with echo and line mode on as a shell leaves them, the program in the
// terminal's foreground or in the background (as started with `&`). What a shell's terminal does
// is done by the system itself: a resize tells the foreground job (SIGWINCH), Ctrl-C typed in the
// foreground ends it, a background job that changes the terminal's modes is stopped (SIGTTOU).
// POSIX only: Windows has no pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "support/fixture.h"
#include "support/process.h"

namespace tessivar::testing {

enum class Job { kForeground, kBackground };

/// The session's terminal as the test sees it while the program runs. The terminal starts at
/// 80x25; its output is raw (no LF to CR LF), so the bytes arrive as the program wrote them.
struct SessionTerminal {
  pid_t program = 0;  ///< the program's process id
  std::string out;    ///< what reached the terminal so far
  /// While true, the terminal's output is held (as Ctrl-S holds it): the program's next write to
  /// it waits.
  bool hold_output = false;

  /// Gives the terminal a new size.
  void Resize(int columns, int rows) const;
  /// Keys typed at the terminal.
  void Type(std::string_view keys) const;
  /// Whether the terminal echoes typed keys, and whether it is in line mode.
  bool Echoes() const;
  bool InLineMode() const;
  /// How many typed bytes wait to be read (in line mode, those of whole lines).
  int TypedWaiting() const;
  /// The program's state letter from /proc ('T' while stopped); '?' when it cannot be read.
  char ProgramState() const;

  int master = -1;
  int slave = -1;
};

struct SessionResult : ProcessResult {
  /// The program was stopped for using the terminal from the background (SIGTTOU or SIGTTIN);
  /// it is then killed, so that the test ends.
  bool stopped_for_terminal = false;
  /// The terminal once the program has ended.
  bool echoes_after = false;
  bool line_mode_after = false;
  int typed_waiting_after = 0;
};

/// Runs the built tessivar binary in `working_dir` with exactly the environment `env` as `job` of
/// a session of its own. `steer` is called each time more output has come and every 10 ms
/// meanwhile, until the program has ended; it may send signals, resize, type and hold the output,
/// and must not wait for the end. With `clock`, the program runs on that clock (ProgramClock).
SessionResult RunProgramInSession(const std::string& working_dir,
                                  const std::map<std::string, std::string>& env, Job job,
                                  const std::function<void(SessionTerminal&)>& steer,
                                  const ProgramClock* clock = nullptr);

}  // namespace tessivar::testing
