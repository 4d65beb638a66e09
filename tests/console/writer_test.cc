// The colour-coded writer and the error lines, checked on the screen model cell by cell, and
// through a strict terminal replaying what the renderer sent.
#include "console/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_end.h"
#include "console/colour_table.h"
#include "platform/screen/console.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

using testing::ColoursAre;
using testing::CurrentColoursAre;
using testing::CursorAt;
using testing::ReplayTerminal;
using testing::RowText;
using testing::ScreenRow;
using testing::ShowsModel;
using testing::TerminalConsole;
using testing::TerminalReplay;

/// ^C followed by the code character k.
std::string Code(char k) {
  // The braces build a string of exactly two bytes, so Code('\0') keeps its NUL as the code
  // character. With parentheses the first value would be taken as a count, giving three copies of
  // k.
  return std::string{'\x03', k};
}

TEST(ColourTable, CodesOfTheSystemAndEntriesNotListed) {
  struct Case {
    int code;
    int foreground;
    int background;
  };
  // The table is indexed by the raw byte, without folding case: entry 'a' is 15 on 0 here,
  // whatever 'A' holds. The pairs 191/192 beside 196 and 210 beside 211 pin where special entries
  // stop and 15 on 0 applies.
  const Case cases[] = {
      {'-', 8, 0},  {'0', 7, 0},  {'1', 11, 0}, {'2', 14, 0}, {'6', 12, 0},
      {'7', 9, 0},  {'9', 3, 0},  {'B', 13, 0}, {'U', 15, 0}, {3, 0, 4},
      {14, 4, 6},   {38, 15, 4},  {'N', 0, 3},  {'Z', 15, 3}, {96, 13, 0},
      {'a', 15, 0}, {'|', 15, 0}, {127, 15, 0}, {191, 15, 0}, {192, 15, 0},
      {196, 14, 0}, {207, 15, 1}, {210, 15, 7}, {211, 15, 0}, {255, 15, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourTable[c.code].foreground, c.foreground) << "code " << c.code;
    EXPECT_EQ(ColourTable[c.code].background, c.background) << "code " << c.code;
  }
  for (const ColourPair& entry : ColourTable) {
    EXPECT_LE(entry.foreground, 15);
    EXPECT_LE(entry.background, 7);  // no entry asks for blinking
  }
}

TEST(WriteCoded, CodeCharactersSelectTheirEntry) {
  struct Case {
    std::string code;
    int foreground;
    int background;
  };
  // Lower-case letters select the entry of their capital: 'b' gives 13 on 0 like 'B', and 'z'
  // gives 15 on 3 like 'Z'. '\xC4' must reach entry 196 (14 on 0), so the byte has to be used as
  // an index without its sign.
  const Case cases[] = {
      {Code('B'), 13, 0}, {Code('b'), 13, 0}, {Code('u'), 15, 0},    {Code('2'), 14, 0},
      {Code('-'), 8, 0},  {Code('|'), 15, 0}, {Code('\xC4'), 14, 0}, {Code('\x03'), 0, 4},
      {Code('z'), 15, 3}, {Code('\0'), 0, 0}, {Code('\xFF'), 15, 0},
  };
  for (const Case& c : cases) {
    Console console;
    SetColours(console.screen, 7, 0);
    MoveCursor(console.screen, 10, 4);
    // From column 10 the "<" keeps the colours already set, the two code bytes take no column, and
    // "ab" lands in columns 11 and 12, leaving the cursor at 13. For Code('\0') the letters are 0
    // on 0, yet they are still in the cells and RowText finds them.
    WriteCoded(console, "<" + c.code + "ab");
    // The cast makes a byte such as '\xC4' print as 196 where char is signed, instead of as a
    // negative number.
    std::string label = "code " + std::to_string(static_cast<unsigned char>(c.code[1]));
    EXPECT_EQ(RowText(console, 4), std::string(9, ' ') + "<ab") << label;
    EXPECT_TRUE(ColoursAre(console, 4, 10, 10, 7, 0)) << label;
    EXPECT_TRUE(ColoursAre(console, 4, 11, 12, c.foreground, c.background)) << label;
    EXPECT_TRUE(CurrentColoursAre(console, c.foreground, c.background)) << label;
    EXPECT_TRUE(CursorAt(console, 13, 4)) << label;
  }
}

