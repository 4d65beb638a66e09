// The sysop's own terminal: the real program as a shell's job on a pseudo-terminal that is its
// controlling terminal. A resized window gets every cell again, one too small holds the screen
// and says what it needs; keys typed during the run are neither echoed into the screen nor left
// for the shell, at every end; a run in the background leaves the terminal as it is.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(SysopTerminal, NeedsAPseudoTerminal) {
  GTEST_SKIP() << "needs a pseudo-terminal, which Windows does not have";
}
#else
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/process/signals.h"
#include "support/bbs.h"
#include "support/terminal.h"
#include "support/terminal_session.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::Job;
using testing::MakeUser;
using testing::ProcessResult;
using testing::ReplayTerminal;
using testing::RunProgramInSession;
using testing::SessionResult;
using testing::SessionTerminal;
using testing::TerminalReplay;
using testing::TestTerminal;

/// Enough users for a run that lasts while a test acts on it, and ends on its own soon after:
/// every pass reads the user file (TESSIVAR_REREAD), and each two users in a row share a phone.
constexpr int kUsers = 4000;

std::vector<UserRec> Users() {
  std::vector<UserRec> users;
  for (int i = 1; i <= kUsers; ++i) {
    char handle[16];
    char phone[16];
    std::snprintf(handle, sizeof handle, "H%04d", i);
    std::snprintf(phone, sizeof phone, "555-%04d", (i + 1) / 2);
    users.push_back(MakeUser(handle, handle, phone, "", handle));
  }
  return users;
}

std::map<std::string, std::string> SessionEnv(const Bbs& bbs) {
  return bbs.Env({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"TESSIVAR_REREAD", "1"}});
}

/// The final screen as the text output writes it, from a run whose standard output is a pipe.
std::string FinalScreenText(const Bbs& bbs) {
  ProcessResult piped = testing::RunProgram(bbs.bbs, SessionEnv(bbs));
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  return piped.out;
}

/// What a replayed terminal shows, as the text output writes a screen.
std::string ShownText(const TerminalReplay& replay) {
  std::string text;
  size_t end_of_last_filled_row = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line;
    for (int column = 1; column <= kScreenColumns; ++column) line += replay.At(column, row).glyph;
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
    if (!line.empty()) end_of_last_filled_row = text.size();
  }
  text.resize(end_of_last_filled_row);
  return text;
}

/// Whether the terminal has shown a user's handle yet: the run is in its loop over the users.
bool ShowsAHandle(const std::string& out) {
  return out.find("Scanning User #") != std::string::npos;
}

std::string SizeNote(int columns, int rows) {
  return "Tessivar needs 80x25; this terminal is " + std::to_string(columns) + "x" +
         std::to_string(rows);
}

/// The handlers as the program installs them, for an in-process run; put back when it goes.
struct CaughtSignals {
  CaughtSignals() { CatchSignals(); }
  ~CaughtSignals() { ReleaseSignals(); }
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;
};

// A resize (SIGWINCH) is acted on between two steps of the run, as the other signals are, and
// once more at its end, after its last step: the final screen is written for the terminal as it
// is then.
TEST(SysopTerminal, AResizeIsTakenBetweenStepsAndAtTheEnd) {
  {
    CaughtSignals caught;
    TestTerminal::Reset();
    testing::TerminalConsole terminal;
    Console& console = terminal.console;
    console.output.device = &TestTerminal::device;
    ClearScreen(console.screen);
    FlushConsole(console);
    TestTerminal::columns = 60;
    TestTerminal::rows = 20;
    raise(SIGWINCH);
    EXPECT_FALSE(TerminalTooSmall(console)) << "not before the run's next step";
    PollSignals(console);
    EXPECT_TRUE(TerminalTooSmall(console));
  }

  Bbs bbs;
  bbs.WriteFiles({MakeUser("Alpha", "Ann Lee", "555-0101"), MakeUser("Beta", "Ann Lee", "")});
  CaughtSignals caught;
  TestTerminal::Reset();
  bool resized = false;
  bbs.Prepare(ConsoleMode::kTerminal, [&](const Console&) {
    // The closing line is out: the run has taken its last step.
    if (!resized && bbs.stream.find("Done") != std::string::npos) {
      TestTerminal::columns = 60;
      TestTerminal::rows = 20;
      raise(SIGWINCH);
      resized = true;
    }
  });
  bbs.resources.console.output.device = &TestTerminal::device;
  EXPECT_EQ(RunTessivar(bbs.environment, bbs.state, bbs.resources), 0);
  ASSERT_TRUE(resized);
  EXPECT_TRUE(bbs.stream.ends_with(SizeNote(60, 20) + "\r\n" + ScreenText(bbs.resources.console)));
}

