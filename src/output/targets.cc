/*
 * Builds the table of the run's output files with the places each may lie at, then hands that
 * table, the host files and the user file cache's watched names to the target rules when one is
 * opened or only checked.
 */
#include "output/targets.h"

#include "output/csv.h"
#include "output/log.h"
#include "output/report.h"
#include "output/restrict_list.h"
#include "state/run_state.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {

void NoteRunTargets(RunState& state, RunResources& resources) {
  // Assigning the whole list drops the entries of an earlier call, so noting the targets again
  // leaves no duplicates; the optional ones must therefore be added after it.
  resources.targets.targets = {
      RunTarget{std::string(kReportName), {ReportPath(state)}},
      RunTarget{std::string(kRestrictListName), RestrictListPlaces(state, resources)},
  };
  if (state.write_csv)
    resources.targets.targets.push_back(RunTarget{std::string(kCsvName), {CsvPath(state)}});
  if (state.write_log)
    resources.targets.targets.push_back(RunTarget{std::string(kLogName), {LogPath(state)}});
}

OpenFile OpenRunTarget(RunResources& resources, std::string_view name, std::string_view dos_path,
                       TargetOpen how, TargetLock lock) {
  // The opening holds just a pointer to the lock, which lives in resources and so outlasts this
  // local.
  TargetOpening opening{name, how, lock, &resources.run_lock};
  return OpenTarget(resources.fs, dos_path, opening, resources.host_files, resources.targets,
                    &UserFileCacheOf(resources).watched_names);
}

void CheckRunTarget(RunResources& resources, std::string_view name, std::string_view dos_path,
                    TargetOpen how) {
  // With no lock passed in, a check leaves resources.run_lock as it was.
  TargetOpening opening{name, how, TargetLock::kNone, nullptr};
  CheckTarget(resources.fs, dos_path, opening, resources.host_files, resources.targets,
              &UserFileCacheOf(resources).watched_names);
}

}  // namespace tessivar
