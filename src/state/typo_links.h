// The pairs of records one typo apart (ALIKE=YES), found once for a kept copy of the user file so
// that the index names them for each other: real names one typo apart, and phones one digit off
// whose accounts' real names have something in common (compare/alike_typo.h).
#pragma once

#include <cstdint>
#include <vector>

namespace tessivar {

struct TypoLinksRec {
  /// The records one typo away from record k are numbers[begin[k - 1]] up to numbers[begin[k]],
  /// in record order; `begin` has one more entry than the copy has records (empty: none made).
  std::vector<uint32_t> begin;
  std::vector<int32_t> numbers;
};

}  // namespace tessivar
