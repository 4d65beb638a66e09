// The console: the screen model cell by cell, the text dump, and the bytes the terminal
// renderer sends, replayed on a strict terminal.
#include "platform/screen/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "platform/os/syscalls.h"
#include "platform/text/cp437.h"
#include "support/fixture.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

using testing::ColoursAre;
using testing::CursorAt;
using testing::ReplayTerminal;
using testing::RowText;
using testing::ScreenRow;
using testing::ShowsModel;
using testing::TempDir;
using testing::TerminalConsole;
using testing::TerminalReplay;

void Put(Console& console, std::string_view text) {
  for (char c : text) PutChar(console.screen, static_cast<unsigned char>(c));
}

/// A terminal console that has been cleared, with the clear's bytes already taken away.
struct ClearedTerminal : TerminalConsole {
  explicit ClearedTerminal(bool utf8 = true, bool colour = true) : TerminalConsole(utf8, colour) {
    ClearScreen(console.screen);
    FlushConsole(console);
    clear_bytes = stream;
    stream.clear();
    flushes = 0;
  }
  std::string clear_bytes;
};

// --- Code page 437 ---

TEST(Cp437, GlyphsOfControlBytesAndHighHalf) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"},
      {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {' ', " "},       {'A', "A"},       {'~', "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x84, "\u00E4"}, {0x9B, "\u00A2"}, {0xAF, "\u00BB"},
      {0xB0, "\u2591"}, {0xC4, "\u2500"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xF9, "\u2219"},
      {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8) << "byte " << int(c.byte);
  }
}

TEST(Cp437, HighHalfReadsAsTheCodePage) {
  const char* rows[8] = {
      "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
      "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
  };
  for (int row = 0; row < 8; ++row) {
    std::string glyphs;
    for (int c = 0x80 + row * 16; c < 0x90 + row * 16; ++c) {
      glyphs += Cp437ToUtf8(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(glyphs, rows[row]) << "bytes from " << 0x80 + row * 16;
  }
}

TEST(Cp437, EveryGlyphIsOnePrintableCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    TerminalReplay replay = ReplayTerminal(Cp437ToUtf8(static_cast<unsigned char>(byte)));
    EXPECT_TRUE(replay.faults.empty()) << "byte " << byte << ": " << replay.faults[0];
    EXPECT_FALSE(replay.plain.empty()) << "byte " << byte;
  }
}

TEST(Cp437, ALocaleOtherThanUtf8GetsItsOwnCharactersAndNoControlByte) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows console takes UTF-16 whatever its code page: no locale's "
                  "character set is used";
#endif
  // The tests run in the C locale: ASCII alone.
  EXPECT_EQ(LocaleGlyphs(), AsciiGlyphs());
  for (int byte = 0; byte < 256; ++byte) {
    std::string expected = byte == 0                      ? " "
                           : byte >= 0x20 && byte <= 0x7E ? std::string(1, static_cast<char>(byte))
                                                          : "?";
    EXPECT_EQ(AsciiGlyphs()[byte], expected) << "byte " << byte;
  }

  std::string locales = testing::Latin1Locales();
  if (locales.empty()) GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
  testing::SetVariable("LOCPATH", locales.c_str());
  ASSERT_NE(setlocale(LC_CTYPE, "en_US.ISO-8859-1"), nullptr);
  GlyphTable latin1 = LocaleGlyphs();
  setlocale(LC_CTYPE, "C");
  testing::SetVariable("LOCPATH", nullptr);
  EXPECT_EQ(latin1[0x82], "\xE9") << "e acute";
  EXPECT_EQ(latin1[0xE1], "\xDF") << "sharp s";
  EXPECT_EQ(latin1[0xF8], "\xB0") << "degree sign";
  EXPECT_EQ(latin1[0xFF], "\xA0") << "no-break space";
  EXPECT_EQ(latin1[0x14], "\xB6") << "the pilcrow that 0x14 shows";
  EXPECT_EQ(latin1[0xC4], "?") << "Latin-1 has no box drawing";
  EXPECT_EQ(latin1[0x1B], "?") << "nor the arrow that ESC shows";
  EXPECT_EQ(latin1['A'], "A");
  for (int byte = 0; byte < 256; ++byte) {
    ASSERT_EQ(latin1[byte].size(), 1u) << "byte " << byte;
    unsigned char sent = static_cast<unsigned char>(latin1[byte][0]);
    EXPECT_FALSE(sent < 0x20 || sent == 0x7F || (sent >= 0x80 && sent <= 0x9F)) << "byte " << byte;
  }
}

