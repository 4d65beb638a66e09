/*
 * Builds a small BBS on disk and runs the program against it inside the test process. Prepare
 * replaces `state` and `resources`, which RunPrepared then hands to the whole program and
 * ExamineWithChange takes through single steps instead. Whatever a test sets in `state` therefore
 * has to come after the last Prepare, and Run, which prepares again, discards it.
 */
#include "support/bbs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/run_end.h"
#include "driver/run.h"
#include "hostdata/readers.h"
#include "output/report.h"
#include "scan/scan.h"
#include "user_file_cache/read_user.h"

namespace tessivar::testing {

Bbs::Bbs() {
  std::filesystem::create_directories(data);
  environment = TestEnvironment(bbs);
  // Set before Prepare, which hands `environment` to PrepareState.
  environment.drives_variable = "C=" + dir.path;
  Prepare();
}

void Bbs::Prepare(ConsoleMode mode, std::function<void(const Console&)> watch) {
  state = RunState();
  resources = RunResources();
  stream.clear();
  PrepareState(state, resources, environment, mode, &stream);
  if (watch) {
    // This sink takes the place of the one set up with `&stream`, so it must append the bytes
    // itself or `stream` would stay empty.
    resources.console.output.sink = [this, watch = std::move(watch)](std::string_view bytes) {
      stream.append(bytes);
      watch(resources.console);
    };
  }
  SetDataDir(kDataDirField);
}

int Bbs::Run(ConsoleMode mode, std::function<void(const Console&)> watch) {
  Prepare(mode, std::move(watch));
  return RunPrepared();
}

int Bbs::RunPrepared() {
  return RunTessivar(environment, state, resources);
}

std::map<std::string, std::string> Bbs::Env(std::map<std::string, std::string> more) const {
  // Assigned last, so it wins over a TESSIVAR_DRIVES entry in the caller's `more`.
  more["TESSIVAR_DRIVES"] = "C=" + dir.path;
  return more;
}

void Bbs::WriteFiles(const std::vector<UserRec>& users, std::string_view options,
                     std::string_view data_dir_field) const {
  WriteFile(bbs + "/SYSPATHS.CFG", SysPathsBytes(data_dir_field));
  WriteFile(bbs + "/TESSIVAR.CFG", options);
  WriteUsers(users);
}

void Bbs::WriteUsers(const std::vector<UserRec>& users) const {
  WriteUserBytes(UserFileBytes(users));
}

void Bbs::WriteUserBytes(std::string_view bytes) const {
  WriteFile(UserFile(), bytes);
}

void Bbs::SetDataDir(std::string_view data_dir_field) {
  // The field has a fixed width and gets no terminating NUL: the 12 characters of kDataDirField
  // are followed by blanks, and a name too long for the field is cut.
  std::memset(state.paths.DataDir, ' ', sizeof state.paths.DataDir);
  std::memcpy(state.paths.DataDir, data_dir_field.data(),
              std::min(data_dir_field.size(), sizeof state.paths.DataDir));
}

void Bbs::ExamineUser(int32_t n) {
  state.CurrentUser = n;
  ReadUser(state, resources, n, state.examined);
  if (state.examined.ActiveLevel == 0) return;
  ScanForMatches(state, resources);
  if (state.UserMatchCount > 0) {
    WriteReportEntry(state, resources);
    // In the file before the next user, as the run's own loop leaves it at the latest.
    WriteEntryTail(resources);
  }
  // Emptied so that the next user's matches don't add to this one's.
  state.MatchList.clear();
}

std::string Bbs::ExamineWithChange(int32_t last, const std::function<void()>& between) {
  std::string ended = "completed";
  try {
    WriteReportHeader(state, resources);
    ExamineUser(1);
    between();
    // With `last` 1 the loop does nothing, though `between` has still run.
    for (int32_t n = 2; n <= last; ++n) ExamineUser(n);
  } catch (const IoFailure& failure) {
    ended = "I/O error: " + failure.message;
  } catch (const RunEnded& run_ended) {
    ended = "ended " + std::to_string(run_ended.exit_code);
  }
  // Reached after a caught failure too, so the report is closed before a test reads it.
  CloseReport(resources);
  return ended;
}

std::string Bbs::UserFile() const {
  return data + "/USERFILE.DAT";
}

std::string Bbs::Report() const {
  return ReadFile(data + "/TESSIVAR.TXT");
}

std::string Bbs::RestrictList() const {
  return ReadFile(data + "/RESTRICT.CBV");
}

}  // namespace tessivar::testing
