#include "hostdata/readers.h"

#include <algorithm>
#include <limits>

#include "console/writer.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "state/run_state.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

void ReadSysPaths(RunState& state) {
  std::string found = FindFile(state.fs, "SYSPATHS.CFG", PathSearchList(state.PathVariable));
  if (found.empty()) {
    WritePlainLine(state.console, "SYSPATHS.CFG not found!");
    WritePlainLine(state.console, "This program must be run from your \\TAVU directory, or your ");
    WritePlainLine(state.console, "\\TAVU directory must be in your Path.");
    FlushConsole(state.console);
    throw RunEnded{kExitNotAsSetUp};
  }
  // Opened under the name it was found by. Its full DOS name, all in capitals, would name the
  // same file on DOS, but on the host it can resolve to a namesake that differs only in case;
  // the file layer keeps the full name for its messages.
  OpenFile file = OpenForReading(state.fs, found);
  NoteHostFile(state.host_files, file);
  ReadExactly(file, 0, &state.paths, sizeof state.paths, "file is shorter than 360 bytes");
  CloseFile(file);
}

std::string DataDirectory(const RunState& state) {
  return FieldText(state.paths.DataDir, sizeof state.paths.DataDir);
}

std::string FindUserFile(const RunState& state) {
  // The current directory first, then the data directory alone: PATH is not searched.
  return FindFile(state.fs, "USERFILE.DAT", DataDirectory(state));
}

void ReadUser(RunState& state, int32_t n, UserRec& rec) {
  std::string path = FindUserFile(state);
  if (path.empty()) FatalError(state.console, "USERFILE.DAT missing!");
  OpenFile file = OpenForReading(state.fs, path);
  NoteHostFile(state.host_files, file);

  int64_t records = FileSize(file) / static_cast<int64_t>(kUserRecSize);
  state.UserCount =
      static_cast<int32_t>(std::min<int64_t>(records, std::numeric_limits<int32_t>::max()));

  // The test uses CurrentUser whoever the caller is; a report re-read of a record beyond the end
  // passes it and fails as a read below.
  if (state.UserCount < state.CurrentUser) {
    ShowErrorLine(state.console, "User Number Invalid");
    CloseFile(file);
    throw RunEnded{kExitNotAsSetUp};
  }
  std::string beyond = "user " + LongToStr(n) + " lies beyond the end of the file";
  if (n < 1) {
    throw IoFailure{"cannot read " + file.dos_path + ": " + beyond,
                    "cannot read " + file.dos_path + " (" + file.host_path + "): " + beyond};
  }
  ReadExactly(file, (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(kUserRecSize), &rec,
              sizeof rec, beyond);
  CloseFile(file);
}

}  // namespace tessivar
