#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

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

/// Reads `out_fd` (when not -1) and `err_fd` into `result` until `err_fd` is at its end and,
/// unless `until_err_ends`, `out_fd` too. A pseudo-terminal's master reports its end as EIO once
/// every slave descriptor is closed.
void Drain(int out_fd, int err_fd, ProcessResult& result, bool until_err_ends = false) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  char buffer[65536];
  while (fds[1].fd >= 0 || (!until_err_ends && fds[0].fd >= 0)) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
}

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
    execve(binary.c_str(), argv.data(), environment.pointers.data());
    _exit(127);
  }
  close(err_pipe[1]);
  ProcessResult result;
  int status = 0;
  if (kind == StdoutKind::kTerminal || kind == StdoutKind::kTerminalWithStderr) {
    // The slave stays open here until the program has ended, so the master cannot report the
    // end before the program has even started; once it is closed, the master gives what is
    // still buffered and then EIO.
    Drain(out_read, err_pipe[0], result, true);
    waitpid(pid, &status, 0);
    close(out_write);
    Drain(out_read, -1, result);
  } else {
    if (out_write >= 0) close(out_write);
    Drain(out_read, err_pipe[0], result);
    waitpid(pid, &status, 0);
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

ProcessResult RunProgramSteered(const std::string& working_dir,
                                const std::map<std::string, std::string>& env,
                                const std::function<bool(pid_t, const std::string&)>& steer) {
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
    execve(binary.c_str(), argv, environment.pointers.data());
    _exit(127);
  }
  setpgid(pid, pid);
  close(err_pipe[1]);
  ProcessResult result;
  int status = 0;
  bool ended = false;
  bool read_terminal = true;
  char buffer[65536];
  while (!ended) {
    pollfd fds[2] = {{read_terminal ? master : -1, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    poll(fds, 2, 10);
    if ((fds[0].revents & POLLIN) != 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) result.out.append(buffer, static_cast<size_t>(n));
    }
    if (err_pipe[0] >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
      if (n > 0) {
        result.err.append(buffer, static_cast<size_t>(n));
      } else {
        close(err_pipe[0]);
        err_pipe[0] = -1;
      }
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    bool read_next = steer(pid, result.out);
    // Not read: the terminal's output is held as Ctrl-S holds it, so the next write waits.
    if (read_next != read_terminal) tcflow(slave, read_next ? TCOON : TCOOFF);
    read_terminal = read_next;
  }
  // The slave was held open so that the master could not end before the program; what it still
  // buffers comes now, then EIO.
  if (!read_terminal) tcflow(slave, TCOON);
  close(slave);
  Drain(master, err_pipe[0], result);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

ProcessResult RunProgram(const std::string& working_dir,
                         const std::map<std::string, std::string>& env) {
  return RunProgramWithStdout(working_dir, env, StdoutKind::kPipe);
}

}  // namespace tessivar::testing
