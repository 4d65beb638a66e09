// The status screen, checked on the screen model cell by cell: texts, places and colours.
#include "console/status_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "state/records.h"
#include "support/allocations.h"
#include "support/fixture.h"
#include "support/terminal.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::ColoursAre;
using testing::CurrentColoursAre;
using testing::CursorAt;
using testing::MakeUser;
using testing::RowText;
using testing::ScreenRow;

// Passed as both foreground and background to ColoursAre for cells that no drawing has coloured
// since the screen was cleared.
constexpr int kStartup = kStartupColour;
// A rule of n columns, made of the CP437 horizontal line byte.
std::string Rules(size_t n) {
  return CharStr(n, '\xC4');
}

/// Row `row` from column `from` to column `to`, as CP437 bytes.
std::string Text(const Console& console, int row, int from, int to) {
  // Columns count from 1 and both ends are included, so 47 to 80 is substr(46, 34). Trailing
  // blanks stay, unlike in RowText, which lets a test check the fill after a value.
  return ScreenRow(console, row).substr(from - 1, to - from + 1);
}

/// A console showing the frame and the options step line, as before the first user.
Console FramedConsole() {
  Console console;
  // The frame must come first, because drawing it clears the screen and would wipe the step line
  // on row 7.
  DrawFrame(console);
  ShowOptionsStep(console);
  return console;
}

TEST(DrawFrame, ClearsAndDrawsTheFixedParts) {
  Console console;
  // Puts something on the screen beforehand, so that DrawFrame does not start from a blank
  // console.
  WritePlainLine(console.screen, "text the console showed before the program");
  DrawFrame(console);

  std::string top_rule = "     " + Rules(70);
  // Two blanks, then 27 columns of rule (3 to 29), a gap at 30 and 48 more (31 to 78): one rule
  // over each of the two panels.
  std::string panel_rule = "  " + Rules(27) + " " + Rules(48);
  EXPECT_EQ(RowText(console, 1), top_rule);
  EXPECT_EQ(RowText(console, 2), "      Tessivar v1.01");
  EXPECT_EQ(RowText(console, 3), top_rule);
  EXPECT_EQ(RowText(console, 4), "");
  EXPECT_EQ(RowText(console, 5), panel_rule);
  EXPECT_EQ(RowText(console, 6), "   \xF9 Processed SysPaths.Cfg");
  EXPECT_EQ(RowText(console, 10), panel_rule);
  // Rows 7 to 9 and 11 to 12 are filled by later steps and row 13 by the closing line, so the
  // frame alone must leave them empty.
  for (int row : {7, 8, 9, 11, 12, 13, 25}) EXPECT_EQ(RowText(console, row), "") << "row " << row;

  for (int row : {1, 3}) {
    EXPECT_TRUE(ColoursAre(console, row, 1, 75, 9, 0));
    EXPECT_TRUE(ColoursAre(console, row, 76, 80, kStartup, kStartup));
  }
  // Six blanks and the 14 characters of the title end at column 20; the rest of the row keeps the
  // start-up colours.
  EXPECT_TRUE(ColoursAre(console, 2, 1, 20, 15, 0));
  EXPECT_TRUE(ColoursAre(console, 2, 21, 80, kStartup, kStartup));
  EXPECT_TRUE(ColoursAre(console, 4, 1, 80, kStartup, kStartup)) << "cleared in start-up colours";
  for (int row : {5, 10}) {
    EXPECT_TRUE(ColoursAre(console, row, 1, 2, kStartup, kStartup));
    EXPECT_TRUE(ColoursAre(console, row, 3, 78, 8, 0));
    EXPECT_EQ(Text(console, row, 30, 30), " ") << "the rule leaves column 30 blank";
    EXPECT_TRUE(ColoursAre(console, row, 79, 80, kStartup, kStartup));
  }
  // The bullet stands at column 4 with a blank on each side, all in yellow; the 22 characters of
  // the text then run from column 6 to 27.
  EXPECT_TRUE(ColoursAre(console, 6, 3, 5, 14, 0));
  EXPECT_TRUE(ColoursAre(console, 6, 6, 27, 15, 0));
  EXPECT_TRUE(ColoursAre(console, 6, 28, 80, kStartup, kStartup));
  EXPECT_TRUE(ColoursAre(console, 25, 1, 80, kStartup, kStartup));

  // CursorAt takes the column before the row, the reverse of the order in Text and ColoursAre:
  // this is column 1 of row 4.
  EXPECT_TRUE(CursorAt(console, 1, 4));
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
}

