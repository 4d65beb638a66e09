#include "output/targets.h"

#include "output/csv.h"
#include "output/log.h"
#include "output/report.h"
#include "output/restrict_list.h"
#include "state/run_state.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {

void NoteRunTargets(RunState& state) {
  state.targets.targets = {
      RunTarget{std::string(kReportName), {ReportPath(state)}},
      RunTarget{std::string(kRestrictListName), RestrictListPlaces(state)},
  };
  if (state.write_csv)
    state.targets.targets.push_back(RunTarget{std::string(kCsvName), {CsvPath(state)}});
  if (state.write_log)
    state.targets.targets.push_back(RunTarget{std::string(kLogName), {LogPath(state)}});
}

OpenFile OpenRunTarget(RunState& state, std::string_view name, std::string_view dos_path,
                       TargetOpen how, TargetLock lock) {
  TargetOpening opening{name, how, lock, &state.run_lock};
  return OpenTarget(state.fs, dos_path, opening, state.host_files, state.targets,
                    &UserFileCacheOf(state).watched_names);
}

void CheckRunTarget(RunState& state, std::string_view name, std::string_view dos_path,
                    TargetOpen how) {
  TargetOpening opening{name, how, TargetLock::kNone, nullptr};
  CheckTarget(state.fs, dos_path, opening, state.host_files, state.targets,
              &UserFileCacheOf(state).watched_names);
}

}  // namespace tessivar