TEST(WriteCoded, SeveralCodesAndTheColoursAfterEachCall) {
  Console console;
  // The closing code has no text after it. Its colours, 8 on 0, must outlast the call and colour
  // the "ror" of the next one in columns 7 to 9.
  WriteCoded(console, Code('6') + "***" + Code('U') + " Er" + Code('-'));
  EXPECT_EQ(RowText(console, 1), "*** Er");
  EXPECT_TRUE(ColoursAre(console, 1, 1, 3, 12, 0));
  EXPECT_TRUE(ColoursAre(console, 1, 4, 6, 15, 0));
  EXPECT_TRUE(CurrentColoursAre(console, 8, 0)) << "the last code stays in force";

  WriteCoded(console, "ror");
  EXPECT_TRUE(ColoursAre(console, 1, 7, 9, 8, 0));

  WriteCoded(console, Code('B'));  // nothing shown, only the colours
  EXPECT_EQ(RowText(console, 1), "*** Error");
  EXPECT_TRUE(CursorAt(console, 10, 1));
  EXPECT_TRUE(CurrentColoursAre(console, 13, 0));

  // Ending the line also resets the colours to 7 on 0, so a code given in one line does not leak
  // into the next.
  WriteCodedLine(console, Code('2') + "!");
  EXPECT_TRUE(ColoursAre(console, 1, 10, 10, 14, 0));
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
  EXPECT_TRUE(CursorAt(console, 1, 2));

  // A colour other than 7 on 0 is set first to tell a reset from a restore: WriteCodedAt puts the
  // cursor back, but leaves 7 on 0 in force and not the caller's 13 on 0. Its arguments are row
  // then column, the reverse of MoveCursor and CursorAt.
  SetColours(console.screen, 13, 0);
  WriteCodedAt(console, 5, 3, Code('1') + "at");
  EXPECT_EQ(RowText(console, 5), "  at");
  EXPECT_TRUE(ColoursAre(console, 5, 3, 4, 11, 0));
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
  EXPECT_TRUE(CursorAt(console, 1, 2));
}

TEST(WriteCoded, CodeInTheLastPlaceShowsNothingAndReadsNothingBeyond) {
  Console console;
  SetColours(console.screen, 11, 0);
  // The byte after the text's end would select yellow if it were read.
  const std::string buffer =
      "AB\x03"
      "2";
  // The view covers three of the buffer's four bytes, so the ^C is the last one it may read. The
  // literal is split in two because a hex escape takes all hex digits that follow, and "\x032"
  // would be a single character.
  WriteCoded(console, std::string_view(buffer.data(), 3));
  EXPECT_EQ(RowText(console, 1), "AB");
  EXPECT_TRUE(CursorAt(console, 3, 1));
  EXPECT_TRUE(CurrentColoursAre(console, 11, 0)) << "the colours in force stay";

  WriteCoded(console, "\x03");
  EXPECT_EQ(RowText(console, 1), "AB");
  EXPECT_TRUE(CurrentColoursAre(console, 11, 0));

  WriteCoded(console, Code('\x03') + "\x03");  // ^C^C selects entry 3; the last ^C nothing
  EXPECT_EQ(RowText(console, 1), "AB");
  EXPECT_TRUE(CurrentColoursAre(console, 0, 4));
}

/// The same cells, cursor and current colours.
bool SameScreens(const Console& a, const Console& b) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!SameCell(testing::CellAt(a, column, row), testing::CellAt(b, column, row))) return false;
    }
  }
  return a.screen.column == b.screen.column && a.screen.row == b.screen.row &&
         a.screen.foreground == b.screen.foreground && a.screen.background == b.screen.background;
}