// --- The model ---

TEST(ConsoleModel, PutCharWritesInCurrentColoursAndWrapsAfterColumn80) {
  Console console;
  MoveCursor(console.screen, 78, 3);
  SetColours(console.screen, 14, 1);
  Put(console, "ABCDE");
  EXPECT_EQ(ScreenRow(console, 3).substr(77), "ABC");
  EXPECT_EQ(RowText(console, 4), "DE");
  EXPECT_TRUE(ColoursAre(console, 3, 78, 80, 14, 1));
  EXPECT_TRUE(ColoursAre(console, 4, 1, 2, 14, 1));
  EXPECT_TRUE(ColoursAre(console, 4, 3, 80, kStartupColour, kStartupColour));
  EXPECT_TRUE(CursorAt(console, 3, 4));
}

TEST(ConsoleModel, ScrollsAtTheBottomRowWithANewRowInCurrentColours) {
  Console console;
  for (int row = 1; row <= kScreenRows; ++row) {
    MoveCursor(console.screen, 1, row);
    Put(console, "row " + std::to_string(row));
  }
  SetColours(console.screen, 2, 5);
  MoveCursor(console.screen, 80, 25);
  Put(console, "!");  // the last cell: the screen goes up one row
  EXPECT_EQ(RowText(console, 1), "row 2");
  EXPECT_EQ(RowText(console, 23), "row 24");
  EXPECT_EQ(RowText(console, 24), "row 25" + std::string(73, ' ') + "!");
  EXPECT_EQ(RowText(console, 25), "");
  EXPECT_TRUE(ColoursAre(console, 25, 1, 80, 2, 5));
  EXPECT_TRUE(CursorAt(console, 1, 25));

  EndLine(console.screen);  // a line end at the bottom scrolls too
  EXPECT_EQ(RowText(console, 1), "row 3");
  EXPECT_EQ(RowText(console, 23), "row 25" + std::string(73, ' ') + "!");
  EXPECT_TRUE(CursorAt(console, 1, 25));
}

TEST(ConsoleModel, BackspaceMovesLeftWithoutErasingAndStopsAtColumnOne) {
  Console console;
  MoveCursor(console.screen, 1, 7);
  Put(console, "\b\bAB\bC");  // at column 1 a backspace stays there
  EXPECT_EQ(RowText(console, 7), "AC");
  EXPECT_TRUE(CursorAt(console, 3, 7));
  Put(console, "\b\b\b\b");
  EXPECT_TRUE(CursorAt(console, 1, 7));  // not back onto row 6
  EXPECT_EQ(RowText(console, 7), "AC");
  Put(console, "x");
  EXPECT_EQ(RowText(console, 7), "xC");
}

TEST(ConsoleModel, EveryOtherByteIsAGlyphInItsCell) {
  Console console;
  std::string bytes;
  for (int c = 0; c < 256; ++c) {
    if (c != 8) bytes += static_cast<char>(c);
  }
  MoveCursor(console.screen, 1, 2);
  Put(console, bytes);
  std::string shown;
  for (int row = 2; row <= 5; ++row) shown += ScreenRow(console, row);
  EXPECT_EQ(shown.substr(0, bytes.size()), bytes);
}

TEST(ConsoleModel, ClearScreenUsesCurrentColoursAndHomesTheCursor) {
  Console console;
  Put(console, "left over");
  SetColours(console.screen, 7, 0);
  MoveCursor(console.screen, 40, 20);
  ClearScreen(console.screen);
  EXPECT_TRUE(Cleared(console.screen));
  EXPECT_TRUE(CursorAt(console, 1, 1));
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(RowText(console, row), "");
    EXPECT_TRUE(ColoursAre(console, row, 1, 80, 7, 0));
  }
}