TEST(ShowUserBlock, WritesEveryRowInPlace) {
  Console console = FramedConsole();
  ShowUserBlock(console, 7, "Zorro", "Zorro Z. Rider", "555-1234", "555-4321", "******");

  // Only the left 31 columns are compared, since the right panel starts at column 32 of the same
  // row.
  EXPECT_EQ(RowText(console, 8).substr(0, 31), "   \xF9 Scanning User #7" + std::string(10, ' '));
  EXPECT_TRUE(ColoursAre(console, 8, 3, 5, 14, 0));
  EXPECT_TRUE(ColoursAre(console, 8, 6, 21, 15, 0));

  // The label with its padding takes 15 columns, so each value starts at column 47. The 29 blanks
  // after the five letters are 28 of fill, up to column 79, and the untouched column 80.
  EXPECT_EQ(Text(console, 6, 32, 80), "Handle:        Zorro" + std::string(29, ' '));
  EXPECT_EQ(Text(console, 7, 32, 80), "Real Name:     Zorro Z. Rider" + std::string(20, ' '));
  EXPECT_EQ(RowText(console, 8).substr(31), "Phone Numbers: 555-1234 / 555-4321");
  EXPECT_EQ(Text(console, 9, 32, 80), "Password:      ******" + std::string(28, ' '));
  struct Label {
    int row, last_label_column;
  };
  // The label's words are white; the colon and the padding up to column 46 are yellow. "Handle"
  // ends at column 37, so its yellow part starts at 38.
  for (Label label : {Label{6, 37}, Label{7, 40}, Label{8, 44}, Label{9, 39}}) {
    EXPECT_TRUE(ColoursAre(console, label.row, 32, label.last_label_column, 15, 0));
    EXPECT_TRUE(ColoursAre(console, label.row, label.last_label_column + 1, 46, 14, 0));
  }
  for (int row : {6, 7, 9}) {
    EXPECT_TRUE(ColoursAre(console, row, 47, 79, 13, 0)) << "value and fill in light magenta";
    EXPECT_TRUE(ColoursAre(console, row, 80, 80, kStartup, kStartup)) << "the fill ends at 79";
  }
  // The first number ends at column 54. The blanks at 55 and 57, on either side of the slash, take
  // the colour of the numbers.
  EXPECT_TRUE(ColoursAre(console, 8, 47, 55, 13, 0));
  EXPECT_TRUE(ColoursAre(console, 8, 56, 56, 14, 0)) << "only the slash in yellow";
  EXPECT_TRUE(ColoursAre(console, 8, 57, 65, 13, 0));

  EXPECT_EQ(RowText(console, 11), std::string(31, ' ') + "\xAF\xAF\xAF Duplicates Found: 0");
  // The three chevrons go from dark to bright, each in a colour of its own; the last shares its
  // colour with the blank after it.
  EXPECT_TRUE(ColoursAre(console, 11, 32, 32, 9, 0));
  EXPECT_TRUE(ColoursAre(console, 11, 33, 33, 3, 0));
  EXPECT_TRUE(ColoursAre(console, 11, 34, 35, 11, 0));
  EXPECT_TRUE(ColoursAre(console, 11, 36, 51, 15, 0));
  EXPECT_TRUE(ColoursAre(console, 11, 52, 53, 14, 0));
  // The zero at column 54 is followed by four blanks in the same colour, which wipe a longer count
  // left by the user before.
  EXPECT_TRUE(ColoursAre(console, 11, 54, 58, 7, 0));

  EXPECT_EQ(RowText(console, 12), "  " + Rules(76));
  EXPECT_TRUE(ColoursAre(console, 12, 3, 78, 8, 0));

  EXPECT_TRUE(CursorAt(console, 1, 4));
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
}