// On a drawn screen glyphs go in as runs and prepared texts as their cells: the same screen as
// one byte at a time, for backspaces (also at column 1), the wrap after column 80, the scroll at
// row 25, and a prepared text where it fits, where it would reach column 80, after other text
// and over itself; and a write that changes no cell leaves the revision as it was.
TEST(WriteCoded, RunsAndPreparedTextsAreByteByByteWrites) {
  const std::string texts[] = {
      "plain",
      "ab\bc\b\b\b\bde",
      Code('9') + std::string(85, 'w') + Code('U') + "\b!",
  };
  const PreparedText prepared = PrepareCoded(Code('2') + " \xF9 " + Code('U') + "Label");
  ASSERT_FALSE(prepared.cells.empty());
  struct Place {
    int column, row;
  };
  const Place places[] = {{1, 1}, {3, 9}, {70, 4}, {74, 12}, {75, 25}, {78, 25}};
  auto byte_by_byte = [](Console& console, std::string_view text) {
    for (char c : text) PutChar(console.screen, static_cast<unsigned char>(c));
  };
  for (const std::string& text : texts) {
    for (const Place& place : places) {
      SCOPED_TRACE(text + " at " + std::to_string(place.column) + ", " + std::to_string(place.row));
      Console fast;
      Console slow;
      for (Console* console : {&fast, &slow}) {
        ClearScreen(console->screen);
        SetColours(console->screen, 12, 0);
        MoveCursor(console->screen, place.column, place.row);
      }
      PutChars(fast.screen, text);
      byte_by_byte(slow, text);
      EXPECT_TRUE(SameScreens(fast, slow));
      for (int turn = 0; turn < 2; ++turn) {
        WriteCodedAt(fast, place.row, place.column, prepared, {text});
        WriteCodedAt(slow, place.row, place.column, prepared.coded + text);
        EXPECT_TRUE(SameScreens(fast, slow));
      }
      // Without a backspace (which may change a cell and change it back) or a scroll.
      if (place.row < 25 && text.find('\b') == std::string::npos) {
        uint64_t revision = fast.screen.revision;
        WriteCodedAt(fast, place.row, place.column, prepared, {text});
        EXPECT_EQ(fast.screen.revision, revision) << "nothing changed";
      }
    }
  }
}

// WriteCodedAt, which makes a text that fits in its row into cells in one go, leaves what writing
// it glyph by glyph at the cursor leaves (WriteCoded, then the colours and the cursor put back):
// texts of glyphs, codes, backspaces, that end before the row's end, at it or beyond, at every
// place of the status screen's rows, with and without a prepared text before them, on a screen
// cleared and not.
TEST(WriteCodedAt, InCellsAsGlyphByGlyph) {
  const PreparedText prepared = PrepareCoded(Code('U') + "Handle" + Code('2') + ":  " + Code('B'));
  ASSERT_FALSE(prepared.cells.empty());
  uint32_t seed = 7;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  const char kBytes[] = {'a', 'Z', ' ', '\x03', '\b', '\xDB', '\x00', '9', '\x1B', 'u'};
  for (int turn = 0; turn < 400; ++turn) {
    std::string pieces[3];
    for (std::string& piece : pieces) {
      size_t length = next(4) == 0 ? next(60) : next(20);
      for (size_t i = 0; i < length; ++i) piece += kBytes[next(next(3) == 0 ? 10 : 3)];
    }
    const int column = 1 + static_cast<int>(next(80));
    const int row = 1 + static_cast<int>(next(25));
    const bool with_prepared = next(2) == 0;
    const bool cleared = next(8) != 0;
    SCOPED_TRACE("turn " + std::to_string(turn));
    Console cells;
    Console glyphs;
    for (Console* console : {&cells, &glyphs}) {
      if (cleared) ClearScreen(console->screen);
      SetColours(console->screen, 12, 1);
      MoveCursor(console->screen, 5, 20);
    }
    if (with_prepared) {
      WriteCodedAt(cells, row, column, prepared, {pieces[0], pieces[1], pieces[2]});
    } else {
      WriteCodedAt(cells, row, column, {pieces[0], pieces[1], pieces[2]});
    }
    MoveCursor(glyphs.screen, column, row);
    if (with_prepared) {
      WriteCoded(glyphs, prepared, {pieces[0], pieces[1], pieces[2]});
    } else {
      WriteCoded(glyphs, {pieces[0], pieces[1], pieces[2]});
    }
    SetColours(glyphs.screen, 7, 0);
    MoveCursor(glyphs.screen, 5, 20);
    EXPECT_TRUE(SameScreens(cells, glyphs));
    EXPECT_TRUE(CursorAt(cells, 5, 20));
    EXPECT_TRUE(CurrentColoursAre(cells, 7, 0));
  }
}