TEST(ConsoleModel, MoveCursorIsClampedToTheScreen) {
  Console console;
  MoveCursor(console.screen, 0, 0);
  EXPECT_TRUE(CursorAt(console, 1, 1));
  MoveCursor(console.screen, 81, 26);
  EXPECT_TRUE(CursorAt(console, 80, 25));
  MoveCursor(console.screen, -5, 12);
  EXPECT_TRUE(CursorAt(console, 1, 12));
}

TEST(ScreenText, TrimsRowsKeepsInnerEmptyRowsAndLeavesOutTrailingOnes) {
  Console console;
  EXPECT_EQ(ScreenText(console), "");
  MoveCursor(console.screen, 3, 1);
  Put(console, "Tessivar   ");
  MoveCursor(console.screen, 1, 3);
  Put(console, std::string("\xC4\xC4\x01\x00", 4) + "end");
  EXPECT_EQ(ScreenText(console), "  Tessivar\n\n\u2500\u2500\u263A end\n");
  MoveCursor(console.screen, 80, 25);
  Put(console, "\xAF");  // scrolls: row 1 goes, the chevron lands on row 24
  EXPECT_EQ(ScreenText(console), "\n\u2500\u2500\u263A end\n" + std::string(21, '\n') +
                                     std::string(79, ' ') + "\u00BB\n");
}

// --- What reaches the user ---

TEST(ConsoleOutput, BeforeTheClearLinesGoOutPlainInBothModes) {
  for (ConsoleMode mode : {ConsoleMode::kText, ConsoleMode::kTerminal}) {
    std::string out;
    Console console;
    console.output.mode = mode;
    console.output.sink = [&out](std::string_view bytes) { out.append(bytes); };
    SetColours(console.screen, 12, 0);
    WritePlainLine(console.screen, "SYSPATHS.CFG not found!");
    WritePlainLine(console.screen, "bad \x1b[2J\x07\x84");
    EXPECT_EQ(out, "") << "nothing goes out before the caller flushes";
    FlushConsole(console);
    EXPECT_EQ(out, "SYSPATHS.CFG not found!\nbad \u2190[2J\u2022\u00E4\n");
    FinishConsole(console);
    EXPECT_EQ(out, "SYSPATHS.CFG not found!\nbad \u2190[2J\u2022\u00E4\n")
        << "the end adds nothing when the screen was never drawn";
  }
}

TEST(ConsoleOutput, PlainLinesOnALegacyTerminal) {
  TerminalConsole terminal(/*utf8=*/false);
  WritePlainLine(terminal.console.screen, "\x1b\x84\xC4\xE1ok");
  FlushConsole(terminal.console);
  EXPECT_EQ(terminal.stream, "????ok\n") << "the C locale: ASCII alone";

  TerminalConsole latin1(/*utf8=*/false);
  GlyphTable glyphs = AsciiGlyphs();
  glyphs[0x84] = "\xE4";
  latin1.console.output.locale_glyphs = std::make_shared<const GlyphTable>(glyphs);
  WritePlainLine(latin1.console.screen, "\x1b\x84\xC4\xE1ok");
  FlushConsole(latin1.console);
  EXPECT_EQ(latin1.stream, "?\xE4??ok\n") << "the locale's own character where it has one";
}

TEST(ConsoleOutput, TextModeWritesNothingDuringTheRunThenTheScreen) {
  std::string out;
  int flushes = 0;
  Console console;
  console.output.mode = ConsoleMode::kText;
  console.output.sink = [&](std::string_view bytes) {
    out.append(bytes);
    ++flushes;
  };
  ClearScreen(console.screen);
  MoveCursor(console.screen, 5, 2);
  SetColours(console.screen, 14, 0);
  Put(console, "Scanning \x1b");
  EndLine(console.screen);
  FlushConsole(console);
  EXPECT_EQ(flushes, 0);
  FinishConsole(console);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(out, "\n    Scanning \u2190\n");
}

TEST(Renderer, ClearResetsHomesAndErasesInTheCurrentColours) {
  ClearedTerminal plain;
  EXPECT_EQ(plain.clear_bytes, "\x1b[0m\x1b[H\x1b[2J");

  TerminalConsole grey;
  SetColours(grey.console.screen, 7, 0);
  ClearScreen(grey.console.screen);
  FlushConsole(grey.console);
  EXPECT_EQ(grey.stream, "\x1b[0m\x1b[37;40m\x1b[H\x1b[2J");
  EXPECT_TRUE(ShowsModel(ReplayTerminal(grey.stream), grey.console));
}

