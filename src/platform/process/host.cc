// The process, whatever the operating system: which variables and facts make the host
// environment, and how the writes to standard output are kept track of. The system's own calls
// are in the operating system's file (host_posix.cc), behind host_os.h.
#include "platform/process/host.h"

#include <cerrno>

#include "platform/files/syscalls.h"
#include "platform/process/host_os.h"

namespace tessivar {

HostEnvironment ReadHostEnvironment() {
  HostEnvironment environment;
  environment.working_dir = HostWorkingDirectory();
  if (environment.working_dir.empty()) environment.working_dir_error = errno != 0 ? errno : ENOENT;
  environment.path_variable = HostVariable("PATH");
  environment.drives_variable = HostVariable("TESSIVAR_DRIVES");
  environment.no_color = !HostVariable("NO_COLOR").empty();
  environment.reread = HostVariable("TESSIVAR_REREAD") == "1";
  environment.stdout_is_terminal = StdoutIsTerminal();
  environment.term_is_dumb = HostVariable("TERM") == "dumb";
  if (environment.stdout_is_terminal) {
    StdoutTerminalSize(environment.terminal_columns, environment.terminal_rows);
  }
  environment.utf8_locale = LocaleIsUtf8();
  environment.date = LocalDate();
  return environment;
}

namespace {

/// Writes all of `bytes` to the stream: 0, or the errno of the write that failed (EIO for one
/// that took nothing).
int WriteAll(StandardStream stream, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = WriteToStream(stream, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    done += static_cast<size_t>(written);
  }
  return 0;
}

}  // namespace

bool WriteToStdout(StdoutState& stdout_state, std::string_view bytes) {
  int error = WriteAll(StandardStream::kOutput, bytes);
  if (error != 0 && stdout_state.first_error == 0) stdout_state.first_error = error;
  return error == 0;
}

void ReportStdoutFailure(int error) {
  WriteToStderr("tessivar: cannot write to standard output: " + ErrorText(error) + "\n");
}

void WriteToStderr(std::string_view bytes) {
  // Nothing is left to tell of a standard error that fails too.
  WriteAll(StandardStream::kError, bytes);
}

}  // namespace tessivar
