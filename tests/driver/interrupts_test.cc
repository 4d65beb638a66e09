// Signals that end or stop a run: the report and the restrict list keep only whole entries and
// whole lines, the terminal is given back, the process ends as the signal ends a process, and a
// stopped run repaints its screen when it goes on.
#include <gtest/gtest.h>

#ifdef _WIN32
// Ctrl-C and Ctrl-Break reach a Windows program as console events, not as signals that a test
// can send: they need a console of the test's own, which runs under Wine do not have.
TEST(Interrupts, AreTestedWherePosixSignalsAre) {
  GTEST_SKIP() << "console control events need a console of their own; the run's handling of an "
                  "interrupt is the same code on both systems and is tested with POSIX signals";
}
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "driver/run.h"
#include "platform/os/syscalls.h"
#include "platform/process/signals.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/process.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::HeldInAWrite;
using testing::MakeUser;
using testing::ProcessResult;
using testing::ProcessState;
using testing::ReplayTerminal;
using testing::RunProgramSteered;
using testing::SignalPending;
using testing::TerminalReplay;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/// The handlers as the program installs them, for an in-process run; put back when it goes.
struct CaughtSignals {
  CaughtSignals() { CatchSignals(); }
  ~CaughtSignals() { ReleaseSignals(); }
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;
};

/// `count` users named H0001, H0002, ...; each two in a row share a real name and a phone (and
/// nothing else: every password is their own), so every one of them gets an entry of one Dupe
/// line and adds its numbers to the restrict list.
std::vector<UserRec> PairedUsers(int count) {
  std::vector<UserRec> users;
  for (int i = 1; i <= count; ++i) {
    char handle[16];
    char pair[16];
    char password[16];
    std::snprintf(handle, sizeof handle, "H%04d", i);
    std::snprintf(password, sizeof password, "P%04d", i);
    std::snprintf(pair, sizeof pair, "%04d", (i + 1) / 2);
    users.push_back(MakeUser(handle, std::string("Name ") + pair, std::string("555-") + pair,
                             std::string("556-") + pair, password));
  }
  return users;
}

/// The first `entries` entries of a whole report: its header and their lines, each entry ending
/// with the rule line that ends the header too.
std::string FirstEntries(const std::string& report, int entries) {
  std::string rule = report.substr(report.find("\r\n") + 2);
  rule = rule.substr(0, rule.find("\r\n") + 2);
  size_t end = 0;
  for (int i = 0; i <= entries; ++i) end = report.find(rule, end) + rule.size();
  return report.substr(0, end);
}

// A signal that comes while an entry is being written ends the run at the next user: that entry
// and the numbers it adds are whole, nothing of a later user is written, and text mode shows the
// screen as it stood and says the run was interrupted.
TEST(Interrupts, ASignalWhileAnEntryIsWrittenEndsTheRunAfterThatEntry) {
  Bbs bbs;
  bbs.WriteFiles(PairedUsers(6));
  ASSERT_EQ(bbs.Run(), 0);
  const std::string whole_report = bbs.Report();
  const std::string whole_list = bbs.RestrictList();
  ASSERT_EQ(whole_list.size(), 6u * 2 * 14);

  struct Case {
    const char* where;
    std::string written;  ///< the start of the write during which the signal comes
  };
  const Case cases[] = {
      {"the report's Name line of user 2", "Name:  #2 "},
      {"the restrict list's first number of user 2", "555-0001    \r\n"},
  };
  for (int signal : kEndingSignals) {
    for (const Case& c : cases) {
      SCOPED_TRACE(SignalName(signal) + " during " + c.where);
      std::remove((bbs.data + "/RESTRICT.CBV").c_str());
      CaughtSignals caught;
      testing::SysCallsGuard guard;
      static std::string written;
      static int to_raise;
      static int seen;
      written = c.written;
      to_raise = signal;
      seen = 0;
      Sys().write = [](int fd, const void* buffer, size_t count) {
        // The restrict list's lines of user 1 are the same as user 2's: the second is meant.
        if (testing::HoldsLineStarting(buffer, count, written) &&
            ++seen == (written.starts_with("555") ? 2 : 1)) {
          raise(to_raise);
        }
        return RealSysCalls().write(fd, buffer, count);
      };
      int exit_code = bbs.Run();
      EXPECT_EQ(exit_code, 128 + signal);
      EXPECT_EQ(bbs.state.interrupted_by, signal);
      EXPECT_EQ(bbs.Report(), FirstEntries(whole_report, 2));
      EXPECT_EQ(bbs.RestrictList(), whole_list.substr(0, 4 * 14));
      std::string line = "*** Interrupted by " + SignalName(signal) + ": the run did not finish\n";
      ASSERT_TRUE(bbs.stream.ends_with(line)) << bbs.stream;
      EXPECT_TRUE(bbs.stream.ends_with(ScreenText(bbs.resources.console) + line));
      EXPECT_NE(ScreenText(bbs.resources.console).find("H0002"), std::string::npos);
    }
  }
}