// A value is filled up to 33 columns (47 to 79) but not cut there: a longer one runs through
// column 80 and on into the next row.
TEST(ShowUserBlock, HandleFillAndOverflow) {
  struct Case {
    std::string handle;
    std::string columns_47_to_80;
    std::string row_7_columns_1_to_7;  // the options step line unless the handle ran on
  };
  const std::string step_start = "   \xF9 Pr";
  // Exactly 33 bytes, the length at which the fill drops to nothing.
  const std::string handle_33 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg";
  // Of these 40 bytes, 34 fit in columns 47 to 80 and the last six land in columns 1 to 6 of row
  // 7. Column 7 still shows the "r" of the step line's "Processed".
  const std::string handle_40 = handle_33 + "hijklmn";
  const Case cases[] = {
      {"Zorro", "Zorro" + std::string(29, ' '), step_start},
      {"  Lead", "  Lead" + std::string(28, ' '), step_start},
      {handle_33, handle_33 + " ", step_start},
      {handle_40, handle_40.substr(0, 34), handle_40.substr(34) + "r"},
  };
  for (const Case& c : cases) {
    Console console = FramedConsole();
    ShowUserBlock(console, 1, c.handle, "Name", "", "", "");
    EXPECT_EQ(Text(console, 6, 47, 80), c.columns_47_to_80) << c.handle;
    EXPECT_EQ(Text(console, 7, 1, 7), c.row_7_columns_1_to_7) << c.handle;
    // The next row is placed by its own position, so a handle that ran on does not shift the real
    // name.
    EXPECT_EQ(Text(console, 7, 32, 51), "Real Name:     Name ") << c.handle;
    EXPECT_TRUE(CursorAt(console, 1, 4)) << c.handle;
  }

  Console console = FramedConsole();
  ShowUserBlock(console, 1, handle_40, "Name", "", "", "");
  EXPECT_TRUE(ColoursAre(console, 6, 47, 80, 13, 0));
  EXPECT_TRUE(ColoursAre(console, 7, 1, 6, 13, 0)) << "the run-on keeps the value's colours";
  // Drawn over the long handle on the same console, to show which of its cells a shorter one
  // leaves behind.
  ShowUserBlock(console, 2, "Short", "Name", "", "", "");
  EXPECT_EQ(Text(console, 6, 47, 80), "Short" + std::string(28, ' ') + "h")
      << "the fill stops at column 79, so the old value's column 80 stays";
}

// The second user is drawn without clearing the screen, so each row shows whether its own fill is
// enough to hide the first user.
TEST(ShowUserBlock, LaterUserOverwritesWhatTheFillAndTheResetReach) {
  Console console = FramedConsole();
  ShowUserBlock(console, 1, std::string(30, 'H'), "Some Name", "555-123-4567", "555-765-4321",
                "******");
  ShowDuplicatesFound(console, 12345);
  // Five digits fill columns 54 to 58, exactly the width that the next reset to "0" and four
  // blanks covers.
  EXPECT_EQ(Text(console, 11, 32, 59), "\xAF\xAF\xAF Duplicates Found: 12345 ");

  ShowUserBlock(console, 2, "B", "Other", "12", "34", "");
  EXPECT_EQ(Text(console, 6, 47, 80), "B" + std::string(33, ' '));
  EXPECT_EQ(Text(console, 9, 47, 80), std::string(34, ' ')) << "a blank password shows blanks";
  // The new numbers end at column 53. From column 54 on the first user's row still stands,
  // starting with the second dash of his first number.
  EXPECT_EQ(RowText(console, 8).substr(31), "Phone Numbers: 12 / 34-4567 / 555-765-4321")
      << "the phone row is not filled: the old tail stays";
  EXPECT_TRUE(ColoursAre(console, 8, 47, 48, 13, 0));
  EXPECT_TRUE(ColoursAre(console, 8, 49, 49, 13, 0));
  // With a first number of two characters the slash moves to column 50: the separator follows the
  // number instead of having a fixed place.
  EXPECT_TRUE(ColoursAre(console, 8, 50, 50, 14, 0));
  EXPECT_TRUE(ColoursAre(console, 8, 51, 53, 13, 0));
  EXPECT_EQ(Text(console, 11, 32, 59), "\xAF\xAF\xAF Duplicates Found: 0     ")
      << "the four blanks clear the old digits";
  EXPECT_EQ(Text(console, 8, 3, 22), " \xF9 Scanning User #2 ");
}

