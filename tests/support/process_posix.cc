#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"
#include "support/process.h"

namespace tessivar::testing {

namespace {

/// An environment as execve takes it: NAME=value entries, then a null; `pointers` point into
/// `entries`, so it is never copied.
struct Environment {
  explicit Environment(const std::map<std::string, std::string>& env) {
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    for (std::string& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  std::vector<std::string> entries;
  std::vector<char*> pointers;
};

/// A new pseudo-terminal of 80x25 in raw mode, so the bytes written to its slave arrive at the
/// master unchanged. Sets `slave` to the slave's descriptor; returns the master's.
int OpenTerminal(int& slave) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave");
  termios mode;
  if (tcgetattr(slave, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
  }
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(slave, TIOCSWINSZ, &size);
  return master;
}

}  // namespace

ProcessResult RunProgramWithStdout(const std::string& working_dir,
                                   const std::map<std::string, std::string>& env, StdoutKind kind,
                                   const std::function<void()>& in_child,
                                   const std::vector<std::string>& arguments) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  int out_read = -1;   // what the parent reads
  int out_write = -1;  // what the child gets as descriptor 1
  switch (kind) {
    case StdoutKind::kPipe:
    case StdoutKind::kBrokenPipe: {
      int out_pipe[2];
      if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
      out_read = out_pipe[0];
      out_write = out_pipe[1];
      if (kind == StdoutKind::kBrokenPipe) {
        close(out_read);
        out_read = -1;
      }
      break;
    }
    case StdoutKind::kFull:
      out_write = open("/dev/full", O_WRONLY);
      if (out_write < 0) throw std::runtime_error("cannot open /dev/full");
      break;
    case StdoutKind::kTerminal:
    case StdoutKind::kTerminalWithStderr:
      out_read = OpenTerminal(out_write);
      break;
    case StdoutKind::kClosed:
      break;
  }

  Environment environment(env);
  std::string binary = TessivarBinary();
  std::vector<std::string> argument_copies = arguments;
  std::vector<char*> argv = {binary.data()};
  for (std::string& argument : argument_copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(kind == StdoutKind::kTerminalWithStderr ? out_write : err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (out_write >= 0) {
      dup2(out_write, STDOUT_FILENO);
      close(out_write);
      if (out_read >= 0) close(out_read);
    } else {
      close(STDOUT_FILENO);
    }
    if (chdir(working_dir.c_str()) != 0) _exit(126);
    if (in_child) in_child();
    StartProgram(argv.data(), environment.pointers.data(), nullptr);
  }
  close(err_pipe[1]);
  ChildOutput output{out_read, err_pipe[0], {}, {}};
  int status = 0;
  if (kind == StdoutKind::kTerminal || kind == StdoutKind::kTerminalWithStderr) {
    // The slave stays open here until the program has ended, so the master cannot report the
    // end before the program has even started; once it is closed, the master gives what is
    // still buffered and then EIO.
    DrainChildOutput(output, true);
    waitpid(pid, &status, 0);
    close(out_write);
    DrainChildOutput(output);
  } else {
    if (out_write >= 0) close(out_write);
    DrainChildOutput(output);
    waitpid(pid, &status, 0);
  }
  ProcessResult result;
  result.out = std::move(output.out);
  result.err = std::move(output.err);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

ProcessResult RunProgramSteered(const std::string& working_dir,
                                const std::map<std::string, std::string>& env,
                                const std::function<bool(pid_t, const std::string&)>& steer,
                                const ProgramClock* clock) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  int slave = -1;
  int master = OpenTerminal(slave);
  Environment environment(env);
  std::string binary = TessivarBinary();

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // SIGQUIT's default action writes a core file: none from a test.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    dup2(err_pipe[1], STDERR_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(err_pipe[0]);
    close(err_pipe[1]);
    close(slave);
    close(master);
    if (chdir(working_dir.c_str()) != 0) _exit(126);
    char* argv[] = {binary.data(), nullptr};
    StartProgram(argv, environment.pointers.data(), clock);
  }
  setpgid(pid, pid);
  close(err_pipe[1]);
  ChildOutput output{master, err_pipe[0], {}, {}};
  int status = 0;
  bool read_terminal = true;
  while (true) {
    TakeChildOutput(output, 10, read_terminal);
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    bool read_next = steer(pid, output.out);
    // Not read: the terminal's output is held as Ctrl-S holds it, so the next write waits.
    if (read_next != read_terminal) tcflow(slave, read_next ? TCOON : TCOOFF);
    read_terminal = read_next;
  }
  // The slave was held open so that the master could not end before the program; what it still
  // buffers comes now, then EIO.
  if (!read_terminal) tcflow(slave, TCOON);
  close(slave);
  DrainChildOutput(output);
  ProcessResult result;
  result.out = std::move(output.out);
  result.err = std::move(output.err);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

ProcessResult RunProgram(const std::string& working_dir,
                         const std::map<std::string, std::string>& env) {
  return RunProgramWithStdout(working_dir, env, StdoutKind::kPipe);
}

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t after_name = text.rfind(") ");
  return after_name == std::string::npos ? '?' : text[after_name + 2];
}

bool HeldInAWrite(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fd;
  if (!(syscall >> number)) return ProcessState(pid) == 'S';
  if (number == "running") return false;
  syscall >> fd;
#if defined(SYS_write)
  return number == std::to_string(SYS_write) && fd == "0x1";
#else
  return false;  // no /proc/PID/syscall here: the state letter above has answered
#endif
}

bool SignalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const uint64_t bit = uint64_t{1} << (signal - 1);
  for (std::string line; std::getline(status, line);) {
    if ((line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) &&
        (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace tessivar::testing
