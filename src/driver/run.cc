#include "driver/run.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "console/status_screen.h"
#include "console/writer.h"
#include "driver/command_line.h"
#include "hostdata/readers.h"
#include "options/known.h"
#include "options/options.h"
#include "output/guessable.h"
#include "output/log.h"
#include "output/report.h"
#include "output/restrict_numbers.h"
#include "platform/files/dos_fs.h"
#include "platform/os/syscalls.h"
#include "platform/process/signals.h"
#include "platform/text/cp437.h"
#include "scan/scan.h"
#include "user_file_cache/read_user.h"
#include "user_file_cache/user_file_cache.h"
#include "util/strings.h"

namespace tessivar {

namespace {

void StartUp(const HostEnvironment& environment, RunState& state, RunResources& resources) {
  SetUpHost(environment, state, resources);
  state.week.log.program = VersionText();
  state.week.log.program.pop_back();  // its line end
  // The colour table is constant data, filled before the first write. The host's files are
  // opened read-only by the file layer, so other programs can share them.
  SetStartingOptions(state);
  state.PhoneMatches = 0;

  state.date = environment.date;
  ReadSysPaths(state, resources);
  DrawFrame(resources.console);
  LoadOptions(state, resources);
  FoundFile known;
  if (state.read_known && FindKnownFile(state, resources, known))
    ReadKnownFile(state, resources, known);
  if (state.list_weak_passwords) LoadPasswordLists(state, resources, environment.program_path);
  state.CurrentUser = 1;
  // A signal that came while the run started ends it before the report is emptied.
  PollSignals(resources.console);
  // A run that cannot start ends as its first ReadUser would, before the report is made: the
  // earlier report stays as it was.
  CheckUserFile(state, resources, &UserFileCacheOf(resources).lookup);
  if (state.read_known) CheckKnownRecords(state, resources);
  if (!state.repeats && state.CheckPhones && state.RestrictThreshold >= 0) {
    ReadRestrictListAtStart(state, resources);
  }
  WriteReportHeader(state, resources);
  // Once the run's lock is held: a second run refused by it writes nothing.
  if (state.write_log) LogStart(state, resources);
}

/// LOG=YES: the end line of a run that did not complete (with its start line when that had not
/// gone out). A log that cannot be written then is told on standard error after the line of the
/// run's own ending, which stands.
void LogEnding(RunState& state, RunResources& resources, const std::string& how) {
  if (!state.write_log) return;
  // A log that refused the run's lines refuses its end line the same way: told once.
  auto tell = [&state](const std::string& line) {
    if (state.error_lines.empty() || state.error_lines.back() != line) {
      state.error_lines.push_back(line);
    }
  };
  try {
    LogEnd(state, resources, how);
  } catch (const IoFailure& failure) {
    tell(failure.detail.empty() ? failure.message : failure.detail);
  } catch (const RunEnded& ended) {
    tell(ended.detail);
  } catch (const std::bad_alloc&) {
    tell("out of memory");
  }
}

void EveryUser(RunState& state, RunResources& resources) {
  // The bound is the UserCount of the latest ReadUser, so records appended during the run are
  // examined too.
  do {
    // Between two users every entry is whole: the place where a signal ends or stops the run.
    WriteEntryTailWhenDue(resources);
    PollSignals(resources.console);
    ReadUser(state, resources, state.CurrentUser, state.examined);
    ++state.users_examined;
    const UserRec& user = state.examined;
    if (state.list_weak_passwords && user.ActiveLevel != 0) NoteGuessablePassword(state);
    ShowUserBlock(resources.console, state.CurrentUser, FieldView(user.Handle, sizeof user.Handle),
                  FieldView(user.RealName, sizeof user.RealName),
                  FieldView(user.Phone1, sizeof user.Phone1),
                  FieldView(user.Phone2, sizeof user.Phone2), PasswordMask(user));
    if (state.examined.ActiveLevel != 0) {
      ShowStepLine(resources.console, true);
      ScanForMatches(state, resources);
      if (state.read_known) LeaveOutKnownPairs(state);
      if (state.UserMatchCount > 0) {
        WriteReportEntry(state, resources);
        ++state.users_reported;
      }
      // Emptied, not freed: the next user's matches go in the same room.
      state.MatchList.clear();
    } else {
      ShowStepLine(resources.console, false);
    }
    if (state.CurrentUser == INT32_MAX) break;
    ++state.CurrentUser;
  } while (state.CurrentUser <= state.UserCount);
}

void MainLoop(RunState& state, RunResources& resources) {
  try {
    EveryUser(state, resources);
  } catch (...) {
    WriteEntryTailAfterAnError(resources);
    throw;
  }
  // What comes after the last entry may end by a signal: the entries are whole before it.
  WriteEntryTail(resources);
}

}  // namespace

void SetStartingOptions(RunState& state) {
  state.CheckHandles = true;
  state.CheckNames = true;
  state.CheckPhones = true;
  state.CheckPasswords = true;
  state.RestrictThreshold = 1;
  state.check_alike = false;
  state.blanks_match = true;
  state.list_groups = false;
  state.write_csv = false;
  state.read_known = false;
  state.repeats = true;
  state.own_phone = false;
  state.write_log = false;
  state.write_summary = false;
  state.check_inactive = false;
  state.list_weak_passwords = false;
}

void SetUpHost(const HostEnvironment& environment, RunState& state, RunResources& resources) {
  if (!environment.reread_unknown.empty()) {
    state.error_lines.push_back("TESSIVAR_REREAD=" + QuotedArgument(environment.reread_unknown) +
                                " is none of 1, yes, true, on, 0, no, false, off: taken as on "
                                "(every scan reads USERFILE.DAT)");
  }
  if (environment.working_dir.empty()) {
    throw IoFailure{
        "cannot read the working directory: " + ErrorText(environment.working_dir_error), ""};
  }
  std::string drives_error;
  if (!SetUpDosFs(resources.fs, environment.drives_variable, environment.working_dir,
                  drives_error)) {
    WritePlainHostLine(resources.console.screen, drives_error);
    FlushConsole(resources.console);
    throw RunEnded{kExitIoFailure, drives_error};
  }
  state.path_variable = DosPathList(resources.fs, environment.path_variable);
  // For a host whose writes leave the times as they were: nothing of the user file is kept.
  SetUpUserFileCache(resources, !environment.reread);
  resources.target_lookup.keep_listings = !environment.reread;
  resources.targets.lookup.keep_listings = true;
}

int EndOfSteps(Console& console, std::vector<std::string>& error_lines, int& interrupted_by,
               const std::function<void()>& steps) {
  try {
    steps();
    return kExitCompleted;
  } catch (const RunEnded& ended) {
    // Standard error says why as well, so a job whose screen went nowhere is not silent.
    error_lines.push_back(!ended.detail.empty()
                              ? ended.detail
                              : "the run ended with exit code " + std::to_string(ended.exit_code));
    return ended.exit_code;
  } catch (const IoFailure& failure) {
    ShowIoErrorLine(console, failure.message);
    // The screen's line may leave out the host path to fit; standard error has it all.
    error_lines.push_back(failure.detail.empty() ? failure.message : failure.detail);
    return kExitIoFailure;
  } catch (const std::bad_alloc&) {
    ShowIoErrorLine(console, "out of memory");
    error_lines.push_back("out of memory");
    return kExitIoFailure;
  } catch (const RunInterrupted& interrupted) {
    interrupted_by = interrupted.signal;
    // Standard error says so too: on a terminal the screen has no room for it.
    error_lines.push_back("interrupted by " + SignalName(interrupted.signal) +
                          ": the run did not finish");
    return 128 + interrupted.signal;
  }
}

int RunTessivar(const HostEnvironment& environment, RunState& state, RunResources& resources) {
  int exit_code = EndOfSteps(resources.console, state.error_lines, state.interrupted_by, [&] {
    StartUp(environment, state, resources);
    MainLoop(state, resources);
    if (state.list_weak_passwords || state.list_groups) {
      // The lists after the last entry stand only in the report of a run that went through: a
      // signal that came after the last entry still ends the run without them.
      PollSignals(resources.console);
      if (state.list_weak_passwords) WriteReportGuessable(state, resources);
      if (state.list_groups) WriteReportGroups(state, resources);
    }
    if (state.write_summary) {
      PollSignals(resources.console);
      WriteReportSummary(state, resources);
    }
    CloseReport(resources);
    if (state.write_log) LogEnd(state, resources, "completed");
    RunTotals totals{state.users_examined, state.users_reported, state.users_restricted,
                     state.dry_run};
    ShowClosingLine(resources.console, totals, ExpandDosPath(resources.fs, ReportPath(state)));
  });
  // LOG=YES: the end line of a run that did not complete, but for a second run that the run's
  // lock kept out, which writes nothing. The ending's line for standard error is the last.
  if (exit_code != kExitCompleted && state.write_log && !state.error_lines.empty() &&
      !IsRunLockRefusal(state.error_lines.back())) {
    LogEnding(state, resources,
              state.interrupted_by != 0 ? "interrupted by " + SignalName(state.interrupted_by)
                                        : "failed: " + state.error_lines.back());
  }
  // The report held open between entries goes at the end of the run however it ended, nothing
  // more written to it (a completed run has closed it and told a failed close); the run's lock
  // goes last.
  resources.report.file = OpenFile();
  resources.csv.file = OpenFile();
  resources.restrict_list.file = OpenFile();
  resources.run_lock = RunLock();
  // A resize since the last step: the final screen is drawn whole on the terminal as it is now.
  PollResize(resources.console);
  if (state.interrupted_by != 0) {
    FinishInterrupted(resources.console, "*** Interrupted by " + SignalName(state.interrupted_by) +
                                             ": the run did not finish");
    return 128 + state.interrupted_by;
  }
  FinishConsole(resources.console);
  return exit_code;
}

void SetUpCharacters(TerminalOutput& output, const HostEnvironment& environment) {
  output.utf8 = environment.utf8_locale;
  // The locale was set when the environment was read, so its character set is in force.
  if (!output.utf8) output.locale_glyphs = std::make_shared<const GlyphTable>(LocaleGlyphs());
  output.colour = !environment.no_color;
}

void SetUpConsole(Console& console, const HostEnvironment& environment, StdoutState& stdout_state) {
  // A terminal that cannot place the cursor gets the final screen as text.
  bool text_on_terminal = environment.stdout_is_terminal && environment.term_is_dumb;
  bool terminal = environment.stdout_is_terminal && !text_on_terminal;
  console.output.mode = terminal ? ConsoleMode::kTerminal : ConsoleMode::kText;
  if (terminal) {
    // Its size is followed (a window too small holds the drawing), and its echo is off while
    // the screen is shown.
    console.output.device = &StdoutTerminal();
    SetTerminalSize(console, environment.terminal_columns, environment.terminal_rows);
  }
  // At most 60 frames a second: a run whose passes take microseconds would otherwise spend more
  // time on the terminal than on its work. The final screen and error lines go out at once.
  if (terminal) console.output.frame_interval_ns = 1'000'000'000 / 60;
  console.output.text_on_terminal = text_on_terminal;
  SetUpCharacters(console.output, environment);
  // Once a write to standard output has failed nothing more is sent, so a terminal never gets
  // the rest of a cut sequence; the run goes on, its files are completed, and main tells of the
  // failure at the end.
  console.output.sink = [&stdout_state](std::string_view bytes) {
    if (stdout_state.first_error == 0) WriteToStdout(stdout_state, bytes);
  };
}

void TellOnStandardError(std::string_view line) {
  // The line may hold host names and bytes from the BBS's files: host characters as typed,
  // every other byte as its glyph, none as a control.
  WriteToStderr("tessivar: " + HostTextToUtf8(line) + "\n");
}

}  // namespace tessivar
