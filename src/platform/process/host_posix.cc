// The process on POSIX. Divisions: the environment (variables, working directory, terminal,
// locale, date); standard output and error; setting up the process at start.
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/os/syscalls.h"
#include "platform/process/host.h"
#include "platform/process/host_os.h"

namespace tessivar {

// ---- the environment ----

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string HostVariable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string HostWorkingDirectory() {
  std::vector<char> buffer(4096);
  while (true) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return "";  // errno stays the reason
    buffer.resize(buffer.size() * 2);
  }
}

std::string HostProgramPath() {
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return "";
  path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
#else
  // Linux names the program's file here; a system without /proc gives nothing.
  std::string path = "/proc/self/exe";
#endif
  std::string resolved;
  if (Sys().realpath(path.c_str(), resolved) != 0) return "";
  return resolved;
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool StderrIsStdoutTerminal() {
  struct stat out;
  struct stat err;
  return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
         fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
         out.st_rdev == err.st_rdev;
}

bool LocaleIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

RunDate LocalDate() {
  return LocalDateAt(static_cast<int64_t>(std::time(nullptr)) * 1'000'000'000);
}

RunDate LocalDateAt(int64_t ns) {
  std::time_t now = static_cast<std::time_t>(ns / 1'000'000'000);
  std::tm local{};
  localtime_r(&now, &local);
  RunDate date;
  date.Year = static_cast<uint16_t>(local.tm_year + 1900);
  date.Month = static_cast<uint16_t>(local.tm_mon + 1);
  date.Day = static_cast<uint16_t>(local.tm_mday);
  date.DayOfWeek = static_cast<uint16_t>(local.tm_wday);
  date.Hour = static_cast<uint16_t>(local.tm_hour);
  date.Minute = static_cast<uint16_t>(local.tm_min);
  date.Second = static_cast<uint16_t>(local.tm_sec);
  return date;
}

// ---- setting up the process ----

void PrepareProcess(StdoutState& stdout_state) {
  std::signal(SIGPIPE, SIG_IGN);
  // A descriptor 0-2 left closed by whoever started the program would be given to the next file
  // opened, and what is meant for standard output or error would then land in that file.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO && stdout_state.first_error == 0) stdout_state.first_error = EBADF;
    int null_fd = Sys().open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    if (null_fd == fd) {
      // The table's descriptors are never inherited; a standard one is, as any program expects.
      fcntl(fd, F_SETFD, 0);
    } else if (null_fd >= 0) {
      dup2(null_fd, fd);
      Sys().close(null_fd);
    }
  }
}

}  // namespace tessivar
