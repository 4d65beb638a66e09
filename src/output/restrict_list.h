// The host BBS's restrict list RESTRICT.CBV, to which restricted users' phone numbers are added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace tessivar {

struct RunResources;
struct RunState;

/// The restrict rule: true when the threshold (RESTRICT=) is 0 or more and the run's total of
/// phone matches has reached it.
bool ShouldRestrict(int32_t threshold, int64_t phone_matches);
/// Every place the list may lie at: those its lookup searches, in order, and the place it is
/// created at.
std::vector<std::string> RestrictListPlaces(const RunState& state, const RunResources& resources);
/// Appends the two 12-character phone fields as two lines to the list: found in the current
/// directory, then the data directory; created in the data directory when found in neither. The
/// two lines go in whole or not at all, under the list's lock for this append.
void AddToRestrictList(RunState& state, RunResources& resources, const char* phone1,
                       const char* phone2);

/// The list as an append finds it, opened under its lock for this append (created in the data
/// directory when found nowhere), as AddToRestrictList opens it.
OpenFile OpenRestrictListToAppend(RunState& state, RunResources& resources);
/// The list for this append, under its lock for this append and its end made ready, as
/// OpenRestrictListToAppend opens it: the one held since the last append while that one still
/// stands (the user file's change watch has told of no change since it was opened and checked,
/// its lookup leads to the very file held, and that file passes the open's checks as it is now),
/// else opened anew with every check. Another node's lines since are seen: each append takes the
/// lock itself and reads the list's end as it is. Held in resources.restrict_list; after the
/// write, EndRestrictListAppend.
OpenFile& RestrictListForAppend(RunState& state, RunResources& resources);
/// Ends an append made through RestrictListForAppend: the lock given up and the list held for the
/// next append where its open was proven by the watch, else closed.
void EndRestrictListAppend(RunResources& resources);
/// Closes the list held between appends (the run's end); a failed close is an IoFailure.
void CloseRestrictList(RunResources& resources);
/// A number's line as the list gets it: the 12-character field at its full width, a CR, LF, byte
/// 26 or ESC in it as '?', then CR LF.
std::string RestrictLine(const char* phone);

/// For a dry run (--dry-run), in the place of AddToRestrictList: the list is looked up as for the
/// append and checked as its open checks it (CheckRunTarget), and is neither made nor changed.
void CheckRestrictList(RunState& state, RunResources& resources);

}  // namespace tessivar
