// tessivar --known N M ...: the sysop has judged records #N, #M, ... and found them fine together.
// Appends one line for them, with the fingerprint of the records as the user file holds them
// now, to the TESSIVAR.OK that a run would find (the current directory, then PATH), or creates it
// in the current directory. The file is a target with the restrict list's safety: never a file
// the run reads or another of its targets, made with O_EXCL and never through a link, written in
// a whole line under its lock, never emptied.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/process/host.h"
#include "state/run_state.h"

namespace tessivar {

/// Adds the line for `records` (two or more, each once). Tells through `out` the line and the
/// file it went to. Returns 0 when it was added; 2 when a number has no record in the user file
/// (one line for standard error in state.error_lines); 3 or 1 as a run ends when its paths record
/// or user file is missing or a file cannot be read or written.
int AddKnownLine(const HostEnvironment& environment, RunState& state, RunResources& resources,
                 const std::vector<int32_t>& records,
                 const std::function<void(std::string_view)>& out);

}  // namespace tessivar
