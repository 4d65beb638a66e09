#include "driver/known_command.h"

#include <string>

#include "base/run_end.h"
#include "console/writer.h"
#include "driver/check.h"
#include "driver/run.h"
#include "hostdata/readers.h"
#include "options/known.h"
#include "output/csv.h"
#include "output/log.h"
#include "output/target_files.h"
#include "output/targets.h"
#include "platform/files/files.h"
#include "platform/text/cp437.h"
#include "util/paths.h"

namespace tessivar {

namespace {

/// The line for `records`, made from the user file as it is; a number beyond its end is
/// refused (exit code 2).
std::string LineFromUserFile(RunState& state, RunResources& resources,
                             const std::vector<int32_t>& records) {
  FoundFile found;
  if (!FindUserFile(state, resources, found)) UserFileMissing(state, resources);
  OpenFile file = OpenFoundForReading(found);
  NoteHostFile(resources.host_files, file);
  const int64_t count = FileSize(file) / static_cast<int64_t>(kUserRecSize);
  std::vector<UserRec> users;
  for (int32_t n : records) {
    if (n > count) {
      throw RunEnded{kExitBadCommandLine, "--known: " + found.full_path + " (" + found.host_path +
                                              ") holds no record #" + std::to_string(n) +
                                              " (it has " + std::to_string(count) + ")"};
    }
    UserRec user{};
    ReadExactly(file, (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(kUserRecSize), &user,
                sizeof user, "file became shorter while it was read");
    users.push_back(user);
  }
  CloseFile(file);
  return KnownLineText(records, KnownFingerprint(users));
}

}  // namespace

int AddKnownLine(const HostEnvironment& environment, RunState& state, RunResources& resources,
                 const std::vector<int32_t>& records,
                 const std::function<void(std::string_view)>& out) {
  // What a run would show (the error line of an ending) goes out as a plain line.
  std::string shown;
  std::function<void()> tell_shown = GatherPlainConsole(resources.console, shown, out);
  int exit_code = EndOfSteps(resources.console, state.error_lines, state.interrupted_by, [&] {
    SetUpHost(environment, state, resources);
    ReadSysPaths(state, resources);
    // The options file is no target either, whether or not it is read.
    FoundFile options;
    if (FindFile(resources.fs, "TESSIVAR.CFG", PathSearchList(state.path_variable), options)) {
      NoteHostFileAt(resources.host_files, resources.fs, options.dos_path);
    }
    std::string line = LineFromUserFile(state, resources, records);

    FoundFile known;
    std::string path =
        FindKnownFile(state, resources, known) ? known.dos_path : std::string(kKnownName);
    // Every file a run may write is another target, whatever the options say.
    NoteRunTargets(state, resources);
    resources.targets.targets.push_back(RunTarget{std::string(kCsvName), {CsvPath(state)}});
    resources.targets.targets.push_back(RunTarget{std::string(kLogName), {LogPath(state)}});
    resources.targets.targets.push_back(RunTarget{std::string(kKnownName), {path}});
    OpenFile file = OpenRunTarget(resources, kKnownName, path, TargetOpen::kCreateOrAppend,
                                  TargetLock::kThisOpen);
    WriteWhole(file, line + "\r\n");
    std::string written = file.dos_path + " (" + file.host_path + ")";
    CloseFile(file);
    out(HostTextToUtf8("added \"" + line + "\" to " + written) + "\n");
  });
  if (exit_code != kExitCompleted) tell_shown();
  return exit_code;
}

}  // namespace tessivar