TEST(Renderer, ColoursMapDosOrderOntoAnsi) {
  struct Case {
    int foreground;
    int background;
    const char* sgr;
  };
  const Case cases[] = {
      {0, 0, "\x1b[30;40m"},  {1, 1, "\x1b[34;44m"},  {2, 2, "\x1b[32;42m"},
      {3, 3, "\x1b[36;46m"},  {4, 4, "\x1b[31;41m"},  {5, 5, "\x1b[35;45m"},
      {6, 6, "\x1b[33;43m"},  {7, 7, "\x1b[37;47m"},  {8, 0, "\x1b[90;40m"},
      {9, 0, "\x1b[94;40m"},  {10, 0, "\x1b[92;40m"}, {11, 0, "\x1b[96;40m"},
      {12, 0, "\x1b[91;40m"}, {13, 0, "\x1b[95;40m"}, {14, 0, "\x1b[93;40m"},
      {15, 0, "\x1b[97;40m"}, {7, 0, "\x1b[37;40m"},
  };
  for (const Case& c : cases) {
    ClearedTerminal terminal;
    SetColours(terminal.console.screen, c.foreground, c.background);
    PutChar(terminal.console.screen, 'x');
    FlushConsole(terminal.console);
    EXPECT_EQ(terminal.stream, std::string(c.sgr) + "x")
        << "colours " << c.foreground << "/" << c.background;
  }
}

TEST(Renderer, SendsOnlyTheColoursAndPlacesThatChange) {
  ClearedTerminal terminal;
  Console& console = terminal.console;
  SetColours(console.screen, 14, 0);
  Put(console, "ab");
  SetColours(console.screen, 12, 0);  // only the foreground changes
  Put(console, "c");
  SetColours(console.screen, 12, 4);  // only the background
  Put(console, "d");
  SetColours(console.screen, 1, 2);
  SetColours(console.screen, 12, 4);  // colours set and set back draw nothing
  MoveCursor(console.screen, 70, 9);
  MoveCursor(console.screen, 5, 1);  // the next place anyway: no CUP
  Put(console, "e");
  SetColours(console.screen, kStartupColour, kStartupColour);
  MoveCursor(console.screen, 10, 2);
  Put(console, "f");
  FlushConsole(console);
  EXPECT_EQ(terminal.stream,
            "\x1b[93;40mab\x1b[91mc\x1b[41md"
            "e\x1b[2;10H\x1b[39;49mf");
  TerminalReplay replay = ReplayTerminal(terminal.clear_bytes + terminal.stream);
  EXPECT_TRUE(ShowsModel(replay, console));
}

TEST(Renderer, PlacesTheCursorItselfAfterColumn80) {
  ClearedTerminal terminal;
  Console& console = terminal.console;
  MoveCursor(console.screen, 79, 3);
  Put(console, "WXYZ");
  FlushConsole(console);
  EXPECT_EQ(terminal.stream, "\x1b[3;79HWX\x1b[4;1HYZ");
  EXPECT_TRUE(ShowsModel(ReplayTerminal(terminal.clear_bytes + terminal.stream), console));

  terminal.stream.clear();
  MoveCursor(console.screen, 80, 5);
  Put(console, "!");
  FlushConsole(console);  // the flush leaves the terminal's cursor where the model has it
  EXPECT_EQ(terminal.stream, "\x1b[5;80H!\x1b[6;1H");
}

TEST(Renderer, AfterAScrollTheTerminalShowsTheModel) {
  ClearedTerminal terminal;
  Console& console = terminal.console;
  for (int row = 1; row <= kScreenRows; ++row) {
    SetColours(console.screen, row % 16, row % 8);
    WritePlainLine(console.screen, "line " + std::to_string(row));
  }
  SetColours(console.screen, 11, 1);
  Put(console, "after");
  FlushConsole(console);
  EXPECT_EQ(RowText(console, 1), "line 2");
  EXPECT_EQ(RowText(console, 25), "after");
  EXPECT_TRUE(ShowsModel(ReplayTerminal(terminal.clear_bytes + terminal.stream), console));
}

