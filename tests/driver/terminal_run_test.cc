// The real program on a pseudo-terminal: the locale's character set, NO_COLOR, a terminal that
// cannot place the cursor (TERM=dumb) and one too small for the screen decide what reaches it.
// (Resizes during a run, and typed keys: terminal_session_test.cc.)
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/ioctl.h>
#endif
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/cp437.h"
#include "support/bbs.h"
#include "support/process.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::ProcessResult;
using testing::RunProgramWithStdout;
using testing::StdoutKind;

/// The users of the BBS: the last handle holds an accented letter (CP437 0x82, in the C1 range of
/// an 8-bit terminal) and an ESC. The last, so that it is on the final screen: a terminal gets
/// the screen a frame at a time, and a run this short may show no earlier user at all.
const std::vector<UserRec> kUsers = {MakeUser("Other", "Ann Lee", "555-0101"),
                                     MakeUser("Caf\x82 \x1b[2J", "Ann Lee", "555-0101")};

/// The screen model of an in-process run of the same files.
const Console& RunInProcess(Bbs& bbs, bool utf8, bool colour) {
  bbs.environment.utf8_locale = utf8;
  bbs.environment.no_color = !colour;
  bbs.Run(ConsoleMode::kTerminal);
  return bbs.resources.console;
}

TEST(RealTerminal, Utf8LocaleGetsUtf8Glyphs) {
  TESSIVAR_NEEDS_PSEUDO_TERMINAL();
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  ProcessResult result = RunProgramWithStdout(
      bbs.bbs, bbs.Env({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}}), StdoutKind::kTerminal);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const Console& console = RunInProcess(bbs, true, true);
  EXPECT_TRUE(testing::ShowsModel(testing::ReplayTerminal(result.out), console));
  EXPECT_NE(result.out.find("\u2500"), std::string::npos) << "the rule character as UTF-8";
}

TEST(RealTerminal, TheCLocaleGetsAsciiAlone) {
  TESSIVAR_NEEDS_PSEUDO_TERMINAL();
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  const Console& console = RunInProcess(bbs, false, true);
  for (const char* variable : {"LC_ALL", "LANG"}) {
    SCOPED_TRACE(variable);
    ProcessResult result = RunProgramWithStdout(
        bbs.bbs, bbs.Env({{"TERM", "xterm"}, {variable, "C"}}), StdoutKind::kTerminal);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(testing::ShowsModel(testing::ReplayTerminal(result.out, false), console));
    EXPECT_NE(result.out.find("????????"), std::string::npos) << "the rule has no ASCII glyph";
    EXPECT_NE(result.out.find("Caf? ?[2J"), std::string::npos) << "0x82 and ESC as '?'";
    for (unsigned char c : result.out) {
      EXPECT_LT(c, 0x80) << "no byte above 127 in the C locale";
      EXPECT_FALSE(c < 0x20 && c != 0x1B) << "C0 control byte " << int(c);
    }
  }
}

TEST(RealTerminal, ALatin1LocaleGetsItsOwnCharactersWhereItHasThem) {
  TESSIVAR_NEEDS_PSEUDO_TERMINAL();
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  std::string locales = testing::Latin1Locales();
  if (locales.empty()) GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
  ProcessResult result = RunProgramWithStdout(
      bbs.bbs, bbs.Env({{"TERM", "xterm"}, {"LOCPATH", locales}, {"LC_ALL", "en_US.ISO-8859-1"}}),
      StdoutKind::kTerminal);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Caf\xE9 ?[2J"), std::string::npos) << "e acute in Latin-1, ESC as '?'";
  for (unsigned char c : result.out) {
    EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << "C1 control byte " << int(c);
    EXPECT_FALSE(c < 0x20 && c != 0x1B) << "C0 control byte " << int(c);
  }

  // The same screen, with the glyphs of that locale.
  testing::SetVariable("LOCPATH", locales.c_str());
  ASSERT_NE(setlocale(LC_CTYPE, "en_US.ISO-8859-1"), nullptr);
  auto latin1 = std::make_shared<const GlyphTable>(LocaleGlyphs());
  setlocale(LC_CTYPE, "C");
  testing::SetVariable("LOCPATH", nullptr);
  RunInProcess(bbs, false, true);
  bbs.resources.console.output.locale_glyphs = latin1;
  EXPECT_TRUE(
      testing::ShowsModel(testing::ReplayTerminal(result.out, false), bbs.resources.console));
}

TEST(RealTerminal, NoColorSendsPositionsButNoColours) {
  TESSIVAR_NEEDS_PSEUDO_TERMINAL();
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  ProcessResult result = RunProgramWithStdout(
      bbs.bbs, bbs.Env({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"NO_COLOR", "1"}}),
      StdoutKind::kTerminal);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const Console& console = RunInProcess(bbs, true, false);
  testing::TerminalReplay replay = testing::ReplayTerminal(result.out);
  EXPECT_TRUE(testing::ShowsModel(replay, console));
  int placements = 0;
  for (const std::string& sequence : replay.sequences) {
    if (sequence.back() == 'H') ++placements;
    // A reset before the first clear is no colour: it only puts the terminal's own back.
    if (sequence.back() == 'm') {
      EXPECT_EQ(sequence, "[0m");
    }
  }
  EXPECT_GT(placements, 10);
}

