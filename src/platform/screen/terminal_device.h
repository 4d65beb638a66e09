// The terminal that shows the screen, as the operating system has it: its size, and the input
// modes that would echo typed keys into the screen. The console reaches it only through this
// table, so that a test can give it a terminal of its own; the real one is the terminal on
// standard output (terminal_device_posix.cc, terminal_device_win32.cc).
#pragma once

namespace tessivar {

struct TerminalDevice {
  /// Sets `columns` and `rows` to the terminal's size in character cells; false, leaving them,
  /// when it does not tell (a pseudo-terminal that was never given a size).
  bool (*size)(int& columns, int& rows);
  /// True when the run is in the terminal's foreground: it is the run's controlling terminal and
  /// the run's process group is the one that reads the keyboard. A run started with `&` is not.
  bool (*in_foreground)();
  /// Keeps the terminal's input modes and switches off echo and line mode, so that keys typed
  /// during the run (and Ctrl-C's ^C) do not land in the screen; signal keys still work. True
  /// when they are off now. Never stops the process for it (SIGTTOU).
  bool (*quiet_input)();
  /// Puts back the input modes that quiet_input kept and discards what was typed meanwhile, so
  /// that no key typed into the screen reaches the shell; nothing when none are kept. Never stops
  /// the process for it, and may be called in a signal handler.
  void (*restore_input)();
};

/// The terminal on standard output.
const TerminalDevice& StdoutTerminal();

}  // namespace tessivar