TEST(Renderer, NoColourMeansNoColourSequencesButTheSamePlaces) {
  ClearedTerminal terminal(/*utf8=*/true, /*colour=*/false);
  Console& console = terminal.console;
  SetColours(console.screen, 14, 4);
  MoveCursor(console.screen, 78, 10);
  Put(console, "abcd");
  SetColours(console.screen, 7, 0);
  MoveCursor(console.screen, 1, 25);
  WritePlainLine(console.screen, "scrolls");
  FlushConsole(console);
  FinishConsole(console);
  std::string all = terminal.clear_bytes + terminal.stream;
  TerminalReplay replay = ReplayTerminal(all);
  for (const std::string& sequence : replay.sequences) {
    if (sequence.back() == 'm') {
      EXPECT_EQ(sequence, "[0m") << "only the clear's reset";
    }
  }
  EXPECT_EQ(terminal.clear_bytes, "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_TRUE(ShowsModel(replay, console));
}

TEST(Renderer, ATerminalOfTheCLocaleGetsAsciiAlone) {
  ClearedTerminal terminal(/*utf8=*/false);
  Console& console = terminal.console;
  Put(console, std::string("\xC4\xAF\x1b\x0d\x00\x9B\x84Ok", 9));
  FlushConsole(console);
  EXPECT_EQ(terminal.stream, "???? ??Ok");
  EXPECT_TRUE(ShowsModel(ReplayTerminal(terminal.clear_bytes + terminal.stream, false), console));
}

TEST(Renderer, FinishResetsAttributesAndLeavesTheCursorWhereTheModelHasIt) {
  ClearedTerminal terminal;
  Console& console = terminal.console;
  SetColours(console.screen, 7, 0);
  MoveCursor(console.screen, 1, 12);
  Put(console, "x");
  MoveCursor(console.screen, 1, 13);
  FinishConsole(console);
  EXPECT_EQ(terminal.stream, "\x1b[12;1H\x1b[37;40mx\x1b[0m\x1b[13;1H");
  EXPECT_EQ(terminal.flushes, 1);

  ClearedTerminal untouched;  // colours never set: nothing to reset, the cursor is home
  FinishConsole(untouched.console);
  EXPECT_EQ(untouched.stream, "");
}

// A stop gives the terminal back below the screen in its own colours with the cursor shown;
// after it the screen is painted whole again, on a terminal that others may have written to.
TEST(Renderer, RestoreGivesTheTerminalBackAndRepaintDrawsEveryCell) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "NO_COLOR");
    ClearedTerminal terminal(/*utf8=*/true, colour);
    Console& console = terminal.console;
    SetColours(console.screen, 14, 1);
    MoveCursor(console.screen, 3, 12);
    Put(console, "status");
    MoveCursor(console.screen, 40, 20);
    Put(console, "\xC4\xC4");
    FlushConsole(console);
    std::string before = terminal.clear_bytes + terminal.stream;
    terminal.stream.clear();

    RestoreTerminal(console);
    // Under NO_COLOR no colour was ever sent, so there is none to reset.
    EXPECT_EQ(terminal.stream, std::string(colour ? "\x1b[0m" : "") + "\x1b[?25h\x1b[25;1H\r\n");
    TerminalReplay left = ReplayTerminal(before + terminal.stream);
    EXPECT_TRUE(left.faults.empty()) << left.faults.front();
    EXPECT_TRUE(left.left_screen);

    // Meanwhile the shell wrote a line and set its own colours.
    terminal.stream.clear();
    RepaintTerminal(console);
    TerminalReplay repainted = ReplayTerminal("\x1b[31mjob stopped\n" + terminal.stream);
    EXPECT_TRUE(ShowsModel(repainted, console));
    EXPECT_EQ(terminal.stream.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  }
}