// A run interrupted after its last entry has no Groups lines: they stand only in the report of
// a run that went through.
TEST(Interrupts, AnInterruptedRunListsNoGroups) {
  Bbs bbs;
  bbs.WriteFiles(PairedUsers(6), "GROUPS=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0);
  const std::string whole_report = bbs.Report();
  ASSERT_NE(whole_report.find("Groups of linked accounts: 3\r\n"), std::string::npos);
  std::remove((bbs.data + "/RESTRICT.CBV").c_str());
  CaughtSignals caught;
  testing::SysCallsGuard guard;
  Sys().write = [](int fd, const void* buffer, size_t count) {
    if (testing::HoldsLineStarting(buffer, count, "Name:  #6 ")) {
      raise(SIGTERM);
    }
    return RealSysCalls().write(fd, buffer, count);
  };
  EXPECT_EQ(bbs.Run(), 128 + SIGTERM);
  EXPECT_EQ(bbs.Report(), FirstEntries(whole_report, 6));
  EXPECT_EQ(bbs.Report().find("Groups"), std::string::npos);
}

/// The clock of the system-call table, set by the test.
int64_t fake_now = 0;
int64_t FakeNow() {
  return fake_now;
}

// Two ending signals a moment apart (timeout(1) signals the program and its process group) are
// one request: the run ends at the next user as after one, its files whole, its line told. A
// second one a grace period after the first ends the process at once, on the table's clock.
TEST(Interrupts, ASecondSignalWithinTheGracePeriodIsTheSameRequest) {
  Bbs bbs;
  bbs.WriteFiles(PairedUsers(6));
  ASSERT_EQ(bbs.Run(), 0);
  const std::string whole_report = bbs.Report();
  std::remove((bbs.data + "/RESTRICT.CBV").c_str());
  {
    CaughtSignals caught;
    testing::SysCallsGuard guard;
    fake_now = 1'000'000'000'000;
    Sys().realtime_ns = FakeNow;
    Sys().write = [](int fd, const void* buffer, size_t count) {
      if (testing::HoldsLineStarting(buffer, count, "Name:  #2 ")) {
        raise(SIGTERM);
        fake_now += kStuckAfterNs - 1;
        raise(SIGTERM);
      }
      return RealSysCalls().write(fd, buffer, count);
    };
    EXPECT_EQ(bbs.Run(), 128 + SIGTERM) << "the process lives on to end the run";
    EXPECT_EQ(bbs.Report(), FirstEntries(whole_report, 2));
    EXPECT_EQ(bbs.state.error_lines,
              std::vector<std::string>{"interrupted by SIGTERM: the run did not finish"});
  }

  struct Case {
    const char* name;
    int second;         ///< the second signal
    int64_t after_ns;   ///< how long after the first it comes
    bool ends_at_once;  ///< the second ends the process
  };
  const Case cases[] = {
      {"at once", SIGTERM, 0, false},
      {"just within the grace period", SIGINT, kStuckAfterNs - 1, false},
      {"at the end of the grace period", SIGTERM, kStuckAfterNs, true},
      {"well after it", SIGINT, 10 * kStuckAfterNs, true},
      {"after the clock was set back", SIGTERM, -1'000'000'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto two_signals = [&c] {
      CaughtSignals caught;
      Sys().realtime_ns = FakeNow;
      fake_now = 1'000'000'000'000;
      raise(SIGTERM);
      fake_now += c.after_ns;
      raise(c.second);
      // Still here: the run acts on the first signal at its next step.
      try {
        Console console;
        PollSignals(console);
      } catch (const RunInterrupted& interrupted) {
        _exit(interrupted.signal == SIGTERM ? 0 : 1);
      }
      _exit(2);
    };
    if (c.ends_at_once) {
      EXPECT_EXIT(two_signals(), ::testing::KilledBySignal(c.second), "");
    } else {
      EXPECT_EXIT(two_signals(), ::testing::ExitedWithCode(0), "");
    }
  }
}

/// The environment for the real program on a terminal; TESSIVAR_REREAD makes every pass read
/// the user file, so a run of many users lasts long enough to be signalled in its loop.
std::map<std::string, std::string> TerminalEnv(const Bbs& bbs) {
  return bbs.Env({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"TESSIVAR_REREAD", "1"}});
}

