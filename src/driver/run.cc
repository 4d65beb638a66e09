#include "driver/run.h"

#include <cstdint>
#include <new>

#include "console/status_screen.h"
#include "console/writer.h"
#include "hostdata/readers.h"
#include "options/options.h"
#include "output/report.h"
#include "platform/cp437.h"
#include "platform/run_end.h"
#include "scan/scan.h"
#include "util/paths.h"

namespace tessivar {

namespace {

void StartUp(const HostEnvironment& environment, RunState& state) {
  // The colour table is constant data, filled before the first write. The host's files are
  // opened read-only by the file layer, so other programs can share them.
  std::string drives_error;
  if (!SetUpDosFs(state.fs, environment.drives_variable, environment.working_dir, drives_error)) {
    WritePlainHostLine(state.console, drives_error);
    FlushConsole(state.console);
    throw RunEnded{kExitIoFailure};
  }
  state.PathVariable = DosPathList(state.fs, environment.path_variable);

  state.CheckHandles = true;
  state.CheckNames = true;
  state.CheckPhones = true;
  state.CheckPasswords = true;
  state.RestrictThreshold = 1;
  state.PhoneMatches = 0;

  state.date = environment.date;
  ReadSysPaths(state);
  DrawFrame(state.console);
  LoadOptions(state);
  state.CurrentUser = 1;
  WriteReportHeader(state);
}

void MainLoop(RunState& state) {
  // The bound is the UserCount of the latest ReadUser, so records appended during the run are
  // examined too.
  do {
    ReadUser(state, state.CurrentUser, state.examined);
    ++state.UsersExamined;
    ShowUserBlock(state.console, state.CurrentUser, state.examined);
    if (state.examined.ActiveLevel != 0) {
      ShowStepLine(state.console, true);
      ScanForMatches(state);
      if (state.UserMatchCount > 0) {
        WriteReportEntry(state);
        ++state.UsersReported;
      }
      state.MatchList = MatchListRec();
    } else {
      ShowStepLine(state.console, false);
    }
    if (state.CurrentUser == INT32_MAX) break;
    ++state.CurrentUser;
  } while (state.CurrentUser <= state.UserCount);
}

}  // namespace

int RunTessivar(const HostEnvironment& environment, RunState& state) {
  int exit_code = 0;
  try {
    StartUp(environment, state);
    MainLoop(state);
    RunTotals totals{state.UsersExamined, state.UsersReported, state.UsersRestricted};
    ShowClosingLine(state.console, totals, ExpandPath(state.fs, ReportPath(state)));
  } catch (const RunEnded& ended) {
    exit_code = ended.exit_code;
  } catch (const IoFailure& failure) {
    ShowIoErrorLine(state.console, failure.message);
    // The screen's line may leave out the host path to fit; standard error has it all.
    state.ErrorLines.push_back(failure.detail.empty() ? failure.message : failure.detail);
    exit_code = kExitIoFailure;
  } catch (const std::bad_alloc&) {
    ShowIoErrorLine(state.console, "out of memory");
    exit_code = kExitIoFailure;
  }
  FinishConsole(state.console);
  return exit_code;
}

void SetUpConsole(Console& console, const HostEnvironment& environment) {
  bool terminal = environment.stdout_is_terminal && !environment.term_is_dumb;
  console.mode = terminal ? ConsoleMode::kTerminal : ConsoleMode::kText;
  console.utf8 = environment.utf8_locale;
  console.colour = !environment.no_color;
  // Once a write to standard output has failed nothing more is sent, so a terminal never gets
  // the rest of a cut sequence; the run goes on, its files are completed, and main tells of the
  // failure at the end.
  console.sink = [](std::string_view bytes) {
    if (StdoutWriteError() == 0) WriteToStdout(bytes);
  };
}

void TellOnStandardError(std::string_view line) {
  // The line may hold host names and bytes from the BBS's files: host characters as typed,
  // every other byte as its glyph, none as a control.
  WriteToStderr("tessivar: " + HostTextToUtf8(line) + "\n");
}

}  // namespace tessivar
