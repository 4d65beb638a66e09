#include "hostdata/readers.h"

#include <algorithm>
#include <limits>

#include "base/run_end.h"
#include "console/writer.h"
#include "hostdata/user_file_copy.h"
#include "platform/files/files.h"
#include "state/run_state.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

void ReadSysPaths(RunState& state) {
  FoundFile found;
  if (!FindFile(state.fs, "SYSPATHS.CFG", PathSearchList(state.PathVariable), found)) {
    WritePlainLine(state.console.screen, "SYSPATHS.CFG not found!");
    WritePlainLine(state.console.screen,
                   "This program must be run from your \\TAVU directory, or your ");
    WritePlainLine(state.console.screen, "\\TAVU directory must be in your Path.");
    FlushConsole(state.console);
    throw RunEnded{
        kExitNotAsSetUp,
        "SYSPATHS.CFG not found! Looked in the current directory and along PATH: " +
            PlacesLookedIn(state.fs, "SYSPATHS.CFG", PathSearchList(state.PathVariable))};
  }
  // Opened under the name it was found by. Its full DOS name, all in capitals, would name the
  // same file on DOS, but on the host it can resolve to a namesake that differs only in case;
  // the file layer keeps the full name for its messages.
  OpenFile file = OpenForReading(state.fs, found.dos_path);
  NoteHostFile(state.host_files, file);
  ReadExactly(file, 0, &state.paths, sizeof state.paths, "file is shorter than 360 bytes");
  CloseFile(file);
}

namespace {

/// Why record `n` cannot be read. Made only where it is needed: the copy answers millions of
/// re-reads of records that are there.
std::string BeyondTheEnd(int32_t n) {
  return "user " + LongToStr(n) + " lies beyond the end of the file";
}

void SetUserCount(RunState& state, int64_t file_size) {
  int64_t records = file_size / static_cast<int64_t>(kUserRecSize);
  state.UserCount =
      static_cast<int32_t>(std::min<int64_t>(records, std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::string DataDirectory(const RunState& state) {
  return FieldText(state.paths.DataDir, sizeof state.paths.DataDir);
}

bool FindUserFile(const RunState& state, FoundFile& found, LookupMemo* memo, int* opened) {
  // The current directory first, then the data directory alone: PATH is not searched.
  return FindFile(state.fs, "USERFILE.DAT", DataDirectory(state), found, memo, opened);
}

bool FindAndOpenUserFile(RunState& state, FoundFile& found, const std::vector<UserRec>*& copy,
                         OpenFile& file, FileStatus& status) {
  copy = nullptr;
  int opened = -1;
  if (state.user_file.keep) {
    if (!FindKeptUserFile(state, found, copy)) return false;
    if (copy != nullptr) return true;
  } else if (!FindUserFile(state, found, &state.user_file.lookup, &opened)) {
    return false;
  }
  file = OpenFoundForReading(found, opened, &status);
  return true;
}

namespace {

/// Where the user file was looked for and why each place failed, one line for standard error:
/// "USERFILE.DAT missing: looked in the current directory C:\BBS (/srv/bbs/BBS): no such file;
/// in the data directory Q:\DATA: drive Q: is not mapped: set TESSIVAR_DRIVES (...)".
std::string WhereTheUserFileIsNot(const RunState& state) {
  std::string line = "USERFILE.DAT missing: looked in ";
  std::vector<std::string> places = FindFilePlaces("USERFILE.DAT", DataDirectory(state));
  for (size_t i = 0; i < places.size(); ++i) {
    std::string full = ExpandDosPath(state.fs, places[i]);
    std::string dir = full.substr(0, full.rfind('\\'));
    if (dir.size() == 2) dir += '\\';  // "C:" is the root, "C:\"
    HostPath host = ResolveDosPath(state.fs, dir);
    std::string why = WhyNoOrdinaryFile(state.fs, places[i]);
    line += i == 0 ? "the current directory " : "; in the data directory ";
    line += dir + (host.ok ? " (" + host.path + ")" : "") + ": ";
    line += why.empty() ? "it is there now, but was not when it was looked for" : why;
  }
  return line;
}

}  // namespace

void UserFileMissing(RunState& state) {
  FatalError(state.console, "USERFILE.DAT missing!", WhereTheUserFileIsNot(state));
}

void UserNumberInvalid(RunState& state, const FoundFile& found, int64_t file_size, OpenFile* open) {
  ShowErrorLine(state.console, "User Number Invalid");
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

void CheckUserFile(RunState& state) {
  FoundFile found;
  if (!FindUserFile(state, found, &state.user_file.lookup)) UserFileMissing(state);
  OpenFile file = OpenFoundForReading(found);
  NoteHostFile(state.host_files, file);
  int64_t size = FileSize(file);
  SetUserCount(state, size);
  if (state.UserCount < state.CurrentUser) UserNumberInvalid(state, found, size, &file);
  CloseFile(file);
}

void ReadUser(RunState& state, int32_t n, UserRec& rec) {
  // The record's source: the kept copy while it stands for the file, else the file, opened. The
  // record count is the file's as it is now: that of the status the copy stands for, else that of
  // the file as opened.
  FoundFile found;
  const std::vector<UserRec>* copy = nullptr;
  OpenFile file;
  FileStatus opened;
  if (!FindAndOpenUserFile(state, found, copy, file, opened)) UserFileMissing(state);
  int64_t file_size = found.status.size;
  if (copy == nullptr) {
    NoteHostFile(state.host_files, file);
    file_size = opened.size;
  }

  SetUserCount(state, file_size);
  // The test uses CurrentUser whoever the caller is; a report re-read of a record beyond the end
  // passes it and fails as a read below.
  if (state.UserCount < state.CurrentUser) UserNumberInvalid(state, found, file_size, &file);
  if (n < 1 || (copy != nullptr && static_cast<size_t>(n) > copy->size())) {
    FailOnFile("read", found.full_path, found.host_path, BeyondTheEnd(n));
  }
  if (copy != nullptr) {
    rec = (*copy)[static_cast<size_t>(n) - 1];
    return;
  }
  ReadExactly(file, (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(kUserRecSize), &rec,
              sizeof rec, BeyondTheEnd(n));
  CloseFile(file);
}

}  // namespace tessivar
