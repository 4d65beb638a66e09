// What the program takes from its process: environment, working directory, clock, terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

struct RunDate {
  uint16_t Year = 0;
  uint16_t Month = 0;      ///< 1 = January
  uint16_t Day = 0;        ///< 1-31
  uint16_t DayOfWeek = 0;  ///< 0 = Sunday
  // The time of day, for the lines that say when (the log, the report's summary).
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
};

/// The local date and time now.
RunDate LocalDateNow();

struct HostEnvironment {
  std::string working_dir;      ///< absolute host path; "" when the system cannot give it
  int working_dir_error = 0;    ///< why not (errno), e.g. ENOENT for a removed directory
  std::string path_variable;    ///< PATH, empty when unset
  std::string drives_variable;  ///< TESSIVAR_DRIVES, empty when unset
  bool no_color = false;        ///< NO_COLOR set and not empty
  /// TESSIVAR_REREAD is on: every pass and every re-read reads the user file, nothing is kept.
  bool reread = false;
  /// TESSIVAR_REREAD as set when it is none of the values ReadSwitchValue knows (it is then taken
  /// as on); "" otherwise.
  std::string reread_unknown;
  bool stdout_is_terminal = false;
  /// Standard error is the very terminal that standard output is: what it is told appears on the
  /// screen's terminal.
  bool stderr_is_stdout_terminal = false;
  bool term_is_dumb = false;  ///< TERM is "dumb": the terminal cannot place the cursor
  /// The terminal's size at start, in character cells; 0 when stdout is no terminal or the
  /// terminal does not tell (a pseudo-terminal that was never given a size).
  int terminal_columns = 0;
  int terminal_rows = 0;
  bool utf8_locale = true;  ///< the locale's character set is UTF-8
  RunDate date;             ///< the local calendar date at start
  /// The running program's own file (host path), by which it finds the data shipped with it;
  /// "" when the system cannot tell.
  std::string program_path;
};

/// How a variable that switches something on or off reads: 1, yes, true, on are on; 0, no,
/// false, off and the empty value (as unset) are off, letters in any case. Sets `on` and returns
/// true for those; returns false, leaving `on`, for any other value.
bool ReadSwitchValue(std::string_view value, bool& on);

/// The program's arguments after its name, as the host spells them: the bytes given on POSIX;
/// on Windows the UTF-8 of the UTF-16 command line (`argv` holds them in the ANSI code page,
/// which loses every character it lacks).
std::vector<std::string> ProgramArguments(int argc, char** argv);

/// Reads the real process's environment, working directory, local date and terminal.
HostEnvironment ReadHostEnvironment();

/// What became of standard output during the run. The top of the program owns it and hands it
/// to whatever writes there, so that the end of the run can tell whether the output arrived.
struct StdoutState {
  /// The errno of the first write to standard output that failed; 0 while every write went out.
  int first_error = 0;
};

/// Sets up the process once at start: a broken pipe on standard output is an error that a write
/// reports, not a signal that kills the run. Standard input, output and error that were closed
/// are opened on /dev/null, so that no file of the run can take their place; a closed standard
/// output counts as a failed write (first_error is EBADF).
void PrepareProcess(StdoutState& stdout_state);

/// Writes bytes to standard output; false when the write fails (closed stdout, broken pipe). The
/// first failure is kept in `stdout_state`.
bool WriteToStdout(StdoutState& stdout_state, std::string_view bytes);

/// Writes bytes to standard error; a failure is not told anywhere, there being no place left.
void WriteToStderr(std::string_view bytes);

/// Tells on standard error, in one line, why standard output failed, e.g.
/// "tessivar: cannot write to standard output: Broken pipe".
void ReportStdoutFailure(int error);

}  // namespace tessivar
