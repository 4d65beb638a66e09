// The process, whatever the operating system: which variables and facts make the host
// environment, and how the writes to standard output are kept track of. The system's own calls
// are in the operating system's file (host_posix.cc, host_win32.cc), behind host_os.h; standard
// output and error are written through the system-call table, so that a test can fail them.
#include "platform/process/host.h"

#include <cerrno>
#include <string_view>

#include "platform/os/run_acts.h"
#include "platform/os/syscalls.h"
#include "platform/process/host_os.h"
#include "platform/screen/terminal_device.h"

namespace tessivar {

bool ReadSwitchValue(std::string_view value, bool& on) {
  std::string folded;
  for (char c : value) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::string_view word : {"1", "yes", "true", "on"}) {
    if (folded == word) {
      on = true;
      return true;
    }
  }
  for (std::string_view word : {"", "0", "no", "false", "off"}) {
    if (folded == word) {
      on = false;
      return true;
    }
  }
  return false;
}

HostEnvironment ReadHostEnvironment() {
  HostEnvironment environment;
  environment.working_dir = HostWorkingDirectory();
  if (environment.working_dir.empty()) environment.working_dir_error = errno != 0 ? errno : ENOENT;
  environment.program_path = HostProgramPath();
  environment.path_variable = HostVariable("PATH");
  environment.drives_variable = HostVariable("TESSIVAR_DRIVES");
  environment.no_color = !HostVariable("NO_COLOR").empty();
  // A value that is no switch is taken as on, the side on which nothing stale is ever read.
  std::string reread = HostVariable("TESSIVAR_REREAD");
  if (!ReadSwitchValue(reread, environment.reread)) {
    environment.reread = true;
    environment.reread_unknown = reread;
  }
  environment.stdout_is_terminal = StdoutIsTerminal();
  environment.stderr_is_stdout_terminal =
      environment.stdout_is_terminal && StderrIsStdoutTerminal();
  environment.term_is_dumb = HostVariable("TERM") == "dumb";
  if (environment.stdout_is_terminal) {
    StdoutTerminal().size(environment.terminal_columns, environment.terminal_rows);
  }
  environment.utf8_locale = LocaleIsUtf8();
  environment.date = LocalDate();
  return environment;
}

RunDate LocalDateNow() {
  // The clock of the system-call table, which a test may set.
  return LocalDateAt(Sys().realtime_ns());
}

namespace {

// The descriptors of standard output and error, on every system the table serves.
constexpr int kStdoutDescriptor = 1;
constexpr int kStderrDescriptor = 2;

/// Writes all of `bytes` to descriptor `fd`: 0, or the errno of the write that failed (EIO for
/// one that took nothing).
int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    NoteRunAct();
    ssize_t written = Sys().write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    done += static_cast<size_t>(written);
  }
  return 0;
}

}  // namespace

bool WriteToStdout(StdoutState& stdout_state, std::string_view bytes) {
  int error = WriteAll(kStdoutDescriptor, bytes);
  if (error != 0 && stdout_state.first_error == 0) stdout_state.first_error = error;
  return error == 0;
}

void ReportStdoutFailure(int error) {
  WriteToStderr("tessivar: cannot write to standard output: " + ErrorText(error) + "\n");
}

void WriteToStderr(std::string_view bytes) {
  // Nothing is left to tell of a standard error that fails too.
  WriteAll(kStderrDescriptor, bytes);
}

}  // namespace tessivar
