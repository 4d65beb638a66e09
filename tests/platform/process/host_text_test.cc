// Host names among CP437 bytes: a directory, a drive table entry or an argument typed in UTF-8
// shows as typed, on the CP437 screen in its nearest glyphs, and no byte of it reaches the
// terminal as a control.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/console.h"
#include "platform/text/cp437.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

TEST(HostText, UnicodeCharactersAmongCp437Bytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string cp437;  ///< for the screen
    std::string utf8;   ///< for standard error and plain lines
  };
  const Case cases[] = {
      {"ASCII", "C:\\BBS\\DATA", "C:\\BBS\\DATA", "C:\\BBS\\DATA"},
      {"UTF-8 letters CP437 has", "/home/j\xC3\xB6rg/\xC3\xA9t\xC3\xA9", "/home/j\x94rg/\x82t\x82",
       "/home/j\xC3\xB6rg/\xC3\xA9t\xC3\xA9"},
      {"UTF-8 letters CP437 lacks",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "?\xA2"
       "d? ? ?",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"UTF-8 of a CP437 box glyph", "\xE2\x94\x80", "\xC4", "\xE2\x94\x80"},
      {"CP437 bytes of a DOS path", "C:\\\x94\x81\\\xE1", "C:\\\x94\x81\\\xE1",
       "C:\\\u00F6\u00FC\\\u00DF"},
      // Control bytes stay bytes on the screen (the writer shows them as glyphs) and go out as
      // their glyphs; a C1 control is valid UTF-8 and still no character of a name.
      {"controls", "\x1b[2J\x07\x7f", "\x1b[2J\x07\x7f", "\u2190[2J\u2022\u2302"},
      {"C1 control as UTF-8",
       "\xC2\x9B"
       "1m",
       "\xC2\x9B"
       "1m",
       "\u252C\u00A2"
       "1m"},
      // Not UTF-8: an overlong slash, a surrogate, a sequence cut short at the end.
      {"malformed sequences", "\xC0\xAF\xED\xA0\x80\xE2\x94", "\xC0\xAF\xED\xA0\x80\xE2\x94",
       "\u2514\u00BB\u03C6\u00E1\u00C7\u0393\u00F6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HostTextToCp437(c.text), c.cp437);
    EXPECT_EQ(HostTextToUtf8(c.text), c.utf8);
  }
}

TEST(HostText, PlainHostLineAsTypedInTheModelsNearestGlyphs) {
  const std::string line =
      "the working directory /srv/j\xC3\xB6rg\b/\xC5\x81"
      "\x1b[2J lies on no drive";
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "legacy");
    testing::TerminalConsole terminal(utf8);
    WritePlainHostLine(terminal.console.screen, line);
    FlushConsole(terminal.console);
    // The model: one cell for each character, the backspace as '?' so it cannot step back. A
    // legacy terminal gets the locale's own characters, '?' where it has none, as every line.
    EXPECT_EQ(testing::RowText(terminal.console, 1),
              "the working directory /srv/j\x94rg?/?\x1b[2J lies on no drive");
    EXPECT_TRUE(testing::CursorAt(terminal.console, 1, 2));
    testing::TerminalReplay replay = testing::ReplayTerminal(terminal.stream, utf8);
    EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
    EXPECT_TRUE(replay.sequences.empty()) << "no byte of the line drives the terminal";
    EXPECT_EQ(replay.plain,
              utf8 ? "the working directory /srv/j\u00F6rg\u25D8/\u0141\u2190[2J lies on no drive\n"
                   : "the working directory /srv/j?rg?/??[2J lies on no drive\n");
  }
}

}  // namespace
}  // namespace tessivar
