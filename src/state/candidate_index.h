// The index over a proven copy of the user file, which names each examined user's candidates so
// that a pass need not compare him with everyone.
#pragma once

#include <cstdint>
#include <vector>

namespace tessivar {

/// For each value that a comparison looks at, of every record that can be a candidate
/// (ActiveLevel above 0), the records that hold it. A value stands as a 64-bit key of the field
/// as its comparison sees it: handle, real name and password folded, the phones as stored (a
/// blank phone never matches, so it is left out). Two values may share a key: the index only
/// names candidates, and the comparison decides each of them.
struct CandidateIndexRec {
  struct Entry {
    uint64_t key;
    int32_t number;  ///< record number, from 1
  };
  /// The copy's generation it was built from (UserFileKeptRec); 0: built from none.
  uint64_t generation = 0;
  /// Each sorted by key, then by record number.
  std::vector<Entry> handles, names, phones, passwords;
};

}  // namespace tessivar