// Smaller than the screen, the terminal shows one line saying what it needs and nothing more;
// back at 80x25, and then larger, it gets every cell again at the next frame. The final screen is
// whole: the one the text output writes.
TEST(SysopTerminal, AResizedTerminalGetsEveryCellAgainAndOneTooSmallHoldsTheScreen) {
  Bbs bbs;
  bbs.WriteFiles(Users());
  const std::string final_text = FinalScreenText(bbs);
  enum Step { kRunning, kSmall, kBack, kLarger, kDone } step = kRunning;
  size_t note_end = 0;
  size_t larger_from = 0;
  SessionResult result =
      RunProgramInSession(bbs.bbs, SessionEnv(bbs), Job::kForeground, [&](SessionTerminal& t) {
        switch (step) {
          case kRunning:
            if (ShowsAHandle(t.out)) {
              t.Resize(60, 20);
              step = kSmall;
            }
            break;
          case kSmall:
            if (size_t at = t.out.find(SizeNote(60, 20)); at != std::string::npos) {
              note_end = at + SizeNote(60, 20).size();
              t.Resize(80, 25);
              step = kBack;
            }
            break;
          case kBack:
            if (t.out.find("\x1b[2J", note_end) != std::string::npos &&
                t.out.size() > note_end + kScreenRows * kScreenColumns) {
              larger_from = t.out.size();
              t.Resize(100, 30);
              step = kLarger;
            }
            break;
          case kLarger:
            if (t.out.find("\x1b[2J", larger_from) != std::string::npos) step = kDone;
            break;
          case kDone:
            break;
        }
      });
  ASSERT_EQ(step, kDone) << "the run ended before it had seen every resize";
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Held: after its line the terminal gets nothing until the screen comes back whole.
  EXPECT_TRUE(result.out.substr(note_end).starts_with("\x1b[H\x1b[2J"))
      << result.out.substr(note_end, 40);
  TerminalReplay replay = ReplayTerminal(result.out);
  EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
  EXPECT_EQ(ShownText(replay), final_text);
  // What follows the last repaint, on a terminal of its own, is the whole final screen: every
  // cell was drawn again, not only the ones that changed.
  std::string after = result.out.substr(result.out.rfind("\x1b[H\x1b[2J"));
  EXPECT_EQ(ShownText(ReplayTerminal(after)), final_text);
}

// A terminal still too small when the run ends gets the final screen as the text output writes
// it, below its line.
TEST(SysopTerminal, ATerminalStillTooSmallAtTheEndGetsTheFinalScreenAsText) {
  Bbs bbs;
  bbs.WriteFiles(Users());
  const std::string final_text = FinalScreenText(bbs);
  bool resized = false;
  SessionResult result =
      RunProgramInSession(bbs.bbs, SessionEnv(bbs), Job::kForeground, [&](SessionTerminal& t) {
        if (!resized && ShowsAHandle(t.out)) {
          t.Resize(79, 25);
          resized = true;
        }
      });
  ASSERT_TRUE(resized);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  size_t note = result.out.find(SizeNote(79, 25));
  ASSERT_NE(note, std::string::npos);
  EXPECT_EQ(result.out.substr(note), SizeNote(79, 25) + "\r\n" + final_text);
}

// In the terminal's foreground the run switches echo and line mode off while its screen is
// shown: what is typed is not echoed, and is discarded at the end rather than read by the shell;
// the terminal's modes are as they were.
TEST(SysopTerminal, KeysTypedDuringTheRunAreNotEchoedAndNotLeftForTheShell) {
  Bbs bbs;
  bbs.WriteFiles(Users());
  bool typed = false;
  bool echoed = true;
  bool line_mode = true;
  SessionResult result =
      RunProgramInSession(bbs.bbs, SessionEnv(bbs), Job::kForeground, [&](SessionTerminal& t) {
        if (!typed && ShowsAHandle(t.out)) {
          echoed = t.Echoes();
          line_mode = t.InLineMode();
          t.Type("typed keys\n");
          typed = true;
        }
      });
  ASSERT_TRUE(typed);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(echoed);
  EXPECT_FALSE(line_mode);
  EXPECT_EQ(result.out.find("typed keys"), std::string::npos);
  EXPECT_TRUE(result.echoes_after);
  EXPECT_TRUE(result.line_mode_after);
  EXPECT_EQ(result.typed_waiting_after, 0);
}

// Ctrl-C typed at the terminal ends the run, without a ^C in the screen; the terminal is given
// back as it was.
TEST(SysopTerminal, CtrlCTypedEndsTheRunWithoutEchoAndGivesTheModesBack) {
  Bbs bbs;
  bbs.WriteFiles(Users());
  bool typed = false;
  SessionResult result =
      RunProgramInSession(bbs.bbs, SessionEnv(bbs), Job::kForeground, [&](SessionTerminal& t) {
        if (!typed && ShowsAHandle(t.out)) {
          t.Type("x\x03");
          typed = true;
        }
      });
  ASSERT_TRUE(typed);
  EXPECT_EQ(result.signal, SIGINT) << result.err;
  EXPECT_EQ(result.out.find("^C"), std::string::npos);
  EXPECT_TRUE(result.echoes_after);
  EXPECT_TRUE(result.line_mode_after);
  EXPECT_EQ(result.typed_waiting_after, 0);
}