// A text in pieces is written as the text they make joined, wherever it is cut: a ^C ending one
// piece takes the next piece's first byte, even across an empty piece, and only a ^C ending the
// last piece shows nothing.
TEST(WriteCoded, PiecesAreOneText) {
  const std::string texts[] = {
      "AB" + Code('2') + "CD" + Code('u') + "E",
      Code('\x03') + "x\x03\x03\x03",
      "\x03" + Code('9') + "wrapped across the row's end, past column 80\x03",
  };
  for (const std::string& text : texts) {
    std::string_view whole = text;
    for (size_t first = 0; first <= whole.size(); ++first) {
      for (size_t second = first; second <= whole.size(); ++second) {
        SCOPED_TRACE(std::to_string(first) + ", " + std::to_string(second) + " of " + text);
        std::string_view a = whole.substr(0, first);
        std::string_view b = whole.substr(first, second - first);
        std::string_view c = whole.substr(second);
        Console joined;
        Console pieces;
        for (Console* console : {&joined, &pieces}) SetColours(console->screen, 12, 0);
        MoveCursor(joined.screen, 60, 3);
        MoveCursor(pieces.screen, 60, 3);
        WriteCoded(joined, whole);
        WriteCoded(pieces, {a, std::string_view(), b, c});
        EXPECT_TRUE(SameScreens(joined, pieces));
        WriteCodedAt(joined, 7, 50, whole);
        WriteCodedAt(pieces, 7, 50, {a, b, std::string_view(), c});
        EXPECT_TRUE(SameScreens(joined, pieces));
      }
    }
  }
}

TEST(WriteCoded, EmptyText) {
  Console console;
  SetColours(console.screen, 12, 0);
  MoveCursor(console.screen, 7, 3);
  WriteCoded(console, "");
  EXPECT_TRUE(CursorAt(console, 7, 3));
  EXPECT_TRUE(CurrentColoursAre(console, 12, 0));
  // Even with no text the line is ended: the cursor goes from row 3 to column 1 of row 4 and the
  // colours fall back from 12 to 7.
  WriteCodedLine(console, "");
  EXPECT_TRUE(CursorAt(console, 1, 4));
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(RowText(console, row), "");
}

TEST(WriteCoded, TextOf255CharactersIsWrittenWholeAcrossRows) {
  Console console;
  std::string text;
  for (int i = 0; i < 255; ++i) text += static_cast<char>('A' + i % 26);
  WriteCoded(console, text);
  // 255 characters are three full rows of 80 and 15 more, so the cursor stops at column 16 of row
  // 4.
  EXPECT_EQ(
      ScreenRow(console, 1) + ScreenRow(console, 2) + ScreenRow(console, 3) + RowText(console, 4),
      text);
  EXPECT_TRUE(CursorAt(console, 16, 4));
}

TEST(WriteCoded, WrapsAtColumn80AndScrollsAtRow25) {
  Console console;
  MoveCursor(console.screen, 1, 1);
  WriteCoded(console, "top");
  MoveCursor(console.screen, 78, 25);
  // "wra" fills columns 78 to 80 of row 25. The next character needs a new row, so the screen
  // moves up by one: "wra" is then found in row 24 and "pped" in row 25, still in the colours of
  // code '9'.
  WriteCoded(console, Code('9') + "wrapped");
  EXPECT_EQ(RowText(console, 24), std::string(77, ' ') + "wra");
  EXPECT_EQ(RowText(console, 25), "pped");
  EXPECT_TRUE(ColoursAre(console, 25, 1, 4, 3, 0));
  EXPECT_EQ(RowText(console, 1), "") << "the top row scrolled away";
  EXPECT_TRUE(CursorAt(console, 5, 25));
}

