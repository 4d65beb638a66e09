// Taking the kept copy of the user file, and telling whether it still stands for the file. The
// whole scheme of the copy, its proof and its index is explained in state/user_file_copy.h.
#pragma once

#include <vector>

#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "state/records.h"
#include "state/user_file_copy.h"

namespace tessivar {

/// The kept copy's records when the copy stands for the file `found` now (proven unchanged
/// since it was read); null when the file must be read.
const std::vector<UserRec>* StandingCopy(const UserFileKeptRec& kept, const FoundFile& found);

/// Reads the whole of `file` (the file `found`, just opened) into the kept copy when its status
/// can prove the copy: old enough for the racy rule, on a file system that keeps exact times,
/// small enough, and copies not switched off. Returns true when the copy now holds the file as
/// this read saw it; its proof is valid only when the file did not change during the read.
/// False, with nothing read: the file is to be read in blocks.
bool TakeUserFileCopy(UserFileKeptRec& kept, const FoundFile& found, const OpenFile& file);

}  // namespace tessivar
