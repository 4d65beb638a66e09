// tessivar --check: the options file read exactly as a run reads it, told line by line, then the
// settings in force and whether a run would go on with them. It reads nothing else and writes no
// file.
#pragma once

#include <functional>
#include <string_view>

#include "platform/process/host.h"
#include "state/run_state.h"

namespace tessivar {

/// Checks the options file that a run in `environment` would read: the same drive table, the
/// same lookup (the current directory, then PATH), the same reading of each line. Writes through
/// `out`, in the character set of resources.console: where the file was found, each line (its bytes
/// as the screen shows bytes) with how a run reads it, the settings in force, and either that a
/// run would go on or the error line it would end with. resources.console is used as a run uses it
/// before its screen is drawn, its output gathered for `out`; the line for standard error of an
/// ending goes to state.error_lines. Returns 0 when a run would go on, 3 when it would end as
/// set up, 1 after an input/output failure (a malformed drive table, a file that cannot be read).
/// The console as a run has it before its screen is drawn, for --check and --known: what it would
/// show (the error line of an ending) is gathered in `shown`, and the function returned tells it
/// through `out` as plain lines.
std::function<void()> GatherPlainConsole(Console& console, std::string& shown,
                                         const std::function<void(std::string_view)>& out);

int CheckOptionsFile(const HostEnvironment& environment, RunState& state, RunResources& resources,
                     const std::function<void(std::string_view)>& out);

}  // namespace tessivar
