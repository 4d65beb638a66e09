#include "driver/program.h"

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "driver/check.h"
#include "driver/command_line.h"
#include "driver/known_command.h"
#include "driver/run.h"
#include "platform/process/host.h"
#include "platform/process/signals.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {

namespace {

/// Prints `text` for --help or --version; a standard output that cannot take it is a failure.
int Print(StdoutState& stdout_state, const std::string& text) {
  WriteToStdout(stdout_state, text);
  if (stdout_state.first_error != 0) {
    ReportStdoutFailure(stdout_state.first_error);
    return kExitIoFailure;
  }
  return kExitCompleted;
}

/// tessivar --check: the options file told on standard output, the line of an ending that is not
/// a run going on on standard error.
int Check(StdoutState& stdout_state) {
  HostEnvironment environment = ReadHostEnvironment();
  auto run = std::make_unique<RunRec>();
  SetUpCharacters(run->resources.console.output, environment);
  int exit_code = CheckOptionsFile(
      environment, run->state, run->resources,
      [&stdout_state](std::string_view text) { WriteToStdout(stdout_state, text); });
  for (const std::string& line : run->state.error_lines) TellOnStandardError(line);
  if (stdout_state.first_error != 0) {
    // A reader that stopped reading (tessivar --check | head -2) has had what it wanted: the exit
    // code says the output did not all go out, and no line on standard error says it again.
    if (stdout_state.first_error != EPIPE) ReportStdoutFailure(stdout_state.first_error);
    return kExitIoFailure;
  }
  return exit_code;
}

/// tessivar --known N M ...: the line added told on standard output, the line of an ending on
/// standard error.
int Known(StdoutState& stdout_state, const std::vector<int32_t>& records) {
  HostEnvironment environment = ReadHostEnvironment();
  auto run = std::make_unique<RunRec>();
  SetUpCharacters(run->resources.console.output, environment);
  int exit_code =
      AddKnownLine(environment, run->state, run->resources, records,
                   [&stdout_state](std::string_view text) { WriteToStdout(stdout_state, text); });
  for (const std::string& line : run->state.error_lines) TellOnStandardError(line);
  if (stdout_state.first_error != 0) {
    ReportStdoutFailure(stdout_state.first_error);
    return kExitIoFailure;
  }
  return exit_code;
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  StdoutState stdout_state;
  PrepareProcess(stdout_state);
  // The arguments are read before anything else: none of these reads or writes a file.
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  CommandLine command_line =
      ReadCommandLine(std::vector<std::string_view>(arguments.begin(), arguments.end()));
  switch (command_line.action) {
    case CommandLineAction::kHelp:
      return Print(stdout_state, UsageText());
    case CommandLineAction::kVersion:
      return Print(stdout_state, VersionText());
    case CommandLineAction::kCheck:
      return Check(stdout_state);
    case CommandLineAction::kKnown:
      return Known(stdout_state, command_line.known);
    case CommandLineAction::kRefuse:
      TellOnStandardError(command_line.refusal);
      return kExitBadCommandLine;
    case CommandLineAction::kRun:
      break;
  }

  CatchSignals();
  HostEnvironment environment = ReadHostEnvironment();
  auto run = std::make_unique<RunRec>();
  RunState& state = run->state;
  RunResources& resources = run->resources;
  state.dry_run = command_line.dry_run;
  SetUpConsole(resources.console, environment, stdout_state);
  int exit_code = RunTessivar(environment, state, resources);
  // The real cause of a failed run goes to standard error in full, after the screen is finished
  // and before a failure of standard output is told; on the screen's own terminal, below it.
  if (!state.error_lines.empty() && environment.stderr_is_stdout_terminal) {
    StartTextBelowScreen(resources.console);
  }
  for (const std::string& line : state.error_lines) TellOnStandardError(line);
  // A screen or log that never got the run's output is a failure, even when the run itself went
  // well: the sysop must not take silence for success.
  if (stdout_state.first_error != 0) {
    ReportStdoutFailure(stdout_state.first_error);
    if (state.interrupted_by == 0) return kExitIoFailure;
  }
  // An interrupted run has closed its files and given the terminal back: the process ends as the
  // signal would have ended it, so a shell or a script sees that it was interrupted.
  // The change queue's release would hold up the process's end: the kernel finishes it after.
  if (resources.user_file_cache) DropWatchAtExit(resources.user_file_cache->watch);
  if (int signal = state.interrupted_by; signal != 0) {
    run.reset();
    EndBySignal(signal);
  }
  return exit_code;
}

}  // namespace tessivar
