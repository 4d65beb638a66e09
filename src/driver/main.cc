// Tessivar: finds duplicate accounts in a TAVU BBS user file. Run in the BBS directory with no
// arguments; --help and --version print and end without touching a file.
#include <memory>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/run.h"
#include "platform/host.h"
#include "platform/run_end.h"

namespace {

/// Prints `text` for --help or --version; a standard output that cannot take it is a failure.
int Print(const std::string& text) {
  tessivar::WriteToStdout(text);
  if (int error = tessivar::StdoutWriteError(); error != 0) {
    tessivar::ReportStdoutFailure(error);
    return tessivar::kExitIoFailure;
  }
  return tessivar::kExitCompleted;
}

}  // namespace

int main(int argc, char** argv) {
  tessivar::PrepareProcess();
  // The arguments are read before anything else: none of these reads or writes a file.
  tessivar::CommandLine command_line = tessivar::ReadCommandLine(
      std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (command_line.action) {
    case tessivar::CommandLineAction::kHelp:
      return Print(tessivar::UsageText());
    case tessivar::CommandLineAction::kVersion:
      return Print(tessivar::VersionText());
    case tessivar::CommandLineAction::kRefuse:
      tessivar::TellOnStandardError(tessivar::RefusalText(command_line));
      return tessivar::kExitBadCommandLine;
    case tessivar::CommandLineAction::kRun:
      break;
  }

  tessivar::HostEnvironment environment = tessivar::ReadHostEnvironment();
  auto state = std::make_unique<tessivar::RunState>();
  tessivar::SetUpConsole(state->console, environment);
  int exit_code = tessivar::RunTessivar(environment, *state);
  for (const std::string& line : state->ErrorLines) tessivar::TellOnStandardError(line);
  // A screen or log that never got the run's output is a failure, even when the run itself went
  // well: the sysop must not take silence for success.
  if (int error = tessivar::StdoutWriteError(); error != 0) {
    tessivar::ReportStdoutFailure(error);
    return tessivar::kExitIoFailure;
  }
  return exit_code;
}