// A signal between two frames: the cells not yet drawn reach the terminal before it is given back,
// so the screen left above the prompt is the one the run stood at.
TEST(Renderer, RestoreDrawsTheFrameThatWasDue) {
  ClearedTerminal terminal;
  Console& console = terminal.console;
  console.output.frame_interval_ns = 1'000'000'000 / 60;
  FlushConsole(console);  // a frame has just gone out: the next is not due
  MoveCursor(console.screen, 3, 12);
  Put(console, "Duplicates Found: 7");
  ASSERT_EQ(terminal.stream, "");
  RestoreTerminal(console);
  EXPECT_TRUE(terminal.stream.starts_with("\x1b[12;3HDuplicates Found: 7")) << terminal.stream;
  EXPECT_TRUE(terminal.stream.ends_with("\x1b[?25h\x1b[25;1H\r\n"));
}

int64_t g_now_ns = 0;

// Any mix of operations, every byte value among the glyphs: the strict terminal ends up showing
// exactly the model, and the stream never leans on the terminal or sends what changes nothing.
TEST(Renderer, TerminalMatchesTheModelAfterAnyMixOfOperations) {
  testing::SysCallsGuard guard;
  Sys().realtime_ns = [] { return g_now_ns; };
  for (bool utf8 : {true, false}) {
    for (bool colour : {true, false}) {
      for (bool frames : {false, true}) {
        TerminalConsole terminal(utf8, colour);
        Console& console = terminal.console;
        // A frame rate: the flushes of the writer go out only when a frame is due, on a clock
        // that moves by a random step, so many changes come between two frames.
        if (frames) console.output.frame_interval_ns = 1'000'000'000 / 60;
        g_now_ns = int64_t{1} << 40;
        std::mt19937 random(utf8 * 2 + colour + 1995);
        auto pick = [&random](int low, int high) {
          return std::uniform_int_distribution<int>(low, high)(random);
        };
        ClearScreen(console.screen);
        for (int step = 0; step < 4000; ++step) {
          switch (pick(0, 9)) {
            case 0:
              MoveCursor(console.screen, pick(1, 80), pick(1, 25));
              break;
            case 1:
              SetColours(console.screen, pick(-1, 15), pick(-1, 7));
              break;
            case 2:
              EndLine(console.screen);
              break;
            case 3:
              if (frames) {
                g_now_ns += pick(0, 4'000'000);
                FlushWhenDue(console);
              } else {
                FlushConsole(console);
              }
              break;
            case 4:
              if (pick(0, 20) == 0) ClearScreen(console.screen);
              break;
            default:
              PutChar(console.screen, static_cast<unsigned char>(pick(0, 255)));
          }
        }
        FlushConsole(console);
        EXPECT_TRUE(ShowsModel(ReplayTerminal(terminal.stream, utf8), console))
            << "utf8 " << utf8 << ", colour " << colour << ", frames " << frames;
      }
    }
  }
}

TEST(Renderer, AtAFrameRateOnlyTheLastStateOfEachFrameGoesOut) {
  testing::SysCallsGuard guard;
  Sys().realtime_ns = [] { return g_now_ns; };
  g_now_ns = int64_t{1} << 40;
  ClearedTerminal terminal;
  Console& console = terminal.console;
  console.output.frame_interval_ns = 1'000'000'000 / 60;
  FlushWhenDue(console);  // the first frame is due at once
  int frames = terminal.flushes;

  // A count drawn a thousand times within one frame: nothing goes out.
  for (int count = 1; count <= 1000; ++count) {
    MoveCursor(console.screen, 10, 5);
    Put(console, std::to_string(count));
    FlushWhenDue(console);
  }
  EXPECT_EQ(terminal.flushes, frames);
  EXPECT_EQ(RowText(console, 5), "         1000");

  // The next frame sends the last count alone, and the terminal shows the model.
  g_now_ns += console.output.frame_interval_ns;
  FlushWhenDue(console);
  EXPECT_EQ(terminal.flushes, frames + 1);
  EXPECT_LT(terminal.stream.size(), 20u) << terminal.stream;
  TerminalReplay replay = ReplayTerminal(terminal.clear_bytes + terminal.stream);
  EXPECT_TRUE(ShowsModel(replay, console));

  // A flush asked for outright goes out at once, whatever the frame rate.
  Put(console, "!");
  FlushConsole(console);
  EXPECT_EQ(terminal.flushes, frames + 2);
  EXPECT_TRUE(ShowsModel(ReplayTerminal(terminal.clear_bytes + terminal.stream), console));
}

// --- The terminal behind the output: its size and its input modes ---