TEST(ShowUserBlock, ByteThreeInAFieldSelectsColours) {
  // The literal below is split after \x03 because a hex escape takes every hex digit that follows
  // it, and 4, c and d are all hex digits.
  Console console = FramedConsole();
  // ^C4 selects entry 52, white on blue; the 4 itself is not shown.
  ShowUserBlock(console, 1,
                "Ab\x03"
                "4cd",
                "Name", "", "", "");
  EXPECT_EQ(Text(console, 6, 47, 80), "Abcd" + std::string(30, ' '));
  EXPECT_TRUE(ColoursAre(console, 6, 47, 48, 13, 0));
  // The value has six bytes, so the fill is 33 - 6 = 27 blanks. Only four of the six show, which
  // makes 31 cells and ends the row's text at column 77.
  EXPECT_TRUE(ColoursAre(console, 6, 49, 77, 15, 1)) << "the rest of the value and its fill";
  EXPECT_TRUE(ColoursAre(console, 6, 78, 80, kStartup, kStartup))
      << "the code pair counts in the fill's length but shows nothing";
}

// A byte 3 at the end of a value takes the next byte of its row as its code character, as it
// would in the row's text joined: the fill's first blank, the phone separator's blank. At the end
// of a row it shows nothing.
TEST(ShowUserBlock, ByteThreeEndingAValueTakesTheNextByteOfTheRow) {
  Console console = FramedConsole();
  // 32 letters and the byte 3 make 33 bytes, so there is no fill whose first blank could serve as
  // the code.
  const std::string real_name_33 = std::string(32, 'X') + "\x03";
  ShowUserBlock(console, 1, "Ab\x03", real_name_33, "12\x03", "34\x03", "");
  // ^C and a blank select entry 32, red on cyan, for the rest of the fill.
  EXPECT_EQ(Text(console, 6, 47, 80), "Ab" + std::string(32, ' '));
  EXPECT_TRUE(ColoursAre(console, 6, 47, 48, 13, 0));
  // Three bytes call for 30 blanks of fill. The first is used up as the code, so 29 show, in
  // columns 49 to 77.
  EXPECT_TRUE(ColoursAre(console, 6, 49, 77, 4, 3));
  EXPECT_TRUE(ColoursAre(console, 6, 78, 80, kStartup, kStartup));
  // 33 bytes get no fill; the ^C in the last place shows nothing.
  EXPECT_EQ(Text(console, 7, 47, 80), std::string(32, 'X') + "  ");
  EXPECT_TRUE(ColoursAre(console, 7, 47, 78, 13, 0));
  EXPECT_TRUE(ColoursAre(console, 7, 79, 80, kStartup, kStartup));
  // The separator's first blank is taken by the ^C, so the slash follows the 2 at once.
  EXPECT_EQ(RowText(console, 8).substr(31), "Phone Numbers: 12/ 34");
  // The slash is still yellow: the colour that the byte 3 and the blank selected does not carry
  // over to it.
  EXPECT_TRUE(ColoursAre(console, 8, 49, 49, 14, 0));
  EXPECT_TRUE(ColoursAre(console, 8, 50, 52, 13, 0));
  EXPECT_TRUE(ColoursAre(console, 8, 53, 80, kStartup, kStartup));
  // Whatever colours the fields selected, the block must end with light grey on black, or later
  // text would inherit them.
  EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
}