TEST(RealTerminal, DumbTerminalGetsTheTextOfANonTerminal) {
  TESSIVAR_NEEDS_PSEUDO_TERMINAL();
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  ProcessResult piped =
      RunProgramWithStdout(bbs.bbs, bbs.Env({{"LC_ALL", "C.UTF-8"}}), StdoutKind::kPipe);
  ProcessResult dumb = RunProgramWithStdout(
      bbs.bbs, bbs.Env({{"TERM", "dumb"}, {"LC_ALL", "C.UTF-8"}}), StdoutKind::kTerminal);
  EXPECT_EQ(dumb.exit_code, 0) << dumb.err;
  EXPECT_EQ(dumb.out, piped.out);
  EXPECT_EQ(dumb.out.find('\x1b'), std::string::npos);
  EXPECT_NE(dumb.out.find("Tessivar v1.01"), std::string::npos);

  // In the C locale the dumb terminal gets ASCII alone; a log (a pipe) keeps UTF-8.
  ProcessResult dumb_c = RunProgramWithStdout(bbs.bbs, bbs.Env({{"TERM", "dumb"}, {"LC_ALL", "C"}}),
                                              StdoutKind::kTerminal);
  ProcessResult piped_c =
      RunProgramWithStdout(bbs.bbs, bbs.Env({{"LC_ALL", "C"}}), StdoutKind::kPipe);
  EXPECT_EQ(dumb_c.exit_code, 0) << dumb_c.err;
  EXPECT_NE(dumb_c.out.find("????????"), std::string::npos) << "the rule as '?'";
  for (unsigned char c : dumb_c.out) EXPECT_LT(c, 0x80);
  EXPECT_EQ(piped_c.out, piped.out);
}

TEST(RealTerminal, ATerminalSmallerThanTheScreenSaysWhatItNeedsThenGetsTheText) {
  TESSIVAR_NEEDS_PSEUDO_TERMINAL();
#ifndef _WIN32
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  ProcessResult piped =
      RunProgramWithStdout(bbs.bbs, bbs.Env({{"LC_ALL", "C.UTF-8"}}), StdoutKind::kPipe);
  struct Case {
    unsigned short columns;
    unsigned short rows;
    /// The one line the terminal shows while it is too small (cut to its width); "" for a
    /// terminal that fits, which gets the live screen.
    std::string line;
  };
  const Case cases[] = {
      {60, 20, "Tessivar needs 80x25; this terminal is 60x20"},
      {79, 25, "Tessivar needs 80x25; this terminal is 79x25"},
      {80, 24, "Tessivar needs 80x25; this terminal is 80x24"},
      {132, 10, "Tessivar needs 80x25; this terminal is 132x10"},
      {30, 10, "Tessivar needs 80x25; this ter"},
      {80, 25, ""},
      {200, 60, ""},
      {0, 0, ""},  // a pseudo-terminal that tells no size: the screen as ever
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    // The window's size as the program finds it at start.
    auto resize = [&c] {
      winsize size{};
      size.ws_col = c.columns;
      size.ws_row = c.rows;
      ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
    };
    ProcessResult result =
        RunProgramWithStdout(bbs.bbs, bbs.Env({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}}),
                             StdoutKind::kTerminal, resize);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    if (!c.line.empty()) {
      // The terminal erased, its line, and at the end the final screen as text below it.
      EXPECT_EQ(result.out, "\x1b[0m\x1b[H\x1b[2J" + c.line + "\r\n" + piped.out);
    } else {
      EXPECT_NE(result.out.find("\x1b[2J"), std::string::npos) << "the live screen";
      EXPECT_EQ(result.out.find("Tessivar needs"), std::string::npos);
    }
  }

  // A dumb terminal gets the text anyway, and no line about its size.
  ProcessResult dumb = RunProgramWithStdout(
      bbs.bbs, bbs.Env({{"TERM", "dumb"}, {"LC_ALL", "C.UTF-8"}}), StdoutKind::kTerminal, [] {
        winsize size{};
        size.ws_col = 40;
        size.ws_row = 10;
        ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
      });
  EXPECT_EQ(dumb.out, piped.out);
  EXPECT_EQ(dumb.err, "");
#endif
}

}  // namespace
}  // namespace tessivar