/// Whether the terminal's bytes have shown a user's handle yet (H followed by four digits, and
/// not the end of a cursor move): the run is then in its loop over the users. The screen is drawn
/// at a frame rate, so which user is shown first is not known.
bool ShowsAHandle(const std::string& out) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t at = out.find('H', 1); at != std::string::npos && at + 4 < out.size();
       at = out.find('H', at + 1)) {
    char before = out[at - 1];
    if (digit(before) || before == ';' || before == '[') continue;
    if (digit(out[at + 1]) && digit(out[at + 2]) && digit(out[at + 3]) && digit(out[at + 4])) {
      return true;
    }
  }
  return false;
}

/// A report of whole entries: the header, then entries that each end with the rule line.
void ExpectWholeEntries(const Bbs& bbs) {
  std::string report = bbs.Report();
  std::string header = FirstEntries(report, 0);
  std::string rule = header.substr(header.find("\r\n") + 2);
  EXPECT_TRUE(report.ends_with(rule))
      << report.substr(report.size() > 300 ? report.size() - 300 : 0);
  EXPECT_EQ(bbs.RestrictList().size() % 14, 0u) << "only whole numbers in the restrict list";
}

/// Whether the terminal's bytes end as a run ends that gives the terminal back: the cursor shown,
/// then the line below the screen.
bool EndsGivingTheTerminalBack(const std::string& out) {
  return out.ends_with("\x1b[?25h\r\n") || out.ends_with("\x1b[?25h\x1b[25;1H\r\n");
}

/// The size of the report so far; 0 when there is none yet.
uintmax_t ReportSize(const Bbs& bbs) {
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(bbs.data + "/TESSIVAR.TXT", error);
  return error ? 0 : size;
}

// The real program on a terminal, signalled while it works through its users: the terminal is
// given back (its own colours, the cursor shown, on the line below the screen), the files hold
// whole entries, and whoever started it sees it ended by that very signal.
TEST(Interrupts, EachEndingSignalGivesTheTerminalBackAndEndsTheProcessAsItWould) {
  Bbs bbs;
  bbs.WriteFiles(PairedUsers(6000));
  for (int signal : kEndingSignals) {
    SCOPED_TRACE(SignalName(signal));
    std::remove((bbs.data + "/RESTRICT.CBV").c_str());
    bool sent = false;
    ProcessResult result =
        RunProgramSteered(bbs.bbs, TerminalEnv(bbs), [&](pid_t pid, const std::string& out) {
          if (!sent && ShowsAHandle(out)) {
            kill(pid, signal);
            sent = true;
          }
          return true;
        });
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.signal, signal) << result.err;
    EXPECT_EQ(result.err,
              "tessivar: interrupted by " + SignalName(signal) + ": the run did not finish\n");
    EXPECT_EQ(result.out.find("H6000"), std::string::npos) << "the run was still in its loop";
    TerminalReplay replay = ReplayTerminal(result.out);
    EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
    EXPECT_TRUE(replay.left_screen);
    size_t reset = result.out.rfind("\x1b[0m");
    ASSERT_NE(reset, std::string::npos);
    EXPECT_TRUE(result.out.ends_with("\x1b[?25h\r\n") ||
                result.out.ends_with("\x1b[?25h\x1b[25;1H\r\n"))
        << "the cursor shown, then the line below the screen";
    EXPECT_GT(reset, result.out.rfind("\x1b[2J")) << "the reset comes after all of the screen";
    ExpectWholeEntries(bbs);
  }
}

