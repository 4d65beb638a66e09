// Finds the pairs of records one typo apart in a kept copy, through keys rather than by comparing
// every two records: each distinct real name and phone gets its forms with one symbol left out
// (compare/alike_typo.h), two that share such a form are compared by the rule, and the records that
// hold them are linked.
#pragma once

#include <vector>

#include "state/records.h"
#include "state/typo_links.h"

namespace tessivar {

/// The links of the records of `records`: for each record, whatever its level, the records that
/// can be candidates (above level 0, or every one with `closed_too`) one typo
/// away from it: real names one typo apart, and phones one digit off whose real names have
/// something in common. Replaces what `links` held.
void BuildTypoLinks(const std::vector<UserRec>& records, bool closed_too, TypoLinksRec& links);

}  // namespace tessivar
