// The process on Windows. Divisions: the environment (variables, working directory, console,
// date); setting up the process at start. Standard output and error are written through the
// system-call table (syscalls_win32.cc).
//
// The console: GetConsoleMode tells one from a pipe or a file. Where virtual-terminal
// processing can be switched on, the renderer draws on it as on any terminal; on an old console
// where it cannot, the run gives the text output. Text reaches a console as UTF-16 through
// WriteConsoleW (the table's write), so every glyph shows whatever code page the console has, and
// the code page the user chose is left as it is.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/os/syscalls_win32.h"
#include "platform/process/host.h"
#include "platform/process/host_os.h"

// After windows.h, which it needs.
#include <shellapi.h>

namespace tessivar {

namespace {

/// The output console's mode before the run switched virtual-terminal processing on, put back
/// when the program ends: the console belongs to the shell that started the program.
DWORD console_mode_at_start = 0;
HANDLE console_switched = nullptr;

void RestoreConsoleMode() {
  if (console_switched != nullptr) SetConsoleMode(console_switched, console_mode_at_start);
}

}  // namespace

// ---- the environment ----

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string HostVariable(const char* name) {
  std::wstring wide_name = WideFromUtf8(name);
  std::wstring value(256, L'\0');
  while (true) {
    SetLastError(NO_ERROR);
    DWORD size =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (size == 0) return "";  // unset, or set to nothing
    if (size < value.size()) {
      value.resize(size);
      return Utf8FromWide(value);
    }
    value.resize(size);  // the size needed, its NUL included
  }
}

std::string HostWorkingDirectory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) {
    FailWithLastError();  // errno is the reason
    return "";
  }
  std::wstring directory(size, L'\0');
  size = GetCurrentDirectoryW(size, directory.data());
  if (size == 0 || size >= directory.size()) {
    if (size == 0) FailWithLastError();
    if (size != 0) errno = ENAMETOOLONG;
    return "";
  }
  directory.resize(size);
  return Utf8FromWide(directory);
}

std::string HostProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return "";
    if (size < path.size()) {
      path.resize(size);
      return Utf8FromWide(path);
    }
    path.resize(path.size() * 2);  // cut short: a longer name than the room
  }
}

bool StdoutIsTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // Line ends keep their carriage return (no DISABLE_NEWLINE_AUTO_RETURN): the plain lines before
  // the frame end with LF alone.
  if (!SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;  // a console older than Windows 10: the text output
  }
  if (console_switched == nullptr) {
    console_mode_at_start = mode;
    console_switched = out;
    std::atexit(RestoreConsoleMode);
  }
  return true;
}

bool StderrIsStdoutTerminal() {
  // A process has one console at most: both handles on a console are on that one.
  DWORD mode;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  return err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

bool LocaleIsUtf8() {
  // Glyphs reach a console as UTF-16 (the system-call table's write to standard output), and a
  // pipe or a file gets the UTF-8 text.
  return true;
}

RunDate LocalDate() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  RunDate date;
  date.Year = now.wYear;
  date.Month = now.wMonth;
  date.Day = now.wDay;
  date.DayOfWeek = now.wDayOfWeek;  // 0 = Sunday, as RunDate counts
  date.Hour = now.wHour;
  date.Minute = now.wMinute;
  date.Second = now.wSecond;
  return date;
}

RunDate LocalDateAt(int64_t ns) {
  constexpr int64_t kFrom1601To1970 = 116444736000000000;  // in 100 ns steps
  ULARGE_INTEGER steps;
  steps.QuadPart = static_cast<ULONGLONG>(ns / 100 + kFrom1601To1970);
  FILETIME utc{steps.LowPart, steps.HighPart};
  SYSTEMTIME universal;
  SYSTEMTIME now;
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &now)) {
    GetLocalTime(&now);
  }
  RunDate date;
  date.Year = now.wYear;
  date.Month = now.wMonth;
  date.Day = now.wDay;
  date.DayOfWeek = now.wDayOfWeek;
  date.Hour = now.wHour;
  date.Minute = now.wMinute;
  date.Second = now.wSecond;
  return date;
}

// ---- setting up the process ----

void PrepareProcess(StdoutState& stdout_state) {
  // A drive without a disk (A:) is a failed lookup, not a dialog that waits for someone.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The program writes to its standard handles itself; should anything go through the C runtime
  // all the same, it goes out as binary, without a CR before each LF.
  for (FILE* stream : {stdout, stderr}) {
    int fd = _fileno(stream);
    if (fd >= 0) _setmode(fd, _O_BINARY);
  }
  // A program started without standard output (no handle at all) cannot show its run.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && stdout_state.first_error == 0) {
    stdout_state.first_error = EBADF;
  }
}

}  // namespace tessivar
