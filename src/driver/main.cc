// Tessivar: finds duplicate accounts in a TAVU BBS user file. Run in the BBS directory with no
// arguments; --help and --version print and end without touching a file, --check reads only the
// options file.
#include <memory>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "driver/check.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "platform/process/host.h"
#include "platform/process/signals.h"
#include "user_file_cache/user_file_cache.h"

namespace {

/// Prints `text` for --help or --version; a standard output that cannot take it is a failure.
int Print(tessivar::StdoutState& stdout_state, const std::string& text) {
  tessivar::WriteToStdout(stdout_state, text);
  if (stdout_state.first_error != 0) {
    tessivar::ReportStdoutFailure(stdout_state.first_error);
    return tessivar::kExitIoFailure;
  }
  return tessivar::kExitCompleted;
}

/// tessivar --check: the options file told on standard output, the line of an ending that is not
/// a run going on on standard error.
int Check(tessivar::StdoutState& stdout_state) {
  tessivar::HostEnvironment environment = tessivar::ReadHostEnvironment();
  auto state = std::make_unique<tessivar::RunState>();
  tessivar::SetUpCharacters(state->console.output, environment);
  int exit_code = tessivar::CheckOptionsFile(
      environment, *state,
      [&stdout_state](std::string_view text) { tessivar::WriteToStdout(stdout_state, text); });
  for (const std::string& line : state->ErrorLines) tessivar::TellOnStandardError(line);
  if (stdout_state.first_error != 0) {
    tessivar::ReportStdoutFailure(stdout_state.first_error);
    return tessivar::kExitIoFailure;
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  tessivar::StdoutState stdout_state;
  tessivar::PrepareProcess(stdout_state);
  // The arguments are read before anything else: none of these reads or writes a file.
  const std::vector<std::string> arguments = tessivar::ProgramArguments(argc, argv);
  tessivar::CommandLine command_line =
      tessivar::ReadCommandLine(std::vector<std::string_view>(arguments.begin(), arguments.end()));
  switch (command_line.action) {
    case tessivar::CommandLineAction::kHelp:
      return Print(stdout_state, tessivar::UsageText());
    case tessivar::CommandLineAction::kVersion:
      return Print(stdout_state, tessivar::VersionText());
    case tessivar::CommandLineAction::kCheck:
      return Check(stdout_state);
    case tessivar::CommandLineAction::kRefuse:
      tessivar::TellOnStandardError(command_line.refusal);
      return tessivar::kExitBadCommandLine;
    case tessivar::CommandLineAction::kRun:
      break;
  }

  tessivar::CatchSignals();
  tessivar::HostEnvironment environment = tessivar::ReadHostEnvironment();
  auto state = std::make_unique<tessivar::RunState>();
  state->DryRun = command_line.dry_run;
  tessivar::SetUpConsole(state->console, environment, stdout_state);
  int exit_code = tessivar::RunTessivar(environment, *state);
  // The real cause of a failed run goes to standard error in full, after the screen is finished
  // and before a failure of standard output is told; on the screen's own terminal, below it.
  if (!state->ErrorLines.empty() && environment.stderr_is_stdout_terminal) {
    tessivar::StartTextBelowScreen(state->console);
  }
  for (const std::string& line : state->ErrorLines) tessivar::TellOnStandardError(line);
  // A screen or log that never got the run's output is a failure, even when the run itself went
  // well: the sysop must not take silence for success.
  if (stdout_state.first_error != 0) {
    tessivar::ReportStdoutFailure(stdout_state.first_error);
    if (state->interrupted_by == 0) return tessivar::kExitIoFailure;
  }
  // An interrupted run has closed its files and given the terminal back: the process ends as the
  // signal would have ended it, so a shell or a script sees that it was interrupted.
  // The change queue's release would hold up the process's end: the kernel finishes it after.
  if (state->user_file_cache) tessivar::DropWatchAtExit(state->user_file_cache->watch);
  if (int signal = state->interrupted_by; signal != 0) {
    state.reset();
    tessivar::EndBySignal(signal);
  }
  return exit_code;
}
