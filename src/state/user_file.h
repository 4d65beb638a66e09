// What the passes over the user file and the re-reads of its records may keep between calls.
//
// Every pass and every re-read must see the file as reading it would: as it is at that moment.
// A copy of the whole file may stand in for reading it only while it is proven unchanged
// (platform/files/unchanged.h): the lookup finds the file afresh each time, and the status of what it
// found must be the status the copy was read under. A file that keeps changing is read as
// before, pass by pass in small blocks; the copy is taken only once the file's status can prove
// it. The lookup keeps only what stays true (platform/files/dos_fs.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files/dos_fs.h"
#include "platform/files/unchanged.h"
#include "state/records.h"

namespace tessivar {

/// Above this size the user file is never copied: every pass reads it in blocks, as it would
/// without a copy, and memory stays small.
inline constexpr int64_t kMaxCopiedUserFileBytes = int64_t{256} << 20;

struct UserFileKeptRec {
  /// False (TESSIVAR_REREAD=1): nothing is kept, every pass and re-read reads the file.
  bool keep = true;
  LookupMemo lookup;
  ReadProof proof;               ///< of the copy; invalid: no copy stands
  std::vector<UserRec> records;  ///< the copy's whole records, in file order
  /// Counts the copies taken, so that what is built on a copy knows whether it is still its own.
  uint64_t generation = 0;
};

}  // namespace tessivar
