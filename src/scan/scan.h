// The duplicate scan: one pass over the user file for the examined user.
#pragma once

#include <cstddef>

namespace tessivar {

struct RunState;

/// The scan runs once per active user over the whole file, so each pass costs what copying the
/// file costs, and the comparisons must cost next to nothing beside it. The file is read in
/// blocks of this many whole records into one buffer that every pass of the run reuses: 250 records
/// (262,000 bytes) take few reads and still fit the processor's second-level cache, where the
/// comparisons find them.
inline constexpr size_t kRecordsPerBlock = 250;

/// Reads the whole user file as it is now, in file order, and collects in MatchList every other
/// record with ActiveLevel above 0 that matches the examined user under the comparisons switched
/// on. Sets UserMatchCount, adds to PhoneMatches, shows the percentage and the match count.
void ScanForMatches(RunState& state);

}  // namespace tessivar
