// The process on POSIX: environment, working directory, local date, terminal and stdout.
#include "platform/host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace tessivar {

namespace {

/// Standard output belongs to the whole process, so what became of it is kept here, as errno is.
int first_stdout_error = 0;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

/// The absolute working directory; "" when the system cannot give it (it was removed, or a
/// directory above it is unreadable).
std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  while (true) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
}

bool LocaleIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

RunDate Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  RunDate date;
  date.Year = static_cast<uint16_t>(local.tm_year + 1900);
  date.Month = static_cast<uint16_t>(local.tm_mon + 1);
  date.Day = static_cast<uint16_t>(local.tm_mday);
  date.DayOfWeek = static_cast<uint16_t>(local.tm_wday);
  return date;
}

}  // namespace

HostEnvironment ReadHostEnvironment() {
  HostEnvironment environment;
  environment.working_dir = WorkingDirectory();
  environment.path_variable = Variable("PATH");
  environment.drives_variable = Variable("TESSIVAR_DRIVES");
  environment.no_color = !Variable("NO_COLOR").empty();
  environment.stdout_is_terminal = isatty(STDOUT_FILENO) == 1;
  environment.term_is_dumb = Variable("TERM") == "dumb";
  environment.utf8_locale = LocaleIsUtf8();
  environment.date = Today();
  return environment;
}

void PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  // A descriptor 0-2 left closed by whoever started the program would be given to the next file
  // opened, and what is meant for standard output or error would then land in that file.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO && first_stdout_error == 0) first_stdout_error = EBADF;
    int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

bool WriteToStdout(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int error = written < 0 ? errno : EIO;
      if (first_stdout_error == 0) first_stdout_error = error;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

int StdoutWriteError() {
  return first_stdout_error;
}

void WriteToStderr(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

void ReportStdoutFailure(int error) {
  std::string line = "tessivar: cannot write to standard output: ";
  line += std::strerror(error);
  line += '\n';
  // Nothing is left to tell of a standard error that fails too.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace tessivar
