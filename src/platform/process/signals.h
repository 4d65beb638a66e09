// The signals that end or stop a run: SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT end it;
// SIGTSTP (Ctrl-Z) stops it and SIGCONT (fg) continues it; SIGWINCH tells of a resized terminal.
// A handler only notes its signal; the run acts on it between two of its steps (PollSignals),
// where no line of the report or the restrict list is half written and no escape sequence half
// sent. An ending signal then unwinds
// the run (RunInterrupted), which restores the terminal, closes its files and ends the process
// as the signal would have (EndBySignal). A second ending signal that comes a grace period or more
// after the first, before the run has acted on it, ends the process at once: a run held in a call
// that never returns can still be stopped. One that comes sooner is the same request told twice
// (timeout(1) signals the program and its process group at once) and changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen/console.h"

namespace tessivar {

/// How long after the first ending signal a second one means "the run is stuck", on the clock of
/// Sys().realtime_ns. A clock set back in between counts as past it.
inline constexpr int64_t kStuckAfterNs = 2'000'000'000;

/// Installs the handlers, once at start. A signal that whoever started the program set to be
/// ignored (nohup, a background job of a shell without job control) stays ignored.
void CatchSignals();
/// Puts back what CatchSignals replaced, and forgets any signal noted (for tests).
void ReleaseSignals();

/// Acts on a resize of the terminal noted since the last call (SIGWINCH; on Windows, a change of
/// the console window's size, looked for at most ten times a second): the console takes the new
/// size and draws every cell again at its next frame. For the end of the run, where an ending
/// signal is not acted on any more; PollSignals does it too.
void PollResize(Console& console);
/// Acts on the signals noted since the last call, a resize first. After a stop: the terminal is
/// restored, the process stops, and once it continues the whole screen is painted again (so too
/// after a continue alone, as after a stop by SIGSTOP). After an ending signal: throws
/// RunInterrupted.
void PollSignals(Console& console);
/// True when a signal that ends or stops the run has been noted and not yet acted on: what the
/// run holds back (the report's last lines) is to be written before PollSignals acts on it.
bool SignalWaiting();

/// Ends the process as `signal` does by default, so that whoever started it sees it ended by
/// that signal. Call once the run's files are closed and the terminal is restored.
[[noreturn]] void EndBySignal(int signal);

/// The signal's name, e.g. "SIGINT".
std::string SignalName(int signal);

}  // namespace tessivar
