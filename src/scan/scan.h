// The duplicate scan: one pass over the user file for the examined user.
#pragma once

namespace tessivar {

struct RunResources;
struct RunState;

/// Reads the whole user file as it is now (what the user-file cache gives a pass), in file order,
/// and collects in MatchList every other record with ActiveLevel above 0 that matches the examined
/// user under the comparisons switched on. Sets UserMatchCount, adds to PhoneMatches, shows the
/// percentage and the match count.
void ScanForMatches(RunState& state, RunResources& resources);

}  // namespace tessivar