// Ctrl-Z gives the terminal back while the run is stopped; fg (a continue) paints the whole
// screen again, and the run goes on from where it stood.
TEST(Interrupts, CtrlZGivesTheTerminalBackAndFgRepaintsTheWholeScreen) {
  Bbs bbs;
  bbs.WriteFiles(PairedUsers(6000));
  enum Step { kRunning, kStopping, kContinued, kEnding } step = kRunning;
  size_t stopped_at = 0;
  uintmax_t report_at_continue = 0;
  bool was_stopped = false;
  std::chrono::steady_clock::time_point stopped_since;
  ProcessResult result =
      RunProgramSteered(bbs.bbs, TerminalEnv(bbs), [&](pid_t pid, const std::string& out) {
        switch (step) {
          case kRunning:
            if (ShowsAHandle(out)) {
              kill(pid, SIGTSTP);
              step = kStopping;
            }
            break;
          case kStopping: {
            if (ProcessState(pid) != 'T') break;
            auto now = std::chrono::steady_clock::now();
            if (!was_stopped) stopped_since = now;
            was_stopped = true;
            // Stopped, it sends nothing more: what it sent before has all been read once the
            // terminal's give-back, the last of it, has come (should that never come, after a
            // while, for the checks below to tell).
            if (!EndsGivingTheTerminalBack(out) && now - stopped_since < std::chrono::seconds(5)) {
              break;
            }
            stopped_at = out.size();
            EXPECT_EQ(ProcessState(pid), 'T');
            report_at_continue = ReportSize(bbs);
            kill(pid, SIGCONT);
            step = kContinued;
            break;
          }
          case kContinued:
            // The repaint (a byte at least for each cell), then the run gone on from where it
            // stood, entries written and frames drawn after the repaint; then the end.
            if (out.size() > stopped_at + kScreenRows * kScreenColumns &&
                ReportSize(bbs) >= report_at_continue + 8192) {
              kill(pid, SIGINT);
              step = kEnding;
            }
            break;
          case kEnding:
            break;
        }
        return true;
      });
  ASSERT_TRUE(was_stopped);
  EXPECT_EQ(result.signal, SIGINT);
  std::string before_stop = result.out.substr(0, stopped_at);
  EXPECT_TRUE(before_stop.ends_with("\x1b[?25h\r\n") ||
              before_stop.ends_with("\x1b[?25h\x1b[25;1H\r\n"))
      << "the terminal given back while stopped";
  TerminalReplay whole = ReplayTerminal(result.out);
  EXPECT_TRUE(whole.faults.empty()) << whole.faults.front();

  // What follows the continue, replayed on a terminal of its own, shows the very screen that the
  // whole stream shows: the repaint drew every cell, not only the ones that changed.
  std::string after = result.out.substr(stopped_at);
  EXPECT_TRUE(after.starts_with("\x1b[0m\x1b[H\x1b[2J"));
  TerminalReplay fresh = ReplayTerminal(after);
  EXPECT_TRUE(fresh.faults.empty()) << fresh.faults.front();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(fresh.At(column, row).glyph, whole.At(column, row).glyph)
          << "column " << column << ", row " << row;
    }
  }
  ExpectWholeEntries(bbs);
}

// timeout(1) sends SIGTERM to the program and to its process group, two signals at once: the run
// ends as after one, between two users, with the terminal given back and its line told.
TEST(Interrupts, TimeoutsTwoSignalsAtOnceEndTheRunAsOneDoes) {
  Bbs bbs;
  bbs.WriteFiles(PairedUsers(6000));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    bool sent = false;
    ProcessResult result =
        RunProgramSteered(bbs.bbs, TerminalEnv(bbs), [&](pid_t pid, const std::string& out) {
          if (!sent && ShowsAHandle(out)) {
            kill(pid, SIGTERM);
            kill(-pid, SIGTERM);
            sent = true;
          }
          return true;
        });
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.err, "tessivar: interrupted by SIGTERM: the run did not finish\n");
    TerminalReplay replay = ReplayTerminal(result.out);
    EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
    EXPECT_TRUE(replay.left_screen) << "the terminal given back below the final screen";
    ExpectWholeEntries(bbs);
  }
}

// A run held in a call that does not come back cannot reach the point where it acts on a signal;
// a second signal a grace period after the first ends it at once, while one sooner does not. Here
// the call is a write to a terminal that no one reads, and the grace period passes on the
// program's clock, moved on by the test.
TEST(Interrupts, ALaterSecondSignalEndsARunHeldInACallThatDoesNotComeBack) {
  Bbs bbs;
  bbs.WriteFiles(PairedUsers(6000));
  testing::ProgramClock clock;
  int sent = 0;
  bool held_after_the_first = false;
  bool held_after_the_second = false;
  std::chrono::steady_clock::time_point first;
  ProcessResult result = RunProgramSteered(
      bbs.bbs, TerminalEnv(bbs),
      [&](pid_t pid, const std::string& out) {
        if (!ShowsAHandle(out)) return true;
        // From here the terminal's output is held: the program's next write to it waits. Each
        // signal goes once the run waits in that write, the one before taken.
        bool held = (sent == 0 || !SignalPending(pid, SIGTERM)) && HeldInAWrite(pid);
        if (sent == 0 && held) {
          kill(pid, SIGTERM);
          first = std::chrono::steady_clock::now();
          sent = 1;
        } else if (sent == 1 && held) {
          held_after_the_first = ProcessState(pid) == 'S';
          kill(pid, SIGTERM);
          sent = 2;
        } else if (sent == 2 && held) {
          held_after_the_second = ProcessState(pid) == 'S';
          clock.MoveOn(kStuckAfterNs);
          kill(pid, SIGTERM);
          sent = 3;
        } else if (sent >= 1 && sent <= 3 &&
                   std::chrono::steady_clock::now() - first > std::chrono::seconds(8)) {
          kill(pid, SIGKILL);  // not ended seconds after the first: the test fails
          sent = 4;
        }
        return false;
      },
      &clock);
  EXPECT_EQ(sent, 3);
  EXPECT_TRUE(held_after_the_first) << "the first signal alone ended it";
  EXPECT_TRUE(held_after_the_second) << "a second signal within the grace period ended it";
  EXPECT_EQ(result.signal, SIGTERM);
}

}  // namespace
}  // namespace tessivar
#endif  // _WIN32
