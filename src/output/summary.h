// SUMMARY=YES: the report of a run that went through ends with a summary of it, after the last
// entry and after the other lists that end the report:
//
//   Summary: 5000 users examined, 331 entries, 1874 Dupe lines
//     marks: H 120, R 95, # 412, P 1201, h 30, r 12, ~ 4
//     restricted: 12 users, 19 numbers added, 3 already there
//     known pairs left out: 4
//     options: HANDLES=YES NAMES=YES PHONE=YES PASSWORDS=YES RESTRICT=3 ALIKE=NO KNOWN=YES
//       REPEATS=NO SUMMARY=YES
//     started 2027-01-04 03:00:01, ended 2027-01-04 03:00:02
//
// then a rule line. Every line is cut before column 80 and continued with four spaces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process/host.h"
#include "state/week.h"

namespace tessivar {

struct RunResources;
struct RunState;

/// "2027-01-04 03:00:01": a date and time as the summary and the log write them.
std::string DateTimeText(const RunDate& when);

/// Counts a Dupe line by its four marks (H R # P, h r ~).
void CountDupeLine(WeekTotalsRec& totals, std::string_view marks);

/// The summary's lines, without line ends and the rule line.
std::vector<std::string> SummaryLines(const RunState& state);

/// `line` cut at a blank before column 80 into lines of at most 79 characters, each after the
/// first starting with four spaces.
std::vector<std::string> FoldLine(std::string_view line);

}  // namespace tessivar