using testing::ShowsGlyphsOf;
using testing::TestTerminal;

/// A cleared terminal console whose output has the test's own terminal device behind it.
struct DeviceTerminal : ClearedTerminal {
  explicit DeviceTerminal(bool utf8 = true) : ClearedTerminal(utf8) {
    TestTerminal::Reset();
    console.output.device = &TestTerminal::device;
    all = clear_bytes;
  }
  /// What the stream got since the last call; `all` keeps the whole of it.
  std::string Sent() {
    std::string sent = stream;
    all += stream;
    stream.clear();
    return sent;
  }
  std::string all;
};

// Smaller than 80x25 the terminal would wrap and scroll the screen: it gets one line saying what
// it needs, cut to its width, and nothing else until it fits again; then every cell.
TEST(TerminalSize, TooSmallHoldsTheDrawingAndFitsAgainWhole) {
  DeviceTerminal terminal;
  Console& console = terminal.console;
  SetColours(console.screen, 14, 1);
  MoveCursor(console.screen, 3, 12);
  Put(console, "status");
  FlushConsole(console);
  terminal.Sent();

  TestTerminal::columns = 60;
  TestTerminal::rows = 20;
  TerminalResized(console);
  EXPECT_TRUE(TerminalTooSmall(console));
  EXPECT_TRUE(FrameDue(console));
  FlushWhenDue(console);
  EXPECT_EQ(terminal.Sent(), "\x1b[0m\x1b[H\x1b[2JTessivar needs 80x25; this terminal is 60x20");

  // Held: the screen goes on changing, and nothing of it goes out.
  MoveCursor(console.screen, 3, 13);
  Put(console, "more");
  EXPECT_FALSE(FrameDue(console));
  FlushWhenDue(console);
  FlushConsole(console);
  EXPECT_EQ(terminal.Sent(), "");

  TestTerminal::columns = 20;
  TerminalResized(console);
  FlushConsole(console);
  EXPECT_EQ(terminal.Sent(), "\x1b[H\x1b[2JTessivar needs 80x25") << "cut so that it never wraps";

  TestTerminal::columns = 80;
  TestTerminal::rows = 25;
  TerminalResized(console);
  EXPECT_FALSE(TerminalTooSmall(console));
  FlushWhenDue(console);
  std::string repaint = terminal.Sent();
  EXPECT_TRUE(repaint.starts_with("\x1b[H\x1b[2J")) << repaint.substr(0, 20);
  EXPECT_TRUE(ShowsGlyphsOf(ReplayTerminal(repaint), console)) << "every cell again";
  EXPECT_TRUE(ShowsModel(ReplayTerminal(terminal.all), console));
}

// A resize that leaves the terminal big enough gets every cell again too (a shrinking window may
// have cut what it showed), at the next frame and not before.
TEST(TerminalSize, AResizeDrawsEveryCellAgainAtTheNextFrame) {
  testing::SysCallsGuard guard;
  Sys().realtime_ns = [] { return g_now_ns; };
  g_now_ns = int64_t{1} << 40;
  DeviceTerminal terminal;
  Console& console = terminal.console;
  console.output.frame_interval_ns = 1'000'000'000 / 60;
  MoveCursor(console.screen, 10, 5);
  Put(console, "Total Processed:  7.99%");
  FlushConsole(console);
  terminal.Sent();

  TestTerminal::columns = 100;
  TestTerminal::rows = 30;
  TerminalResized(console);
  FlushWhenDue(console);
  EXPECT_EQ(terminal.Sent(), "") << "the frame is not due yet";
  g_now_ns += console.output.frame_interval_ns;
  FlushWhenDue(console);
  std::string repaint = terminal.Sent();
  EXPECT_TRUE(repaint.starts_with("\x1b[H\x1b[2J")) << repaint.substr(0, 20);
  EXPECT_TRUE(ShowsGlyphsOf(ReplayTerminal(repaint), console));
  EXPECT_TRUE(ShowsModel(ReplayTerminal(terminal.all), console));
}

