// Tessivar: finds duplicate accounts in a TAVU BBS user file. Run in the BBS directory, no
// arguments.
#include <memory>

#include "driver/run.h"
#include "platform/host.h"

int main() {
  tessivar::StdoutState stdout_state;
  tessivar::PrepareProcess(stdout_state);
  tessivar::HostEnvironment environment = tessivar::ReadHostEnvironment();
  auto state = std::make_unique<tessivar::RunState>();
  tessivar::SetUpConsole(state->console, environment, stdout_state);
  int exit_code = tessivar::RunTessivar(environment, *state);
  // A screen or log that never got the run's output is a failure, even when the run itself went
  // well: the sysop must not take silence for success.
  if (stdout_state.first_error != 0) {
    // The real cause of a failed run goes first, as glyphs: a path in it may hold any byte.
    if (!state->io_error_line.empty()) {
      tessivar::WriteToStderr(tessivar::GlyphText(state->console, state->io_error_line) + "\n");
    }
    tessivar::ReportStdoutFailure(stdout_state.first_error);
    return 1;
  }
  return exit_code;
}
