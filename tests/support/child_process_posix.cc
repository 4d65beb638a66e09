#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

#include "driver/program.h"
#include "platform/os/syscalls.h"
#include "support/child_process.h"

// POSIX has it, but only some systems' unistd.h declares it (not macOS's).
extern char** environ;

namespace tessivar::testing {

namespace {

/// The clock of the program run in this process: how far the test has moved it on.
const std::atomic<int64_t>* program_clock_moved_on = nullptr;

/// Called in the program's signal handlers too: an atomic load of memory shared with the test.
int64_t ProgramClockNow() {
  return RealSysCalls().realtime_ns() + program_clock_moved_on->load();
}

}  // namespace

ProgramClock::ProgramClock() {
  void* shared = mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("cannot map memory to share");
  moved_on_ns = new (shared) std::atomic<int64_t>(0);
}

ProgramClock::~ProgramClock() {
  munmap(moved_on_ns, sizeof(std::atomic<int64_t>));
}

void ProgramClock::MoveOn(int64_t ns) {
  moved_on_ns->fetch_add(ns);
}

void StartProgram(char* const argv[], char* const envp[], const ProgramClock* clock) {
  if (clock == nullptr) {
    execve(argv[0], argv, envp);
    _exit(127);
  }
  static_assert(std::atomic<int64_t>::is_always_lock_free, "shared between processes");
  program_clock_moved_on = clock->moved_on_ns;
  Sys().realtime_ns = ProgramClockNow;
  environ = const_cast<char**>(envp);
  int argc = 0;
  while (argv[argc] != nullptr) ++argc;
  // The program writes through the system-call table, never through the C library's buffers:
  // nothing is left to flush, and the test's own buffers are not flushed a second time.
  _exit(ProgramMain(argc, const_cast<char**>(argv)));
}

size_t TakeChildOutput(ChildOutput& output, int wait_ms, bool read_out) {
  pollfd fds[2] = {{read_out ? output.out_fd : -1, POLLIN, 0}, {output.err_fd, POLLIN, 0}};
  // With nothing to wait for, poll would wait out the whole time.
  if (fds[0].fd < 0 && fds[1].fd < 0) return 0;
  if (poll(fds, 2, wait_ms) <= 0) return 0;
  int* fd[2] = {&output.out_fd, &output.err_fd};
  std::string* into[2] = {&output.out, &output.err};
  size_t taken = 0;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    ssize_t n = read(*fd[i], buffer, sizeof buffer);
    if (n <= 0) {
      close(*fd[i]);
      *fd[i] = -1;
    } else {
      into[i]->append(buffer, static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
    }
  }
  return taken;
}

void DrainChildOutput(ChildOutput& output, bool until_err_ends) {
  while (output.err_fd >= 0 || (!until_err_ends && output.out_fd >= 0)) {
    TakeChildOutput(output, -1);
  }
}

}  // namespace tessivar::testing
