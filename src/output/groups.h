// The groups of linked accounts (GROUPS=YES), listed in the report after the last entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/linked_accounts.h"

namespace tessivar {

/// Links accounts `a` and `b` (record numbers from 1): the report has a Dupe line of one in the
/// other's entry.
void LinkAccounts(LinkedAccountsRec& links, int32_t a, int32_t b);

/// The groups: each its record numbers in ascending order; the groups ordered by size, largest
/// first, then by their lowest record number. Empty when nothing is linked.
std::vector<std::vector<int32_t>> AccountGroups(const LinkedAccountsRec& links);

/// The report's lines for the groups, without line ends: "Groups of linked accounts: N", then
/// one "Group i: M accounts: #a, #b, ..." for each group, then the rule line. None when nothing
/// is linked.
std::vector<std::string> GroupLines(const LinkedAccountsRec& links);

}  // namespace tessivar
