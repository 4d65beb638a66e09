// Tessivar: finds duplicate accounts in a TAVU BBS user file. Run in the BBS directory, no
// arguments.
#include <memory>

#include "driver/run.h"
#include "platform/host.h"

int main() {
  tessivar::PrepareProcess();
  tessivar::HostEnvironment environment = tessivar::ReadHostEnvironment();
  auto state = std::make_unique<tessivar::RunState>();
  tessivar::SetUpConsole(state->console, environment);
  return tessivar::RunTessivar(environment, *state);
}
