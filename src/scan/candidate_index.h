// The index over a proven copy of the user file (state/user_file_copy.h explains the scheme).
// A copy is indexed once (and again whenever a new copy is taken), so that a pass asks the index
// for the records that share a value with the examined user and compares only those. The scan
// compares each of them as a pass over every record would, in record order, so the matches, their
// flags and the phone-match count are those of the whole pass.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/field_words.h"
#include "state/records.h"
#include "state/user_file_copy.h"

namespace tessivar {

/// Builds the index over the copy `records` of generation `generation`, replacing what it held;
/// with `alike`, also the records' alike forms and their keys; with `closed_too` (INACTIVE=YES),
/// the closed accounts as well.
void BuildIndex(CandidateIndexRec& index, const std::vector<UserRec>& records, uint64_t generation,
                bool alike, bool closed_too = false);

/// The records that may match the examined user under the comparisons that apply to him
/// (examined.compare), in record order, each once. `own_record` is the examined user's number
/// when his record is byte for byte record `own_record` of the indexed copy, so that his
/// values' runs stand for a search; 0 when it is not, or not known.
std::vector<int32_t> Candidates(const CandidateIndexRec& index, const ExaminedFields& examined,
                                int32_t own_record = 0);

/// Candidates into `numbers` (emptied first), whose room is kept from user to user.
void Candidates(const CandidateIndexRec& index, const ExaminedFields& examined, int32_t own_record,
                std::vector<int32_t>& numbers);

}  // namespace tessivar
