// The files a run writes, its targets: the report TESSIVAR.TXT, the restrict list RESTRICT.CBV
// and, with CSV=YES, TESSIVAR.CSV. Each is opened only through OpenRunTarget, which gives it the
// target rules (output/target_files.h, OpenTarget): a regular file, none of the
// host files read this run, not the same file as any place of another target, links followed
// only as the sysop's, and its lock. A further target is added in NoteRunTargets with the places
// it may lie at and opened through OpenRunTarget under its name.
#pragma once

#include <string_view>

#include "output/target_files.h"
#include "platform/files/files.h"

namespace tessivar {

struct RunResources;
struct RunState;

inline constexpr std::string_view kReportName = "TESSIVAR.TXT";
inline constexpr std::string_view kRestrictListName = "RESTRICT.CBV";
/// CSV=YES: the Dupe lines as rows, beside the report.
inline constexpr std::string_view kCsvName = "TESSIVAR.CSV";

/// Notes every target of the run with the places it may lie at, for the run's data directory.
/// Done before the first target is opened, so that the first check already knows them all.
void NoteRunTargets(RunState& state, RunResources& resources);

/// Opens the run's target `name` at `dos_path` as OpenTarget does, against the host files read
/// so far and the places of every other target; TargetLock::kRun keeps the run's lock in
/// resources.run_lock.
OpenFile OpenRunTarget(RunResources& resources, std::string_view name, std::string_view dos_path,
                       TargetOpen how, TargetLock lock = TargetLock::kNone);

/// CheckTarget for the run's target `name` at `dos_path`, against the same files as
/// OpenRunTarget: nothing is made, locked or changed (--dry-run).
void CheckRunTarget(RunResources& resources, std::string_view name, std::string_view dos_path,
                    TargetOpen how);

}  // namespace tessivar
