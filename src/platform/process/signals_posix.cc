// Signals on POSIX. Divisions: what the handlers note; installing them; acting on what they
// noted; ending as a signal does. SIGWINCH, a resized terminal, is noted as the others are and
// acted on at the same places, and at the end of the run.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

#include "base/run_end.h"
#include "platform/os/syscalls.h"
#include "platform/process/signals.h"
#include "platform/screen/terminal_device.h"

namespace tessivar {

namespace {

// ---- what the handlers note ----

// A signal belongs to the whole process, so what the handlers noted is kept here, as errno is;
// a handler may do nothing but this (it may not even allocate), being async-signal-safe.
volatile std::sig_atomic_t noted_end = 0;
/// When the first ending signal came, on the clock of Sys().realtime_ns; only handlers use it.
std::atomic<int64_t> noted_end_at{0};
static_assert(std::atomic<int64_t>::is_always_lock_free,
              "a handler may use only lock-free atomics");
volatile std::sig_atomic_t noted_stop = 0;
volatile std::sig_atomic_t noted_continue = 0;
volatile std::sig_atomic_t noted_resize = 0;
/// Whether the screen is on a terminal, as the latest PollSignals saw it: what a forced end
/// gives back.
volatile std::sig_atomic_t screen_on_terminal = 0;

/// What a forced end sends a terminal that shows the screen: the terminal's own colours, the
/// cursor shown, on the line below the screen.
constexpr char kForcedRestore[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

extern "C" void NoteEnd(int signal) {
  // The table's clock is clock_gettime, which a handler may call.
  int64_t now = Sys().realtime_ns();
  if (noted_end == 0) {
    noted_end_at = now;
    noted_end = signal;
    return;
  }
  // A second ending signal soon after the first is the same request told twice: timeout(1) and a
  // shell's kill of a job send one to the program and one to its process group.
  int64_t since = now - noted_end_at;
  if (since >= 0 && since < kStuckAfterNs) return;
  // Later, and the run has not acted on the first: it is held in a call that does not come back
  // (an open of a named pipe as the user file, a hung network file system). It ends at once, as
  // the signal ends a process, after giving the terminal back with the one call a handler may
  // make for it.
  // Only when the terminal takes the bytes at once: the call that holds the run may be a write to
  // that very terminal.
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  if (screen_on_terminal != 0 && poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) {
    ssize_t ignored = write(STDOUT_FILENO, kForcedRestore, sizeof kForcedRestore - 1);
    (void)ignored;
  }
  // Echo and line mode back, which never waits for the terminal to take the bytes.
  StdoutTerminal().restore_input();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Blocked while its handler runs: the default action comes as the handler returns.
  raise(signal);
}

extern "C" void NoteStop(int) {
  noted_stop = 1;
}

extern "C" void NoteContinue(int) {
  noted_continue = 1;
}

extern "C" void NoteResize(int) {
  noted_resize = 1;
}

// ---- installing them ----

struct Handled {
  int signal;
  void (*handler)(int);
};
constexpr std::array<Handled, 7> kHandled = {{
    {SIGINT, NoteEnd},
    {SIGTERM, NoteEnd},
    {SIGHUP, NoteEnd},
    {SIGQUIT, NoteEnd},
    {SIGTSTP, NoteStop},
    {SIGCONT, NoteContinue},
    {SIGWINCH, NoteResize},
}};

/// What each signal did before CatchSignals, for ReleaseSignals.
std::array<struct sigaction, kHandled.size()> saved_actions;
bool caught = false;

void Unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Calls that a signal interrupts go on: the run acts on it at its next step.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchSignals() {
  // The table is made before any handler can ask it for the time.
  Sys();
  for (size_t i = 0; i < kHandled.size(); ++i) {
    sigaction(kHandled[i].signal, nullptr, &saved_actions[i]);
    if (saved_actions[i].sa_handler == SIG_IGN) continue;
    Install(kHandled[i].signal, kHandled[i].handler);
    // A handled signal that the starter left blocked would never reach its handler.
    Unblock(kHandled[i].signal);
  }
  caught = true;
}

void ReleaseSignals() {
  if (!caught) return;
  for (size_t i = 0; i < kHandled.size(); ++i) {
    sigaction(kHandled[i].signal, &saved_actions[i], nullptr);
  }
  caught = false;
  noted_end = 0;
  noted_end_at = 0;
  noted_stop = 0;
  noted_continue = 0;
  noted_resize = 0;
  screen_on_terminal = 0;
}

// ---- acting on what they noted ----

void PollResize(Console& console) {
  if (noted_resize == 0) return;
  noted_resize = 0;
  TerminalResized(console);
}

bool SignalWaiting() {
  return noted_end != 0 || noted_stop != 0;
}

void PollSignals(Console& console) {
  screen_on_terminal = DrawsOnTerminal(console) ? 1 : 0;
  PollResize(console);
  if (noted_stop != 0) {
    noted_stop = 0;
    RestoreTerminal(console);
    // Stopped as the default action stops; the handler comes back once the process goes on.
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    Install(SIGTSTP, NoteStop);
    noted_continue = 1;
  }
  if (noted_continue != 0) {
    noted_continue = 0;
    RepaintTerminal(console);
  }
  if (noted_end != 0) throw RunInterrupted{noted_end};
}

// ---- ending as a signal does ----

void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  Unblock(signal);
  raise(signal);
  // Not reached for the signals handled here; should it be, the shell's code for it.
  _exit(128 + signal);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace tessivar