// The driver shows every examined user: after the first, doing so allocates nothing, in text
// mode and on a terminal that draws every change.
TEST(StatusScreen, AUsersElementsAllocateNothing) {
  const std::vector<UserRec> users = {
      // The first has the longest of every field, so no later one needs more room.
      MakeUser(std::string(40, 'H'), std::string(40, 'R'), std::string(12, '1'),
               std::string(12, '2'), "12345678"),
      MakeUser("Zorro", "Zorro Z. Rider", "555-1234", "555-4321", "secret"),
      MakeUser("Ab\x03"
               "4cd",
               std::string(32, 'X') + "\x03", "12\x03", "34\x03", ""),
      MakeUser("  Lead", "", "", "", "x", 0),
      MakeUser(std::string(40, '\xC4'), "\x1b[2J\r\n", "\x07", std::string(1, '\0'), "        "),
  };
  // Makes the calls for one user, with the fields passed as views: a FieldText copy of a 40-byte
  // field would itself allocate and spoil the count.
  auto show_user = [](Console& console, int32_t number, const UserRec& user) {
    ShowUserBlock(console, number, FieldView(user.Handle, sizeof user.Handle),
                  FieldView(user.RealName, sizeof user.RealName),
                  FieldView(user.Phone1, sizeof user.Phone1),
                  FieldView(user.Phone2, sizeof user.Phone2), PasswordMask(user));
    ShowStepLine(console, user.ActiveLevel != 0);
    // An inactive user gets the step line only, with no percentage and no duplicates count.
    if (user.ActiveLevel == 0) return;
    ShowTotalProcessed(console, number, 2000000000);
    // Counts of one, two and ten digits, the last being the largest int32_t, so that growing
    // numbers are covered too.
    for (int32_t count : {1, 9, 10, 2147483647}) ShowDuplicatesFound(console, count);
  };
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "text mode");
    testing::TerminalConsole shown;
    Console& console = shown.console;
    if (!terminal) console.output.mode = ConsoleMode::kText;
    shown.stream.reserve(1 << 20);  // what the test keeps of the stream is not the console's
    DrawFrame(console);
    ShowOptionsStep(console);
    // Shown before the counter exists, so that the buffers which grow for the longest fields do so
    // uncounted.
    show_user(console, 1, users[0]);

    testing::AllocationCounter allocations;
    // 2,000 users in turn show each of the five records 400 times. The last number, 2001, leaves
    // remainder 1 and so picks Zorro.
    for (int32_t number = 2; number <= 2001; ++number) {
      show_user(console, number, users[static_cast<size_t>(number) % users.size()]);
    }
    // Must be checked before the calls to Text below, which build strings of their own.
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_EQ(Text(console, 8, 3, 24), " \xF9 Scanning User #2001") << "the last is Zorro";
    EXPECT_EQ(Text(console, 6, 47, 52), "Zorro ");
    if (terminal) {
      // Guards against an empty success: a terminal that drew nothing would allocate nothing
      // either.
      EXPECT_GT(shown.flushes, 2000) << "the users were drawn";
    }
  }
}

// The step line is written without fill, which works because both texts are 24 characters long and
// take columns 6 to 29.
TEST(ShowStepLine, EachTextCoversTheOther) {
  Console console = FramedConsole();
  // Alternating twice puts each text over the other, and not only over an empty row.
  for (bool active : {true, false, true, false}) {
    ShowStepLine(console, active);
    EXPECT_EQ(RowText(console, 9),
              active ? "   \xF9 Scanning for Dupe Accts." : "   \xF9 Inactive Account Skipped");
    EXPECT_TRUE(ColoursAre(console, 9, 3, 5, 14, 0));
    EXPECT_TRUE(ColoursAre(console, 9, 6, 29, 15, 0));
    EXPECT_TRUE(CursorAt(console, 1, 4));
  }
}

