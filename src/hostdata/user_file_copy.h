// Taking the kept copy of the user file, and telling whether it still stands for the file. The
// whole scheme of the copy, its proof and its index is explained in state/user_file_copy.h.
#pragma once

#include <vector>

#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "state/records.h"
#include "state/user_file_copy.h"

namespace tessivar {

struct RunState;

/// The kept copy's records when its watch proves that nothing has changed since the copy was
/// read, with `found` set to the file as its lookup found it then; null when the file is to be
/// looked up (and, failing StandingCopy, read).
const std::vector<UserRec>* WatchedCopy(UserFileKeptRec& kept, FoundFile& found);

/// The kept copy's records when the copy stands for the file `found` now by its status (proven
/// unchanged since it was read); null when the file must be read.
const std::vector<UserRec>* StandingCopy(UserFileKeptRec& kept, const FoundFile& found);

/// True when the copy just taken stands for the file (by either proof); false when the file
/// changed while it was read, so that the copy is good for the pass that read it alone.
bool CopyProven(const UserFileKeptRec& kept);

/// Reads the whole of `file` (the file `found`, just opened) into the kept copy when a proof can
/// stand for it: the watch, armed first on the file and its lookup's names, or the status (old
/// enough for the racy rule, on a file system that keeps exact times); and when it is small
/// enough, and copies are not switched off. Returns true when the copy now holds the file as this
/// read saw it; it is proven (CopyProven) only when the file did not change during the read.
/// False, with nothing read: the file is to be read in blocks.
bool TakeUserFileCopy(RunState& state, const FoundFile& found, const OpenFile& file);

}  // namespace tessivar
