// The console on standard output, on Windows. Divisions: its size; its input modes.
//
// A Windows console has no job control: a program whose output is the console is in its
// foreground. Typed keys wait in the console's input buffer and are echoed only when a program
// reads them in line mode; the run switches echo and line mode off all the same and empties the
// buffer at its end, so that the shell that started it does not take them for a command.
#include <windows.h>

#include "platform/screen/terminal_device.h"

namespace tessivar {

namespace {

// ---- its size ----

bool Size(int& columns, int& rows) {
  // The console window, not its buffer, which may hold thousands of rows to scroll back through.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return columns > 0 && rows > 0;
}

// ---- its input modes ----

DWORD kept_mode = 0;
HANDLE kept_for = nullptr;

bool InForeground() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool QuietInput() {
  if (kept_for != nullptr) return true;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    return false;
  }
  // Echo works only with line input; Ctrl-C stays an event (ENABLE_PROCESSED_INPUT).
  if (!SetConsoleMode(input, mode & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT))) return false;
  kept_mode = mode;
  kept_for = input;
  return true;
}

void RestoreInput() {
  if (kept_for == nullptr) return;
  SetConsoleMode(kept_for, kept_mode);
  FlushConsoleInputBuffer(kept_for);
  kept_for = nullptr;
}

constexpr TerminalDevice kStdoutTerminal = {Size, InForeground, QuietInput, RestoreInput};

}  // namespace

const TerminalDevice& StdoutTerminal() {
  return kStdoutTerminal;
}

}  // namespace tessivar
