// One run of the program, from start-up to the closing line.
#pragma once

#include "platform/host.h"
#include "state/run_state.h"

namespace tessivar {

/// Runs the program in `environment` with `state.console` already set up (mode, sink).
/// Returns the exit code: 0 when the program ends by itself, errors included; 1 after an
/// input/output failure or a malformed drive table. The console is finished either way.
int RunTessivar(const HostEnvironment& environment, RunState& state);

/// Sets up the console for the real process: terminal mirroring or text, UTF-8, NO_COLOR. The
/// console writes to standard output through `stdout_state`, which must outlive it.
void SetUpConsole(Console& console, const HostEnvironment& environment, StdoutState& stdout_state);

}  // namespace tessivar
