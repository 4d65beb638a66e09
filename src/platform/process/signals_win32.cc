// Signals on Windows, where a console has control events in their place: Ctrl-C and Ctrl-Break
// end a run as SIGINT does elsewhere. The handler runs on a thread of its own and only notes the
// event; the run acts on it between two of its steps. Closing the console, logging off and
// shutting down keep the system's own handling (the process is ended). There is no stop and
// continue, and no signal for a resized console: its window's size is looked at between steps.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "base/run_end.h"
#include "platform/os/syscalls.h"
#include "platform/process/signals.h"
#include "platform/screen/terminal_device.h"

namespace tessivar {

namespace {

/// The signal number that the event stands for: SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break.
std::atomic<int> noted_end{0};
/// When it came, on the clock of Sys().realtime_ns; 0 while it is being noted.
std::atomic<int64_t> noted_end_at{0};

/// When PollResize last looked at the console window's size, on the clock of Sys().realtime_ns.
int64_t size_looked_at = 0;

/// What a process that Ctrl-C ended reports, as the console shows it.
constexpr UINT kEndedByCtrlC = 0xC000013A;

BOOL WINAPI NoteEvent(DWORD event) {
  int signal;
  if (event == CTRL_C_EVENT) {
    signal = SIGINT;
  } else if (event == CTRL_BREAK_EVENT) {
    signal = SIGBREAK;
  } else {
    return FALSE;
  }
  int64_t now = Sys().realtime_ns();
  int none = 0;
  if (noted_end.compare_exchange_strong(none, signal)) {
    noted_end_at = now;
    return TRUE;
  }
  // A second one soon after the first is the same request told twice.
  int64_t first = noted_end_at;
  int64_t since = now - first;
  if (first == 0 || (since >= 0 && since < kStuckAfterNs)) return TRUE;
  // Later, and the run has not acted on the first: it is held in a call that does not come back.
  // It ends at once, the console's input modes put back.
  StdoutTerminal().restore_input();
  ExitProcess(kEndedByCtrlC);
  return TRUE;
}

}  // namespace

void CatchSignals() {
  // The table is made before any handler can ask it for the time.
  Sys();
  SetConsoleCtrlHandler(NoteEvent, TRUE);
}

void ReleaseSignals() {
  SetConsoleCtrlHandler(NoteEvent, FALSE);
  noted_end = 0;
  noted_end_at = 0;
}

void PollResize(Console& console) {
  // A console tells of a resize only to a program that reads its input events: the size of its
  // window is looked at instead, at most ten times a second.
  constexpr int64_t kLookEveryNs = 100'000'000;
  int64_t now = Sys().realtime_ns();
  if (now - size_looked_at >= 0 && now - size_looked_at < kLookEveryNs) return;
  size_looked_at = now;
  const TerminalDevice* device = console.output.device;
  int columns = 0;
  int rows = 0;
  if (!DrawsOnTerminal(console) || device == nullptr || !device->size(columns, rows)) return;
  if (columns == console.output.terminal_width && rows == console.output.terminal_height) return;
  TerminalResized(console);
}

bool SignalWaiting() {
  return noted_end.load() != 0;
}

void PollSignals(Console& console) {
  PollResize(console);
  if (int signal = noted_end.load(); signal != 0) throw RunInterrupted{signal};
}

void EndBySignal(int) {
  ExitProcess(kEndedByCtrlC);
}

std::string SignalName(int signal) {
  if (signal == SIGINT) return "Ctrl-C";
  if (signal == SIGBREAK) return "Ctrl-Break";
  return "signal " + std::to_string(signal);
}

}  // namespace tessivar
