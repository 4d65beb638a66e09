#include "hostdata/readers.h"

#include <algorithm>
#include <limits>

#include "base/run_end.h"
#include "console/writer.h"
#include "platform/files/files.h"
#include "state/run_state.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

void ReadSysPaths(RunState& state, RunResources& resources) {
  FoundFile found;
  if (!FindFile(resources.fs, "SYSPATHS.CFG", PathSearchList(state.path_variable), found)) {
    WritePlainLine(resources.console.screen, "SYSPATHS.CFG not found!");
    WritePlainLine(resources.console.screen,
                   "This program must be run from your \\TAVU directory, or your ");
    WritePlainLine(resources.console.screen, "\\TAVU directory must be in your Path.");
    FlushConsole(resources.console);
    throw RunEnded{
        kExitNotAsSetUp,
        "SYSPATHS.CFG not found! Looked in the current directory and along PATH: " +
            PlacesLookedIn(resources.fs, "SYSPATHS.CFG", PathSearchList(state.path_variable))};
  }
  // Opened under the name it was found by. Its full DOS name, all in capitals, would name the
  // same file on DOS, but on the host it can resolve to a namesake that differs only in case;
  // the file layer keeps the full name for its messages.
  OpenFile file = OpenForReading(resources.fs, found.dos_path);
  NoteHostFile(resources.host_files, file);
  ReadExactly(file, 0, &state.paths, sizeof state.paths, "file is shorter than 360 bytes");
  CloseFile(file);
}

void SetUserCount(RunState& state, int64_t file_size) {
  int64_t records = file_size / static_cast<int64_t>(kUserRecSize);
  state.UserCount =
      static_cast<int32_t>(std::min<int64_t>(records, std::numeric_limits<int32_t>::max()));
}

std::string DataDirectory(const RunState& state) {
  return FieldText(state.paths.DataDir, sizeof state.paths.DataDir);
}

bool FindUserFile(const RunState& state, const RunResources& resources, FoundFile& found,
                  LookupMemo* memo, int* opened) {
  // The current directory first, then the data directory alone: PATH is not searched.
  return FindFile(resources.fs, kUserFileName, DataDirectory(state), found, memo, opened);
}

namespace {

/// Where the user file was looked for and why each place failed, one line for standard error:
/// "USERFILE.DAT missing: looked in the current directory C:\BBS (/srv/bbs/BBS): no such file;
/// in the data directory Q:\DATA: drive Q: is not mapped: set TESSIVAR_DRIVES (...)".
std::string WhereTheUserFileIsNot(const RunState& state, const RunResources& resources) {
  std::string line = "USERFILE.DAT missing: looked in ";
  std::vector<std::string> places = FindFilePlaces(kUserFileName, DataDirectory(state));
  for (size_t i = 0; i < places.size(); ++i) {
    std::string full = ExpandDosPath(resources.fs, places[i]);
    std::string dir = full.substr(0, full.rfind('\\'));
    if (dir.size() == 2) dir += '\\';  // "C:" is the root, "C:\"
    HostPath host = ResolveDosPath(resources.fs, dir);
    std::string why = WhyNoOrdinaryFile(resources.fs, places[i]);
    line += i == 0 ? "the current directory " : "; in the data directory ";
    line += dir + (host.ok ? " (" + host.path + ")" : "") + ": ";
    line += why.empty() ? "it is there now, but was not when it was looked for" : why;
  }
  return line;
}

}  // namespace

void UserFileMissing(RunState& state, RunResources& resources) {
  FatalError(resources.console, "USERFILE.DAT missing!", WhereTheUserFileIsNot(state, resources));
}

void UserNumberInvalid(RunState& state, Console& console, const FoundFile& found, int64_t file_size,
                       OpenFile* open) {
  ShowErrorLine(console, "User Number Invalid");
  if (open != nullptr) CloseFile(*open);
  int64_t records = file_size / static_cast<int64_t>(kUserRecSize);
  std::string holds = records == 0
                          ? "holds no user record (" + std::to_string(file_size) +
                                " bytes; a record has " + std::to_string(kUserRecSize) + ")"
                          : "holds " + std::to_string(records) + " user record" +
                                (records == 1 ? "" : "s") + ", so there is no user " +
                                LongToStr(state.CurrentUser);
  throw RunEnded{kExitNotAsSetUp,
                 "User Number Invalid: " + found.full_path + " (" + found.host_path + ") " + holds};
}

void CheckUserFile(RunState& state, RunResources& resources, LookupMemo* memo) {
  FoundFile found;
  if (!FindUserFile(state, resources, found, memo)) UserFileMissing(state, resources);
  OpenFile file = OpenFoundForReading(found);
  NoteHostFile(resources.host_files, file);
  int64_t size = FileSize(file);
  SetUserCount(state, size);
  if (state.UserCount < state.CurrentUser)
    UserNumberInvalid(state, resources.console, found, size, &file);
  CloseFile(file);
}

}  // namespace tessivar
