// The real program on a pseudo-terminal: the locale's character set, NO_COLOR and a terminal
// that cannot place the cursor (TERM=dumb) decide what reaches it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

/// The users of the BBS: the first handle holds an accented letter (CP437 0x82, in the C1 range of
/// an 8-bit terminal) and an ESC.
const std::vector<UserRec> kUsers = {MakeUser("Caf\x82 \x1b[2J", "Ann Lee", "555-0101"),
                                     MakeUser("Other", "Ann Lee", "555-0101")};

/// The screen model of an in-process run of the same files.
const Console& RunInProcess(Bbs& bbs, bool utf8, bool colour) {
  bbs.environment.utf8_locale = utf8;
  bbs.environment.no_color = !colour;
  bbs.Run(ConsoleMode::kTerminal);
  return bbs.state.console;
}

TEST(RealTerminal, Utf8LocaleGetsUtf8Glyphs) {
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  ProcessResult result = RunProgramWithStdout(
      bbs.bbs, bbs.Env({{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}}), StdoutKind::kTerminal);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const Console& console = RunInProcess(bbs, true, true);
  EXPECT_TRUE(testing::ShowsModel(testing::ReplayTerminal(result.out), console));
  EXPECT_NE(result.out.find("\u2500"), std::string::npos) << "the rule character as UTF-8";
}

TEST(RealTerminal, NonUtf8LocaleGetsCp437BytesWithTheControlRangeReplaced) {
  Bbs bbs;
  bbs.WriteFiles(kUsers);
  const Console& console = RunInProcess(bbs, false, true);
  for (const char* variable : {"LC_ALL", "LANG"}) {
    SCOPED_TRACE(variable);
    ProcessResult result = RunProgramWithStdout(
        bbs.bbs, bbs.Env({{"TERM", "xterm"}, {variable, "C"}}), StdoutKind::kTerminal);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(testing::ShowsModel(testing::ReplayTerminal(result.out, false), console));
    EXPECT_NE(result.out.find('\xC4'), std::string::npos) << "the rule character as CP437";
    EXPECT_EQ(result.out.find("\u2500"), std::string::npos);
    EXPECT_NE(result.out.find("Caf. .[2J"), std::string::npos) << "0x82 and ESC replaced";
    for (unsigned char c : result.out) {
      EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << "C1 control byte " << int(c);
      EXPECT_FALSE(c < 0x20 && c != 0x1B) << "C0 control byte " << int(c);
    }
  }
}

TEST(RealTerminal, NoColorSendsPositionsButNoColours) {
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
}

}  // namespace
}  // namespace tessivar