TEST(ShowTotalProcessed, PercentageUnderTheDecimalPoint) {
  struct Case {
    int32_t current, count;
    std::string percentage;
  };
  // The number is right-aligned in six columns with two decimals. 1 of 32 is exactly 3.125 and 9
  // of 32 exactly 28.125, so these two cases pin down that a half is rounded up: rounding to even
  // would give 3.12 and 28.12.
  for (Case c :
       {Case{1, 3, " 33.33"}, Case{3, 3, "100.00"}, Case{1, 1000, "  0.10"}, Case{2, 3, " 66.67"},
        Case{1, 32, "  3.13"}, Case{9, 32, " 28.13"}, Case{1, 2000, "  0.05"}}) {
    Console console = FramedConsole();
    // Needed first: the blank at column 3 of the total is written in whatever colour is current,
    // and the step line leaves light grey.
    ShowStepLine(console, true);
    ShowTotalProcessed(console, c.current, c.count);
    std::string where = std::to_string(c.current) + " of " + std::to_string(c.count);
    EXPECT_EQ(Text(console, 11, 1, 30), "   \xF9 Total Processed: " + c.percentage + "% ") << where;
    EXPECT_TRUE(ColoursAre(console, 11, 3, 3, 7, 0)) << "the step line's light grey";
    EXPECT_TRUE(ColoursAre(console, 11, 4, 5, 14, 0));
    EXPECT_TRUE(ColoursAre(console, 11, 6, 20, 15, 0));
    EXPECT_TRUE(ColoursAre(console, 11, 21, 22, 14, 0));
    EXPECT_TRUE(ColoursAre(console, 11, 23, 29, 13, 0)) << where;
    EXPECT_TRUE(ColoursAre(console, 11, 30, 31, kStartup, kStartup));
    // The number takes columns 23 to 28, three of them before the point, so the cursor rests on
    // the decimal point at column 26.
    EXPECT_TRUE(CursorAt(console, 26, 11)) << where;
    EXPECT_TRUE(CurrentColoursAre(console, 13, 0)) << where;
  }
}

// The count is updated while the percentage is on show, so ShowDuplicatesFound must put back the
// cursor and colours that ShowTotalProcessed left.
TEST(ShowDuplicatesFound, UpdateDuringAScanKeepsCursorAndColours) {
  Console console = FramedConsole();
  ShowUserBlock(console, 1, "A", "B", "", "", "");
  ShowStepLine(console, true);
  ShowTotalProcessed(console, 1, 2);
  for (int32_t count : {1, 2, 10}) {
    ShowDuplicatesFound(console, count);
    EXPECT_EQ(RowText(console, 11).substr(31),
              "\xAF\xAF\xAF Duplicates Found: " + LongToStr(count));
    // The count starts at column 54, so one digit ends there and "10" ends at 55.
    EXPECT_TRUE(ColoursAre(console, 11, 54, 53 + int(LongToStr(count).size()), 7, 0));
    EXPECT_TRUE(CursorAt(console, 26, 11));
    EXPECT_TRUE(CurrentColoursAre(console, 13, 0));
  }
  EXPECT_EQ(Text(console, 11, 23, 29), " 50.00%") << "the percentage stays";
}