// Ctrl-Z gives the terminal back with its modes, and without what was typed into the screen;
// fg switches them off again.
TEST(SysopTerminal, CtrlZGivesTheModesBackAndFgTakesThemAgain) {
  Bbs bbs;
  bbs.WriteFiles(Users());
  enum Step { kRunning, kStopping, kContinuing, kDone } step = kRunning;
  bool echoes_while_stopped = false;
  int waiting_while_stopped = -1;
  bool echoes_after_fg = true;
  size_t continued_at = 0;
  SessionResult result =
      RunProgramInSession(bbs.bbs, SessionEnv(bbs), Job::kForeground, [&](SessionTerminal& t) {
        switch (step) {
          case kRunning:
            if (ShowsAHandle(t.out)) {
              t.Type("before the stop\n");
              kill(t.program, SIGTSTP);
              step = kStopping;
            }
            break;
          case kStopping:
            if (t.ProgramState() == 'T') {
              echoes_while_stopped = t.Echoes();
              waiting_while_stopped = t.TypedWaiting();
              continued_at = t.out.size();
              kill(t.program, SIGCONT);
              step = kContinuing;
            }
            break;
          case kContinuing:
            // Echo goes off again before the repaint is sent.
            if (t.out.find("\x1b[2J", continued_at) != std::string::npos) {
              echoes_after_fg = t.Echoes();
              step = kDone;
            }
            break;
          case kDone:
            break;
        }
      });
  ASSERT_EQ(step, kDone);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(echoes_while_stopped);
  EXPECT_EQ(waiting_while_stopped, 0);
  EXPECT_FALSE(echoes_after_fg);
  EXPECT_TRUE(result.echoes_after);
  EXPECT_EQ(result.typed_waiting_after, 0);
}

// A run started with `&` leaves the terminal's modes, and what is typed for the shell, alone, and
// the system never stops it for the terminal (SIGTTOU).
TEST(SysopTerminal, ARunInTheBackgroundLeavesTheTerminalAlone) {
  Bbs bbs;
  bbs.WriteFiles(Users());
  bool typed = false;
  bool echoed = false;
  bool line_mode = false;
  SessionResult result =
      RunProgramInSession(bbs.bbs, SessionEnv(bbs), Job::kBackground, [&](SessionTerminal& t) {
        if (!typed && ShowsAHandle(t.out)) {
          echoed = t.Echoes();
          line_mode = t.InLineMode();
          t.Type("ls\n");
          typed = true;
        }
      });
  ASSERT_TRUE(typed);
  EXPECT_FALSE(result.stopped_for_terminal);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(echoed);
  EXPECT_TRUE(line_mode);
  EXPECT_TRUE(result.echoes_after);
  EXPECT_EQ(result.typed_waiting_after, 3) << "the shell's line is still there to be read";
}

// A run held in a write to a terminal that takes nothing is ended by a second signal a grace
// period after the first (on the program's clock, moved on by the test): at once, and with the
// terminal's modes given back all the same.
TEST(SysopTerminal, ARunEndedAtOnceGivesTheModesBack) {
  Bbs bbs;
  bbs.WriteFiles(Users());
  testing::ProgramClock clock;
  enum Step { kRunning, kHeld, kDone } step = kRunning;
  std::chrono::steady_clock::time_point second;
  SessionResult result = RunProgramInSession(
      bbs.bbs, SessionEnv(bbs), Job::kForeground,
      [&](SessionTerminal& t) {
        switch (step) {
          case kRunning:
            if (ShowsAHandle(t.out)) {
              t.Type("typed\n");
              t.hold_output = true;
              kill(t.program, SIGTERM);
              step = kHeld;
            }
            break;
          case kHeld:
            // Once the run has taken the first signal and waits in a write to the terminal.
            if (!testing::SignalPending(t.program, SIGTERM) && testing::HeldInAWrite(t.program)) {
              clock.MoveOn(kStuckAfterNs);
              kill(t.program, SIGTERM);
              second = std::chrono::steady_clock::now();
              step = kDone;
            }
            break;
          case kDone:
            // Not ended seconds after the second: the test fails.
            if (std::chrono::steady_clock::now() - second > std::chrono::seconds(6)) {
              kill(t.program, SIGKILL);
            }
            break;
        }
      },
      &clock);
  ASSERT_EQ(step, kDone);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_TRUE(result.echoes_after);
  EXPECT_TRUE(result.line_mode_after);
  EXPECT_EQ(result.typed_waiting_after, 0);
}

}  // namespace
}  // namespace tessivar
#endif
