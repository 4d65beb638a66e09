// TESSIVAR.LOG (LOG=YES): what each run did, appended beside the report, a run target like the CSV
// (never a host file or another target, never made through a link, made with O_EXCL when missing,
// never emptied). Each write is whole lines under a lock of the log taken for it alone; only this
// run's own failed write is cut back, and a last line left without its line end (a kill -9) is
// ended before the next. CP437 text with CR LF line ends; the fields' bytes as the report writes
// them. A run writes one "start" line with its settings, an "added" (or "kept") line for each
// user it restricts, and one "end" line: completed, interrupted by a signal, or failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

struct RunResources;
struct RunState;

inline constexpr std::string_view kLogName = "TESSIVAR.LOG";

/// The log's DOS path: the data directory, trailing blanks removed, then "\TESSIVAR.LOG".
std::string LogPath(const RunState& state);

/// LOG=YES, once the run's lock is held: the start line.
void LogStart(RunState& state, RunResources& resources);
/// LOG=YES: the line of a restricted user (the examined one): the numbers appended (the fields
/// as the report writes them, a blank one as "(blank)"), or, when none was, why. `already` says
/// the list held every number.
void LogRestricted(RunState& state, RunResources& resources,
                   const std::vector<std::string_view>& added, bool already);
/// LOG=YES, at the end of a run whose options have been read: the start line if it has not gone
/// out yet (a run that could not start), then the end line. `how`: "completed", "interrupted by
/// SIGINT" or "failed: " and the error line's text.
void LogEnd(RunState& state, RunResources& resources, std::string_view how);

/// Whether an ending is the refusal of the run's lock: such a run writes nothing, the log
/// included.
bool IsRunLockRefusal(std::string_view message);

}  // namespace tessivar
