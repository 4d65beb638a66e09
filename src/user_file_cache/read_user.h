// ReadUser: one record of the user file as it is now, for the main loop and the report's Dupe
// lines.
#pragma once

#include <cstdint>

#include "state/records.h"

namespace tessivar {

struct RunResources;
struct RunState;

/// Reads user `n` into `rec` and sets UserCount to the file's current record count. Ends the run
/// with "USERFILE.DAT missing!" or "User Number Invalid" (when fewer than CurrentUser records),
/// exit code 3; a record beyond the end of the file is an IoFailure.
void ReadUser(RunState& state, RunResources& resources, int32_t n, UserRec& rec);

}  // namespace tessivar
