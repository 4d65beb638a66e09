// One run of the program, from start-up to the closing line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process/host.h"
#include "state/run_state.h"

namespace tessivar {

/// Runs the program in `environment` with `resources.console` already set up (mode, sink).
/// Returns the exit code: 0 when the run went through to its closing line; 1 after an
/// input/output failure or a malformed drive table; 3 after an error line that says the run
/// could not be done as set up (a missing file, a bad RESTRICT= value, nothing to do); 128 + the
/// signal's number when a signal interrupted it (state.interrupted_by says which; the caller
/// then ends as that signal does). The console is finished either way.
int RunTessivar(const HostEnvironment& environment, RunState& state, RunResources& resources);

/// Runs `steps` (a run's, or --check's) and tells how they ended, the same way for both: the
/// exit code, and the line for standard error in `error_lines`. 0 when they went through; a
/// RunEnded's own code, with its detail (its screen line was shown where it was thrown); 1 after
/// an input/output failure or when memory ran out, the error line then shown on `console`; 128 +
/// the signal's number after a signal, which `interrupted_by` is set to.
int EndOfSteps(Console& console, std::vector<std::string>& error_lines, int& interrupted_by,
               const std::function<void()>& steps);

/// The options as a run starts with them, before its options file is read: every comparison
/// on, RESTRICT=1, the opt-in keys off except BLANKS=, which only NO switches off.
void SetStartingOptions(RunState& state);

/// The host's part of start-up, before the run's own steps: the drive table and PATH in DOS form,
/// and whether the user file may be kept between passes; a note on a setting taken otherwise than
/// given goes to state.error_lines. A working directory that cannot be read (IoFailure) or a
/// malformed drive table (its plain line, RunEnded with exit code 1) ends the run before anything
/// is drawn.
void SetUpHost(const HostEnvironment& environment, RunState& state, RunResources& resources);

/// The character set and colours of the console's output, as the environment has them: UTF-8 or
/// the locale's glyphs, NO_COLOR.
void SetUpCharacters(TerminalOutput& output, const HostEnvironment& environment);

/// Sets up the console for the real process: a terminal drawn at a frame rate or text, UTF-8,
/// NO_COLOR. The console writes to standard output through `stdout_state`, which must outlive it.
/// A terminal's size is followed (one smaller than 80x25 holds the drawing: SetTerminalSize) and
/// its echo and line mode are off while the screen is shown, when the run is in its foreground.
void SetUpConsole(Console& console, const HostEnvironment& environment, StdoutState& stdout_state);

/// Writes "tessivar: " + line on standard error, host characters as they are and no byte as a
/// control.
void TellOnStandardError(std::string_view line);

}  // namespace tessivar
