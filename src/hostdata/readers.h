// Reading the host BBS's paths record and user file. Both files are only ever read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "state/records.h"
#include "state/user_file.h"

namespace tessivar {

struct RunState;

/// Finds SYSPATHS.CFG in the current directory, then along PATH, and reads its first 360 bytes
/// into the paths record. When it is nowhere, writes the three plain lines and ends the run
/// (exit code 3) before anything is drawn.
void ReadSysPaths(RunState& state);

/// The data directory: the DataDir field with its trailing spaces removed.
std::string DataDirectory(const RunState& state);

/// The DOS path of the user file as the scan and ReadUser find it ("" when missing), looked up
/// afresh.
std::string FindUserFile(const RunState& state);

/// Finds the user file as the scan and ReadUser do (the current directory, then the data
/// directory), through the kept lookup; false when it is missing.
bool LocateUserFile(RunState& state, FoundFile& found);

/// The kept copy's records when the copy stands for the file `found` now (proven unchanged
/// since it was read); null when the file must be read.
const std::vector<UserRec>* StandingCopy(const UserFileKeptRec& kept, const FoundFile& found);

/// Reads the whole of `file` (the file `found`, just opened) into the kept copy when its status
/// can prove the copy: old enough for the racy rule, on a file system that keeps exact times,
/// small enough, and copies not switched off. Returns true when the copy now holds the file as
/// this read saw it; its proof is valid only when the file did not change during the read.
/// False, with nothing read: the file is to be read in blocks.
bool TakeUserFileCopy(UserFileKeptRec& kept, const FoundFile& found, const OpenFile& file);

/// Reads user `n` into `rec` and sets UserCount to the file's current record count. Ends the run
/// with "USERFILE.DAT missing!" or "User Number Invalid" (when fewer than CurrentUser records),
/// exit code 3.
void ReadUser(RunState& state, int32_t n, UserRec& rec);

}  // namespace tessivar
