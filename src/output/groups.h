// The groups of linked accounts (GROUPS=YES), listed in the report after the last entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/linked_accounts.h"

namespace tessivar {

/// Links accounts `a` and `b` (record numbers from 1): the report has a Dupe line of one in the
/// other's entry.
void LinkAccounts(LinkedAccountsRec& links, int32_t a, int32_t b);

/// The groups: each its record numbers in ascending order; the groups ordered by size, largest
/// first, then by their lowest record number. Empty when nothing is linked.
std::vector<std::vector<int32_t>> AccountGroups(const LinkedAccountsRec& links);

/// Whether a Dupe line with these four marks links its two accounts for the groups: an exact
/// handle, real name or phone (H R #), an alike phone (~), or two marks or more of any kind. One
/// weak mark alone (h, r or P) links nothing: weak alike links chain strangers into one large
/// group, and a shared password alone joins strangers who chose the same common word.
bool IsStrongLink(std::string_view marks);

/// The column that a group's line never reaches: each line ends before it.
inline constexpr size_t kGroupLineEnd = 80;

/// The report's lines for the groups, without line ends: "Groups of linked accounts: N", then
/// for each group "Group i: M accounts: #a, #b, ...", cut before column 80 into as many lines
/// as its numbers need, each further line beginning with two spaces; then the rule line. None
/// when nothing is linked.
std::vector<std::string> GroupLines(const LinkedAccountsRec& links);

}  // namespace tessivar