TEST(WriteCodedAt, PutsTheCursorBackAlsoAfterAWrap) {
  Console console;
  MoveCursor(console.screen, 7, 5);
  SetColours(console.screen, 14, 0);
  // Six digits fit in columns 75 to 80 and four go to row 11. The saved cursor, not the end of the
  // text, decides where the next write goes.
  WriteCodedAt(console, 10, 75, Code('7') + "0123456789");
  EXPECT_EQ(RowText(console, 10), std::string(74, ' ') + "012345");
  EXPECT_EQ(RowText(console, 11), "6789");
  EXPECT_TRUE(ColoursAre(console, 10, 75, 80, 9, 0));
  EXPECT_TRUE(ColoursAre(console, 11, 1, 4, 9, 0));
  EXPECT_TRUE(CursorAt(console, 7, 5));
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
}

TEST(FatalError, NothingToDoLineAtRow12) {
  Console console;
  ClearScreen(console.screen);
  MoveCursor(console.screen, 1, 12);
  // Filling row 12 shows how much of it the error line overwrites: "*** Error: " is 11 characters
  // and the message 14, so 25 columns change and 55 marks remain.
  WriteCoded(console, std::string(80, '#'));
  MoveCursor(console.screen, 30, 3);
  // FatalError ends by throwing RunEnded, after the line is drawn. Catching it here is what lets
  // the screen be inspected afterwards.
  try {
    FatalError(console, "Nothing to do!");
    FAIL() << "FatalError returned";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.exit_code, 3);
  }
  EXPECT_EQ(RowText(console, 12), "*** Error: Nothing to do!" + std::string(55, '#'));
  EXPECT_EQ(ScreenRow(console, 12).substr(11, 14), "Nothing to do!");  // columns 12-25
  EXPECT_TRUE(ColoursAre(console, 12, 1, 4, 12, 0));
  EXPECT_TRUE(ColoursAre(console, 12, 5, 9, 15, 0));
  EXPECT_TRUE(ColoursAre(console, 12, 10, 10, 14, 0));
  EXPECT_TRUE(ColoursAre(console, 12, 11, 25, 7, 0));
  EXPECT_TRUE(CursorAt(console, 1, 13));
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
}

TEST(ShowIoErrorLine, AtRow12OnceDrawnWithTheMessageAsPlainCharacters) {
  Console console;
  ClearScreen(console.screen);
  MoveCursor(console.screen, 40, 20);
  // Read as a coded text, byte 3 and the "2" after it would vanish and turn the rest yellow. Here
  // both are drawn, so the 27-character message fills columns 12 to 38. Unlike FatalError, this
  // call returns.
  ShowIoErrorLine(console,
                  "cannot read C:\\A\x03"
                  "2B: denied");
  EXPECT_EQ(RowText(console, 12),
            "*** Error: cannot read C:\\A\x03"
            "2B: denied");
  EXPECT_TRUE(ColoursAre(console, 12, 1, 4, 12, 0));
  EXPECT_TRUE(ColoursAre(console, 12, 11, 38, 7, 0)) << "byte 3 selected no colour";
  EXPECT_TRUE(CursorAt(console, 1, 13));
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
}

TEST(ShowIoErrorLine, PlainLineBeforeTheScreenIsDrawn) {
  // Without a ClearScreen there is no row 12 to go to: the line simply follows "note " in the
  // stream, the same in both modes, with one flush for each of the two calls.
  for (ConsoleMode mode : {ConsoleMode::kText, ConsoleMode::kTerminal}) {
    TerminalConsole terminal;
    terminal.console.output.mode = mode;
    WriteCoded(terminal.console, "note ");
    ShowIoErrorLine(terminal.console, "bad drive table entry \"Q\x1b\"");
    EXPECT_EQ(terminal.stream, "note *** Error: bad drive table entry \"Q\u2190\"\n");
    EXPECT_EQ(terminal.flushes, 2);
  }
}

