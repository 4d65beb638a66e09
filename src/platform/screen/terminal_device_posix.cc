// The terminal on standard output, on POSIX. Divisions: its size; its input modes.
//
// A process that is not in the terminal's foreground is stopped (SIGTTOU) when it changes the
// terminal's modes; the run changes them only in the foreground, and keeps SIGTTOU blocked while
// it does, so that a run moved to the background meanwhile (Ctrl-Z, then bg) is never stopped to
// put them back.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "platform/screen/terminal_device.h"

namespace tessivar {

namespace {

// ---- its size ----

bool Size(int& columns, int& rows) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

// ---- its input modes ----

// The modes as the run found them, for a signal handler too: kept here, as errno is.
termios kept_modes;
volatile std::sig_atomic_t modes_kept = 0;

/// SIGTTOU blocked while it lives, the signal mask as it was after.
struct NoStopForModes {
  NoStopForModes() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTTOU);
    sigprocmask(SIG_BLOCK, &stop, &before);
  }
  ~NoStopForModes() { sigprocmask(SIG_SETMASK, &before, nullptr); }
  NoStopForModes(const NoStopForModes&) = delete;
  NoStopForModes& operator=(const NoStopForModes&) = delete;
  sigset_t before;
};

bool InForeground() {
  pid_t foreground = tcgetpgrp(STDOUT_FILENO);
  return foreground != -1 && foreground == getpgrp();
}

bool QuietInput() {
  if (modes_kept != 0) return true;
  termios modes;
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) return false;
  termios quiet = modes;
  // ISIG stays: Ctrl-C, Ctrl-Z and Ctrl-\ still reach the run as signals.
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
  kept_modes = modes;
  NoStopForModes no_stop;
  if (tcsetattr(STDOUT_FILENO, TCSANOW, &quiet) != 0) return false;
  modes_kept = 1;
  return true;
}

void RestoreInput() {
  if (modes_kept == 0) return;
  NoStopForModes no_stop;
  // TCSANOW: a terminal whose output is held (Ctrl-S) must not hold the run here as well.
  tcsetattr(STDOUT_FILENO, TCSANOW, &kept_modes);
  tcflush(STDOUT_FILENO, TCIFLUSH);
  modes_kept = 0;
}

constexpr TerminalDevice kStdoutTerminal = {Size, InForeground, QuietInput, RestoreInput};

}  // namespace

const TerminalDevice& StdoutTerminal() {
  return kStdoutTerminal;
}

}  // namespace tessivar
