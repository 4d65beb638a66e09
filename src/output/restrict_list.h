// The host BBS's restrict list RESTRICT.CBV, to which restricted users' phone numbers are added.
#pragma once

namespace tessivar {

struct RunState;

/// True when RestrictThreshold is 0 or more and PhoneMatches has reached it.
bool ShouldRestrict(const RunState& state);
/// Appends the two 12-character phone fields as two lines to the list: found in the current
/// directory, then the data directory; created in the data directory when found in neither.
void AddToRestrictList(RunState& state, const char* phone1, const char* phone2);

}  // namespace tessivar