TEST(ShowClosingLine, GivesTheTotalsAndFitsOnRowThirteen) {
  // 97 characters, far more than the row has room for, so that the path must be shortened from the
  // left.
  const std::string long_path =
      "C:\\" + std::string(40, 'A') + "\\" + std::string(40, 'B') + "\\TESSIVAR.TXT";
  const RunTotals sample{60, 12, 4};
  // These 49 characters fill columns 4 to 52. That leaves 27 columns up to 79 for the path: a long
  // one shows as "..." and its last 24 characters.
  const std::string banner = "\xF9 Done. 60 users, 12 reported, 4 restricted. See ";
  struct Case {
    RunTotals totals;
    std::string path;
    std::string shown;  ///< from column 4 on
  };
  // In the path a byte 3 is kept as a character while a byte 8 shows as "?". With the largest
  // totals the words alone reach column 77, and the two columns left could not even hold the
  // "...".
  const Case cases[] = {
      {sample, "C:\\TAVU\\DATA\\TESSIVAR.TXT", banner + "C:\\TAVU\\DATA\\TESSIVAR.TXT"},
      {sample,
       std::string("C:\\A\x03"
                   "4\\B\x08\\T.TXT"),
       banner + std::string("C:\\A\x03"
                            "4\\B?\\T.TXT")},
      {sample, long_path, banner + "..." + long_path.substr(long_path.size() - 24)},
      // A host directory named in UTF-8 shows in its own letters: o-umlaut is CP437 0x94.
      {sample, "C:\\J\xC3\xB6RG\\TESSIVAR.TXT", banner + "C:\\J\x94RG\\TESSIVAR.TXT"},
      {{1, 1, 0}, "C:\\T.TXT", "\xF9 Done. 1 user, 1 reported, 0 restricted. See C:\\T.TXT"},
      // Totals too large for the path leave it out rather than wrap.
      {{2147483647, 2147483647, 2147483647},
       "C:\\T.TXT",
       "\xF9 Done. 2147483647 users, 2147483647 reported, 2147483647 restricted. See "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Console console = FramedConsole();
    // Brings the screen to the state at the end of a scan, with the cursor on the percentage in
    // light magenta, so that the closing line must set both itself.
    ShowUserBlock(console, 1, "A", "B", "", "", "");
    ShowStepLine(console, true);
    ShowTotalProcessed(console, 1, 1);
    ShowClosingLine(console, c.totals, c.path);
    // RowText gives no trailing blanks, so the expected text loses the blank after "See" when the
    // path is left out.
    EXPECT_EQ(RowText(console, 13), TrimRight("   " + c.shown));
    EXPECT_LE(RowText(console, 13).size(), 79u) << "the line never reaches column 80";
    // An empty row 14 shows that nothing wrapped, and the cursor is then left at its start.
    EXPECT_EQ(RowText(console, 14), "");
    EXPECT_TRUE(ColoursAre(console, 13, 4, 5, 14, 0));
    EXPECT_TRUE(ColoursAre(console, 13, 6, 9, 15, 0));
    EXPECT_TRUE(CursorAt(console, 1, 14));
    EXPECT_TRUE(CurrentColoursAre(console, 7, 0));
  }
  // The numbers and the path in light magenta, the words in light grey; a byte 3 in the path
  // selects no colour.
  Console console = FramedConsole();
  ShowClosingLine(console, sample,
                  "C:\\A\x03"
                  "4\\T.TXT");
  // The bullet, "Done." and their blanks take columns 4 to 11, so the first number starts at 12.
  EXPECT_TRUE(ColoursAre(console, 13, 12, 13, 13, 0));  // 60
  EXPECT_TRUE(ColoursAre(console, 13, 14, 21, 7, 0));   // " users, "
  EXPECT_TRUE(ColoursAre(console, 13, 53, 62, 13, 0));  // the path
}

// ScreenText gives the screen as UTF-8 lines without colours, so the expected rows use the Unicode
// forms of the CP437 line, bullet and chevron bytes.
TEST(ScreenText, FrameAndOneUser) {
  Console console = FramedConsole();
  ShowUserBlock(console, 1, "Zorro", "Zorro Z. Rider", "555-1234", "555-4321", "****");
  ShowStepLine(console, true);

  // Appends strings because the line character takes several bytes in UTF-8, which rules out
  // CharStr.
  auto rules = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\u2500";
    return s;
  };
  const std::string bullet = "\u2219";
  const std::string chevrons = "\u00BB\u00BB\u00BB";
  const std::string rows[] = {
      "     " + rules(70),
      "      Tessivar v1.01",
      "     " + rules(70),
      "",
      "  " + rules(27) + " " + rules(48),
      "   " + bullet + " Processed SysPaths.Cfg    Handle:        Zorro",
      "   " + bullet + " Processed Tessivar.Cfg    Real Name:     Zorro Z. Rider",
      "   " + bullet + " Scanning User #1          Phone Numbers: 555-1234 / 555-4321",
      "   " + bullet + " Scanning for Dupe Accts.  Password:      ****",
      "  " + rules(27) + " " + rules(48),
      std::string(31, ' ') + chevrons + " Duplicates Found: 0",
      "  " + rules(76),
  };
  // Each row ends in a line feed with its trailing blanks gone, and the text stops after row 12,
  // the last that shows anything. No total was drawn, so the left part of row 11 is blank.
  std::string expected;
  for (const std::string& row : rows) expected += row + "\n";
  EXPECT_EQ(ScreenText(console), expected);
}

}  // namespace
}  // namespace tessivar
