// Finds the pairs of records one typo apart in a kept copy, through keys rather than by comparing
// every two records: each distinct real name and phone gets its forms with one symbol left out
// (compare/alike_typo.h), two that share such a form are compared by the rule, and the records that
// hold them are linked.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "state/alike_fields.h"
#include "state/records.h"
#include "state/typo_links.h"

namespace tessivar {

/// Gathers the records' values for the links, record by record, from the forms the index makes
/// for its own keys (so that nothing is made twice), then finds the links.
struct TypoLinksBuilder {
  /// (the key of its real name's skeleton, record index), one for each record with a skeleton.
  std::vector<std::pair<uint64_t, uint32_t>> names;
  std::vector<std::string> skeletons;  ///< each record's real name skeleton, by index
  std::vector<uint32_t> number_tags;   ///< each record's NumberTag of its real name, by index
  /// (a phone's digits as one number, record index), one for each phone that is no placeholder.
  std::vector<std::pair<uint64_t, uint32_t>> phones;
};

/// Makes the builder ready for `records` records.
void StartTypoLinks(TypoLinksBuilder& builder, size_t records);
/// Adds record `index` (from 0): its real name's form (taken, so left empty) and its key
/// (AlikeNameKey), and its phones' digits.
void AddTypoRecord(TypoLinksBuilder& builder, uint32_t index, AlikeNameRec& real_name,
                   uint64_t name_key, const PhoneDigitsRec& phone1, const PhoneDigitsRec& phone2);

/// The links of the records added to `builder`, every one of them from every record of
/// `records` (each needs links, whatever its level), to those that can be candidates (above
/// level 0, or every one with `closed_too`): real names one typo apart, and phones one digit off
/// whose real names have something in common. Replaces what `links` held; empties the builder.
void FinishTypoLinks(TypoLinksBuilder& builder, const std::vector<UserRec>& records,
                     bool closed_too, TypoLinksRec& links);

}  // namespace tessivar
