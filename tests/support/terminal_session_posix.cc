// The session: the test forks a leader that starts a session on the pseudo-terminal (its
// controlling terminal, as a login shell's), and the leader starts the program as a job in a
// process group of its own, given the terminal's foreground or not. The leader stays, as a shell
// does, so that the job's process group is not orphaned (the system would not stop it then), and
// tells the test the job's process id and how it ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"
#include "support/terminal_session.h"

namespace tessivar::testing {

namespace {

/// What the leader tells the test once the job has ended.
struct JobEnd {
  int status = 0;
  bool stopped_for_terminal = false;
};

/// A pseudo-terminal of 80x25 as a shell leaves it: echo, line mode and signal keys on; its
/// output raw, so that the bytes arrive as written. Sets `slave`; returns the master.
int OpenSessionTerminal(int& slave) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave");
  termios mode;
  if (tcgetattr(slave, &mode) != 0) throw std::runtime_error("not a terminal");
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag |= ECHO | ICANON | ISIG;
  tcsetattr(slave, TCSANOW, &mode);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(slave, TIOCSWINSZ, &size);
  return master;
}

bool WriteWhole(int fd, const void* bytes, size_t count) {
  return write(fd, bytes, count) == static_cast<ssize_t>(count);
}

/// The job: a process group of its own, in the foreground if asked, then the program.
[[noreturn]] void StartJob(int slave, int err_fd, Job job, const std::string& working_dir,
                           char* const argv[], char* const envp[], const ProgramClock* clock) {
  setpgid(0, 0);
  if (job == Job::kForeground) {
    // As a shell's child takes the terminal: SIGTTOU blocked, or the call stops it.
    sigset_t stop;
    sigset_t before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTTOU);
    sigprocmask(SIG_BLOCK, &stop, &before);
    tcsetpgrp(slave, getpgrp());
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  // SIGQUIT's default action writes a core file: none from a test.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  if (chdir(working_dir.c_str()) != 0) _exit(126);
  StartProgram(argv, envp, clock);
}

/// The leader: a session on the terminal, the job started, waited for and told of.
[[noreturn]] void Lead(int slave, int err_fd, int tell_fd, Job job, const std::string& working_dir,
                       char* const argv[], char* const envp[], const ProgramClock* clock) {
  setsid();
  if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(125);
  pid_t program = fork();
  if (program == 0) StartJob(slave, err_fd, job, working_dir, argv, envp, clock);
  // Both set it, so that neither waits for the other.
  setpgid(program, program);
  WriteWhole(tell_fd, &program, sizeof program);
  JobEnd end;
  while (waitpid(program, &end.status, WUNTRACED) == program) {
    if (!WIFSTOPPED(end.status)) break;
    int stop = WSTOPSIG(end.status);
    if (stop == SIGTTOU || stop == SIGTTIN) {
      end.stopped_for_terminal = true;
      kill(program, SIGKILL);
    }
  }
  WriteWhole(tell_fd, &end, sizeof end);
  _exit(0);
}

termios ModesOf(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return modes;
}

}  // namespace

void SessionTerminal::Resize(int columns, int rows) const {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master, TIOCSWINSZ, &size);
}

void SessionTerminal::Type(std::string_view keys) const {
  WriteWhole(master, keys.data(), keys.size());
}

bool SessionTerminal::Echoes() const {
  return (ModesOf(slave).c_lflag & ECHO) != 0;
}

bool SessionTerminal::InLineMode() const {
  return (ModesOf(slave).c_lflag & ICANON) != 0;
}

int SessionTerminal::TypedWaiting() const {
  int count = 0;
  ioctl(slave, FIONREAD, &count);
  return count;
}

char SessionTerminal::ProgramState() const {
  return ProcessState(program);
}

SessionResult RunProgramInSession(const std::string& working_dir,
                                  const std::map<std::string, std::string>& env, Job job,
                                  const std::function<void(SessionTerminal&)>& steer,
                                  const ProgramClock* clock) {
  int err_pipe[2];
  int tell_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(tell_pipe) != 0) throw std::runtime_error("pipe failed");
  SessionTerminal terminal;
  terminal.master = OpenSessionTerminal(terminal.slave);
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = TessivarBinary();
  char* argv[] = {binary.data(), nullptr};

  pid_t leader = fork();
  if (leader == 0) {
    close(terminal.master);
    close(err_pipe[0]);
    close(tell_pipe[0]);
    Lead(terminal.slave, err_pipe[1], tell_pipe[1], job, working_dir, argv, envp.data(), clock);
  }
  close(err_pipe[1]);
  close(tell_pipe[1]);
  if (read(tell_pipe[0], &terminal.program, sizeof terminal.program) !=
      static_cast<ssize_t>(sizeof terminal.program)) {
    throw std::runtime_error("the session did not start the program");
  }

  SessionResult result;
  ChildOutput output{terminal.master, err_pipe[0], {}, {}};
  bool held = false;
  int status = 0;
  while (waitpid(leader, &status, WNOHANG) != leader) {
    output.out = std::move(terminal.out);
    TakeChildOutput(output, 10, !held);
    terminal.out = std::move(output.out);
    steer(terminal);
    if (terminal.hold_output != held) tcflow(terminal.slave, terminal.hold_output ? TCOOFF : TCOON);
    held = terminal.hold_output;
  }
  if (held) tcflow(terminal.slave, TCOON);
  JobEnd end;
  if (read(tell_pipe[0], &end, sizeof end) != static_cast<ssize_t>(sizeof end)) {
    throw std::runtime_error("the session did not tell how the program ended");
  }
  close(tell_pipe[0]);
  // What the terminal still buffers, without waiting for an end that the slave held here keeps
  // from coming; then standard error to its end.
  output.out = std::move(terminal.out);
  while (TakeChildOutput(output, 50) > 0) {
  }
  bool master_open = output.out_fd >= 0;
  output.out_fd = -1;
  DrainChildOutput(output);
  terminal.out = std::move(output.out);
  result.err = std::move(output.err);
  result.out = terminal.out;
  result.exit_code = WIFEXITED(end.status) ? WEXITSTATUS(end.status) : 128 + WTERMSIG(end.status);
  result.signal = WIFSIGNALED(end.status) ? WTERMSIG(end.status) : 0;
  result.stopped_for_terminal = end.stopped_for_terminal;
  result.echoes_after = terminal.Echoes();
  result.line_mode_after = terminal.InLineMode();
  result.typed_waiting_after = terminal.TypedWaiting();
  close(terminal.slave);
  if (master_open) close(terminal.master);
  return result;
}

}  // namespace tessivar::testing
