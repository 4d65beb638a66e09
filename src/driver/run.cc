#include "driver/run.h"

#include <cstdint>
#include <memory>
#include <new>

#include "console/status_screen.h"
#include "console/writer.h"
#include "hostdata/readers.h"
#include "options/options.h"
#include "output/report.h"
#include "platform/dos_fs.h"
#include "platform/run_end.h"
#include "platform/syscalls.h"
#include "scan/scan.h"
#include "util/strings.h"

namespace tessivar {

namespace {

void StartUp(const HostEnvironment& environment, RunState& state) {
  // The colour table is constant data, filled before the first write. The host's files are
  // opened read-only by the file layer, so other programs can share them.
  if (environment.working_dir.empty()) {
    throw IoFailure{"cannot read the working directory: " +
                    ErrorText(environment.working_dir_error)};
  }
  std::string drives_error;
  if (!SetUpDosFs(state.fs, environment.drives_variable, environment.working_dir, drives_error)) {
    WritePlainLine(state.console, drives_error);
    FlushConsole(state.console);
    throw RunEnded{1};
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
    const UserRec& user = state.examined;
    ShowUserBlock(state.console, state.CurrentUser, FieldText(user.Handle, sizeof user.Handle),
                  FieldText(user.RealName, sizeof user.RealName),
                  FieldText(user.Phone1, sizeof user.Phone1),
                  FieldText(user.Phone2, sizeof user.Phone2), PasswordMask(user));
    if (state.examined.ActiveLevel != 0) {
      ShowStepLine(state.console, true);
      ScanForMatches(state);
      if (state.UserMatchCount > 0) WriteReportEntry(state);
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
    ShowClosingLine(state.console, ExpandDosPath(state.fs, ReportPath(state)));
  } catch (const RunEnded& ended) {
    exit_code = ended.exit_code;
  } catch (const IoFailure& failure) {
    ShowIoErrorLine(state.console, failure.message);
    state.io_error_line = "*** Error: " + failure.message;
    exit_code = 1;
  } catch (const std::bad_alloc&) {
    ShowIoErrorLine(state.console, "out of memory");
    state.io_error_line = "*** Error: out of memory";
    exit_code = 1;
  }
  // The run's files are closed by now; its lock goes last.
  state.run_lock = OpenFile();
  FinishConsole(state.console);
  return exit_code;
}

void SetUpConsole(Console& console, const HostEnvironment& environment, StdoutState& stdout_state) {
  bool terminal = environment.stdout_is_terminal && !environment.term_is_dumb;
  console.mode = terminal ? ConsoleMode::kTerminal : ConsoleMode::kText;
  console.text_on_terminal = environment.stdout_is_terminal && environment.term_is_dumb;
  console.utf8 = environment.utf8_locale;
  // The locale was set when the environment was read, so its character set is in force.
  if (!console.utf8) console.locale_glyphs = std::make_shared<const GlyphTable>(LocaleGlyphs());
  console.colour = !environment.no_color;
  // Once a write to standard output has failed nothing more is sent, so a terminal never gets
  // the rest of a cut sequence; the run goes on, its files are completed, and main tells of the
  // failure at the end.
  console.sink = [&stdout_state](std::string_view bytes) {
    if (stdout_state.first_error == 0) WriteToStdout(stdout_state, bytes);
  };
}

}  // namespace tessivar
