// Reading the host BBS's paths record and user file. Both files are only ever read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"
#include "platform/screen/console.h"
#include "state/records.h"

namespace tessivar {

struct RunResources;
struct RunState;

/// The user file's name, in the current directory or the data directory.
inline constexpr std::string_view kUserFileName = "USERFILE.DAT";

/// Finds SYSPATHS.CFG in the current directory, then along PATH, and reads its first 360 bytes
/// into the paths record. When it is nowhere, writes the three plain lines and ends the run
/// (exit code 3) before anything is drawn.
void ReadSysPaths(RunState& state, RunResources& resources);

/// The data directory: the DataDir field with its trailing spaces removed.
std::string DataDirectory(const RunState& state);

/// Finds the user file as the scan and ReadUser do (the current directory, then the data
/// directory); false when it is missing. The user-file cache passes its lookup's memo; a lookup
/// made once passes none.
bool FindUserFile(const RunState& state, const RunResources& resources, FoundFile& found,
                  LookupMemo* memo = nullptr, int* opened = nullptr);

/// Before the report is made: looks the user file up as the first ReadUser does and ends the run
/// as that ReadUser would when it is missing ("USERFILE.DAT missing!") or holds no whole record
/// ("User Number Invalid"), exit code 3, so that a run that cannot start leaves the earlier report
/// as it was. For a missing file, state.error_lines gets where it was looked for and why each
/// place failed. `memo`: the lookup memo of the scan and ReadUser (the user-file cache's), which
/// this first lookup fills.
void CheckUserFile(RunState& state, RunResources& resources, LookupMemo* memo);
/// Ends the run as a missing user file does: "USERFILE.DAT missing!" in the error line, and on
/// standard error every place it was looked for, exit code 3.
[[noreturn]] void UserFileMissing(RunState& state, RunResources& resources);
/// Ends the run as a user file with fewer than CurrentUser records does: "User Number Invalid" in
/// the error line, then `open` (the user file as opened, if it is) closed, and on standard error
/// the file (`found`) and how many records it holds now (`file_size`), exit code 3.
[[noreturn]] void UserNumberInvalid(RunState& state, Console& console, const FoundFile& found,
                                    int64_t file_size, OpenFile* open = nullptr);

/// Sets UserCount to the number of whole records in a user file of `file_size` bytes.
void SetUserCount(RunState& state, int64_t file_size);

}  // namespace tessivar
