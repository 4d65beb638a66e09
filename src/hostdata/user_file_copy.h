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

/// Finds the user file as FindUserFile does, through what is kept: while the copy's watch
/// proves that nothing has changed, `found` is the file as its lookup found it when the copy was
/// read, and no lookup is made; else the lookup is made. `copy` is the kept copy's records when
/// a proof lets it stand for the file now, else null (the file is to be read). False when the
/// file is missing. A copy that stands by its status gets its watch armed again, now and then, so
/// that a change the watch once saw (another node's, the mount table's) costs no more lookups
/// than it must.
bool FindKeptUserFile(RunState& state, FoundFile& found, const std::vector<UserRec>*& copy);

/// The kept copy's records while it stands by its watch, without asking the watch: for work that
/// is made from the copy and held back until StillWatched says that nothing changed meanwhile.
const std::vector<UserRec>* WatchedCopy(const UserFileKeptRec& kept);

/// Asks the copy's watch, once: true when nothing has changed since the copy was read, so that
/// what was made from it is what reading the file now would make. False once it has seen a change;
/// the copy then stands by its status, if at all, until the watch is armed again.
bool StillWatched(UserFileKeptRec& kept);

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
