// The match list: the candidates that matched the examined user, which the scan fills and the
// report reads.
#pragma once

#include <cstdint>
#include <vector>

namespace tessivar {

/// One candidate that matched the examined user, and on what.
struct MatchNode {
  int32_t Number = 0;  ///< record number of the candidate, from 1
  bool HandleMatch = false;
  bool NameMatch = false;
  bool PhoneMatch = false;
  bool PasswordMatch = false;
  // ALIKE=YES: the handle, real name or a phone looks alike without being equal. Set only where
  // the exact comparison of that field did not match; an alike match never restricts anyone.
  bool HandleAlike = false;
  bool NameAlike = false;
  bool PhoneAlike = false;
  /// INACTIVE=YES: the candidate is a closed account (level 0 or below). Its matches never
  /// restrict anyone and are not counted in the run's phone matches.
  bool Closed = false;
};

/// The matches of the current examined user, in the order of the candidates' records.
using MatchListRec = std::vector<MatchNode>;

}  // namespace tessivar