// Bytes of a record that a terminal would obey (ESC, CR, LF, BEL, NUL) are glyphs on the screen,
// and the only controls in the stream are the renderer's own sequences.
TEST(WriterOnTerminal, ControlBytesInTextAreGlyphsNotControls) {
  // The length is given because the text holds a NUL, at which a plain C string would end. The
  // literal is cut after \x00 and \x9b so that the "B" and "1" that follow are not taken into the
  // escapes. Byte 0x9b is the one-byte form of ESC [.
  const std::string hostile(
      "A\x1b[2J\r\n\x07\x00"
      "B\x1b]0;x\x07\x9b"
      "1m",
      19);
  for (bool utf8 : {true, false}) {
    TerminalConsole terminal(utf8);
    Console& console = terminal.console;
    ClearScreen(console.screen);
    WriteCodedAt(console, 4, 1, Code('2') + hostile);
    EXPECT_EQ(RowText(console, 4), hostile);
    WriteCodedLine(console, Code('U') + hostile);
    TerminalReplay replay = ReplayTerminal(terminal.stream, utf8);
    EXPECT_TRUE(ShowsModel(replay, console)) << "utf8 " << utf8;
    if (utf8) {
      // The code in front takes no column, so the n-th byte of the text is in column n of row 4:
      // ESC is the second byte, CR the sixth.
      EXPECT_EQ(replay.At(2, 4).glyph, "\u2190");  // ESC
      EXPECT_EQ(replay.At(6, 4).glyph, "\u266A");  // CR
      EXPECT_EQ(replay.At(7, 4).glyph, "\u25D9");  // LF
      EXPECT_EQ(replay.At(8, 4).glyph, "\u2022");  // BEL
      EXPECT_EQ(replay.At(9, 4).glyph, " ");       // NUL
    }
  }
}

TEST(WriterOnTerminal, OneFlushPerWriterCall) {
  TerminalConsole terminal;
  Console& console = terminal.console;
  ClearScreen(console.screen);
  // Counting starts after ClearScreen, so a flush of its own would not disturb the figures below.
  int before = terminal.flushes;
  WriteCoded(console, Code('1') + std::string(200, 'x'));
  EXPECT_EQ(terminal.flushes, before + 1);
  WriteCodedLine(console, Code('2') + std::string(100, 'y') + Code('6') + "z");
  EXPECT_EQ(terminal.flushes, before + 2);
  WriteCodedAt(console, 25, 70, Code('7') + std::string(30, 'w'));  // wraps and scrolls
  EXPECT_EQ(terminal.flushes, before + 3);
  // The flush has to come before the exception leaves FatalError, or the error line would not have
  // reached the terminal when the run ends.
  try {
    FatalError(console, "TESSIVAR.CFG not found!");
  } catch (const RunEnded&) {
  }
  EXPECT_EQ(terminal.flushes, before + 4);
  ShowIoErrorLine(console, "cannot write C:\\TAVU\\DATA\\TESSIVAR.TXT: disk full");
  EXPECT_EQ(terminal.flushes, before + 5);
  EXPECT_TRUE(ShowsModel(ReplayTerminal(terminal.stream), console));
}

TEST(WriterOnTerminal, TextModeSendsNothingUntilTheEnd) {
  TerminalConsole text;
  text.console.output.mode = ConsoleMode::kText;
  ClearScreen(text.console.screen);
  WriteCodedAt(text.console, 2, 3, Code('B') + "Tessivar");
  try {
    FatalError(text.console, "Nothing to do!");
  } catch (const RunEnded&) {
  }
  // Once the screen has been cleared, text mode holds everything back, even the fatal error's
  // line. FinishConsole then sends the final screen as plain rows.
  EXPECT_EQ(text.flushes, 0);
  FinishConsole(text.console);
  // Row 1 is empty, row 2 holds the name from column 3, rows 3 to 11 give the nine line ends, and
  // the error is row 12. Colours, trailing blanks and the empty rows below are left out.
  EXPECT_EQ(text.stream, "\n  Tessivar\n" + std::string(9, '\n') + "*** Error: Nothing to do!\n");
}

}  // namespace
}  // namespace tessivar