// Still too small at the end, the terminal gets the final screen as the text output writes it,
// in its own glyphs, below its line; an interrupted run's line after it. Given back for a stop,
// the prompt comes below the line; after fg the line is shown again.
TEST(TerminalSize, TooSmallAtTheEndTheFinalScreenFollowsAsText) {
  const std::string line = "Tessivar needs 80x25; this terminal is 70x25";
  const std::string held = "\x1b[0m\x1b[H\x1b[2J" + line;
  for (bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "interrupted" : "finished");
    DeviceTerminal terminal(/*utf8=*/false);
    Console& console = terminal.console;
    SetColours(console.screen, 14, 1);
    MoveCursor(console.screen, 1, 2);
    Put(console, "\xC4 status");
    FlushConsole(console);
    terminal.Sent();
    TestTerminal::columns = 70;
    TerminalResized(console);
    if (interrupted) {
      FinishInterrupted(console, "*** Interrupted by SIGINT");
      EXPECT_EQ(terminal.Sent(), held + "\r\n\n? status\n*** Interrupted by SIGINT\n");
    } else {
      FinishConsole(console);
      EXPECT_EQ(terminal.Sent(), held + "\r\n\n? status\n");
    }
  }

  DeviceTerminal terminal;
  Console& console = terminal.console;
  TestTerminal::columns = 70;
  TerminalResized(console);
  FlushConsole(console);
  terminal.Sent();
  RestoreTerminal(console);
  EXPECT_EQ(terminal.Sent(), "\x1b[?25h\r\n");
  RepaintTerminal(console);
  EXPECT_EQ(terminal.Sent(), held);
}

// Echo and line mode go off at the first frame, only for a run in the terminal's foreground, and
// come back at every end and at a stop; after fg they go off again, unless the run went on in
// the background.
TEST(TerminalInput, EchoIsOffWhileTheScreenIsShownInTheForeground) {
  struct Case {
    const char* name;
    bool foreground;
    ConsoleMode mode;
    const char* steps;     ///< c clear, f flush, s stop, g fg, e end, i interrupted end, l plain
                           ///< line; and b (on in the background), t (too small), which call
                           ///< nothing
    const char* expected;  ///< the calls so far after each step that calls, '|' between
  };
  const Case cases[] = {
      {"a run", true, ConsoleMode::kTerminal, "cfe", "|quiet |quiet restore "},
      {"a stop and fg", true, ConsoleMode::kTerminal, "cfsge",
       "|quiet |quiet restore |quiet restore quiet |quiet restore quiet restore "},
      {"a stop, then bg", true, ConsoleMode::kTerminal, "cfsbge",
       "|quiet |quiet restore |quiet restore |quiet restore "},
      {"interrupted", true, ConsoleMode::kTerminal, "cfi", "|quiet |quiet restore "},
      {"too small", true, ConsoleMode::kTerminal, "tcfe", "|quiet |quiet restore "},
      {"too small, interrupted", true, ConsoleMode::kTerminal, "tcfi", "|quiet |quiet restore "},
      {"in the background", false, ConsoleMode::kTerminal, "cfsge", "||||"},
      {"text mode", true, ConsoleMode::kText, "cfe", "||"},
      {"ended before the screen", true, ConsoleMode::kTerminal, "lfe", "||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalConsole terminal;
    Console& console = terminal.console;
    TestTerminal::Reset();
    TestTerminal::foreground = c.foreground;
    console.output.mode = c.mode;
    console.output.device = &TestTerminal::device;
    std::string calls;
    bool first = true;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      switch (*step) {
        case 'c':
          ClearScreen(console.screen);
          break;
        case 'f':
          FlushConsole(console);
          break;
        case 's':
          RestoreTerminal(console);
          break;
        case 'g':
          RepaintTerminal(console);
          break;
        case 'b':
          TestTerminal::foreground = false;
          continue;
        case 'e':
          FinishConsole(console);
          break;
        case 'i':
          FinishInterrupted(console, "*** Interrupted by SIGTERM");
          break;
        case 'l':
          WritePlainLine(console.screen, "SYSPATHS.CFG not found!");
          break;
        case 't':
          SetTerminalSize(console, 60, 20);
          continue;
      }
      calls += (first ? "" : "|") + TestTerminal::input_calls;
      first = false;
    }
    EXPECT_EQ(calls, c.expected);
  }
}

}  // namespace
}  // namespace tessivar
