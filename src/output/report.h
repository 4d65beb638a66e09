// The report file TESSIVAR.TXT in the data directory.
#pragma once

#include <cstdint>
#include <string>

namespace tessivar {

struct RunResources;
struct RunState;

/// The report's DOS path: the data directory, trailing blanks removed, then "\TESSIVAR.TXT".
std::string ReportPath(const RunState& state);
/// Creates the report (emptying an old one) with its dated header line and rule line.
void WriteReportHeader(RunState& state, RunResources& resources);
/// Appends the examined user's entry: Name, Phone (with the restrict rule), Pass, one Dupe line
/// per shown match (each re-read by its number first) and the rule line. The report stays open
/// for the next entry while its name still leads to it; else it is opened anew.
void WriteReportEntry(RunState& state, RunResources& resources);
/// An entry's last lines (and CSV rows) are held back to go out with the next entry's first write,
/// which saves a write for every entry: a write that makes a file longer costs the file system a
/// few microseconds whatever its size. They wait this long at most: a tenth of a second.
inline constexpr int64_t kEntryTailWaitNs = 100'000'000;
/// Writes what the last entry held back, if anything. Everything that writes to the report or
/// lets it go does so first.
void WriteEntryTail(RunResources& resources);
/// Between two users: WriteEntryTail when the lines have waited kEntryTailWaitNs, or a signal
/// waits to be acted on (so that a run stopped or ended by it leaves whole entries).
void WriteEntryTailWhenDue(RunResources& resources);
/// WriteEntryTail for a run that an error is ending: a failure to write them is not told, the
/// run's own error is.
void WriteEntryTailAfterAnError(RunResources& resources) noexcept;
/// Closes the report (and TESSIVAR.CSV) that the entries held open, and the restrict list held
/// between appends, if any; a failed close is an
/// IoFailure.
void CloseReport(RunResources& resources);
/// WEAK=YES, after the last entry and before the groups: appends the accounts whose password can
/// be guessed, and a rule line; nothing when there are none.
void WriteReportGuessable(RunState& state, RunResources& resources);
/// GROUPS=YES, after the last entry: appends the groups of the accounts that the Dupe lines
/// linked, and a rule line; nothing when nothing is linked.
void WriteReportGroups(RunState& state, RunResources& resources);
/// SUMMARY=YES, after the last entry and the lists that end the report: the summary of the run
/// and a rule line.
void WriteReportSummary(RunState& state, RunResources& resources);

}  // namespace tessivar
