// The options file: how its bytes are cut into lines, how each line is applied, how a restrict
// value is read and shown when it is wrong, and the whole load from finding the file to its step
// line.
#include "options/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "options/plain_text.h"
#include "platform/screen/console.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/terminal.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::CellAt;
using testing::RowText;

using testing::Bbs;
using testing::WriteFile;

const std::string kOptionsStepRow = "   \xF9 Processed Tessivar.Cfg";

// ---- Cutting lines ----

TEST(CutConfigLines, LinesCommentsAndTheLastLine) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {""}},  // an empty file: one empty last line
      {"A\r\nB\r\n", {"A", "B", ""}},
      {"A\r\nB", {"A", "B"}},
      {";one\r\nA\r\n;two\r\n", {"A", ""}},  // comments take no slot
      {";only", {}},                         // a last line that is a comment is not stored
      {" ;x\r\n", {" ;x", ""}},              // ";" counts only as the very first byte
      {"\r\n\n\r\n", {"", "", "", ""}},      // empty lines are stored empty
      {"AB\nCD\n", {"AB", "CD", ""}},        // a bare LF ends a line as CR LF does
      {";\nA\r\n", {"A", ""}},               // a lone ";" before a bare LF is still a comment
      {"A\r\nB\r", {"A", "B\r"}},            // the last line keeps all its bytes
      {std::string("A\0B\x03\r\n", 6), {std::string("A\0B\x03", 4), ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredConfigLines(CutConfigFile(c.bytes)), c.lines) << "bytes: " << c.bytes;
  }
}

// ---- Interpreting lines ----

struct Options {
  bool handles = true;
  bool names = true;
  bool phones = true;
  bool passwords = true;
  int32_t threshold = 1;
  // The opt-in keys.
  bool alike = false;
  bool blanks = true;
  bool groups = false;
  bool csv = false;
  bool operator==(const Options&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Options& o) {
  return out << "handles " << o.handles << ", names " << o.names << ", phones " << o.phones
             << ", passwords " << o.passwords << ", restrict " << o.threshold << ", alike "
             << o.alike << ", blanks " << o.blanks << ", groups " << o.groups << ", csv " << o.csv;
}

/// Cuts `bytes` as the loader does and applies every stored line to fresh defaults.
Options Apply(std::string_view bytes) {
  RunState state;
  RunResources resources;
  testing::SetStartingOptionsOf(state);
  for (const std::string& line : StoredConfigLines(CutConfigFile(bytes)))
    InterpretConfigLine(state, resources.console, line);
  return Options{state.CheckHandles,   state.CheckNames,        state.CheckPhones,
                 state.CheckPasswords, state.RestrictThreshold, state.check_alike,
                 state.blanks_match,   state.list_groups,       state.write_csv};
}

TEST(InterpretConfigLine, SettingsAsTheFileGivesThem) {
  const Options defaults;
  const Options no_handles{false, true, true, true, 1};
  struct Case {
    std::string bytes;
    Options expected;
  };
  const Case cases[] = {
      {"", defaults},
      {"handles=no\r\n", no_handles},
      {"HANDLES=No\r\n", no_handles},
      {"    HANDLES=NO\r\n", no_handles},
      {"HANDLES=NO    \r\n", no_handles},
      {"HANDLES =NO\r\n", defaults},  // the blank makes the key unknown
      {"HANDLES= NO\r\n", defaults},  // the value is " NO"
      {"HANDLES=NO ;off\r\n", defaults},
      {"HANDLES==NO\r\n", defaults},
      {"NAMES=NO\r\n", {true, false, true, true, 1}},
      {"PHONE=NO\r\n", {true, true, false, true, 1}},
      {"PHONES=NO\r\n", defaults},
      {"PASSWORDS=NO\r\n", {true, true, true, false, 1}},
      {"HANDLES=YES\r\nNAMES=N\r\nPHONE=0\r\nPASSWORDS=FALSE\r\n", defaults},
      {"HANDLES=NO\r\nHANDLES=\r\n", defaults},  // an empty value switches on
      {"HANDLES=NO\r\nHANDLES=YES\r\n", defaults},
      {"HANDLES=YES\r\nHANDLES=NO\r\n", no_handles},
      {";HANDLES=NO\r\n", defaults},
      {" ;HANDLES=NO\r\n", defaults},
      {"no equals sign\r\nFOO=NO\r\n=NO\r\n", defaults},
      {"HANDLES=NO\nNAMES=NO\n", {false, false, true, true, 1}},  // bare LF line ends
      {"HANDLES=NOO\nNAMES=NO", {true, false, true, true, 1}},
      {"HANDLES=NO\r", defaults},  // a lone CR at the very end stays in the value
      {"HANDLES=NO", no_handles},
      {"RESTRICT=5\r\n", {true, true, true, true, 5}},
      {"restrict=  5  \r\n", {true, true, true, true, 5}},
      {"RESTRICT=$ff\r\n", {true, true, true, true, 255}},
      {"RESTRICT=-1\r\nRESTRICT=7\r\n", {true, true, true, true, 7}},
      {"RESTRICT = 5\r\n", defaults},  // unknown key: no error either
      {"HANDLES=NO\r\nNAMES=NO\r\nPHONE=NO\r\nPASSWORDS=NO\r\nRESTRICT=0\r\n",
       {false, false, false, false, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Apply(c.bytes), c.expected) << "file: " << c.bytes;
  }
}

TEST(InterpretConfigLine, TheOptInKeys) {
  // ALIKE=, GROUPS= and CSV= switch on only with YES; BLANKS= switches off only with NO. All four
  // follow the reading rules of the other keys.
  auto with = [](auto change) {
    Options options;
    change(options);
    return options;
  };
  const Options defaults;
  const Options alike = with([](Options& o) { o.alike = true; });
  const Options no_blanks = with([](Options& o) { o.blanks = false; });
  const Options all_four =
      with([](Options& o) { o.alike = o.groups = o.csv = true, o.blanks = false; });
  struct Case {
    std::string bytes;
    Options expected;
  };
  const Case cases[] = {
      {"ALIKE=YES\r\n", alike},
      {"alike=yes\r\n", alike},
      {"  ALIKE=Yes   \r\n", alike},
      {"ALIKE=YES\n", alike},
      {"ALIKE=Y\r\n", defaults},  // only YES switches it on
      {"ALIKE=ON\r\nALIKE=TRUE\r\nALIKE=1\r\n", defaults},
      {"ALIKE=\r\n", defaults},
      {"ALIKE= YES\r\n", defaults},  // the value is " YES"
      {"ALIKE =YES\r\n", defaults},  // the blank makes the key unknown
      {"ALIKE=YES ;on\r\n", defaults},
      {"ALIKE=YES\r\nALIKE=NO\r\n", defaults},  // the later line wins
      {"ALIKE=NO\r\nALIKE=YES\r\n", alike},
      {"ALIKES=YES\r\n", defaults},
      {";ALIKE=YES\r\n", defaults},
      {"BLANKS=NO\r\n", no_blanks},
      {"blanks=no\r\n", no_blanks},
      {"BLANKS=YES\r\nBLANKS=N\r\nBLANKS=OFF\r\nBLANKS=\r\n", defaults},  // only NO is off
      {"BLANKS=NO\r\nBLANKS=YES\r\n", defaults},
      {"BLANK=NO\r\n", defaults},
      {"GROUPS=YES\r\n", with([](Options& o) { o.groups = true; })},
      {"GROUPS=NO\r\nGROUP=YES\r\nGROUPS=1\r\n", defaults},
      {"CSV=YES\r\n", with([](Options& o) { o.csv = true; })},
      {"csv=yes", with([](Options& o) { o.csv = true; })},
      {"CSV=TRUE\r\nCSV =YES\r\n", defaults},
      {"ALIKE=YES\r\nBLANKS=NO\r\nGROUPS=YES\r\nCSV=YES\r\n", all_four},
      // Switching every comparison off is still "nothing to do", whatever the opt-in keys say.
      {"HANDLES=NO\r\nNAMES=NO\r\nPHONE=NO\r\nPASSWORDS=NO\r\nALIKE=YES\r\n", with([](Options& o) {
         o.handles = o.names = o.phones = o.passwords = false, o.alike = true;
       })},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Apply(c.bytes), c.expected) << "file: " << c.bytes;
  }
}

TEST(OptionKeys, EverySwitchStartsAtTheDefaultOfItsKindAndIsSetByItsKey) {
  // A switch that only NO turns off is on until a line says NO; one that only YES turns on is
  // off until a line says YES.
  RunState defaults;
  testing::SetStartingOptionsOf(defaults);
  for (const OptionKey& option : OptionKeys()) {
    SCOPED_TRACE(std::string(option.key));
    EXPECT_EQ(FindOptionKey(option.key), &option);
    if (option.kind == OptionKind::kRestrictValue) continue;
    bool on_by_default = option.kind == OptionKind::kOffOnlyByNo;
    EXPECT_EQ(defaults.*(option.flag), on_by_default);
    RunState state;
    RunResources resources;
    testing::SetStartingOptionsOf(state);
    InterpretConfigLine(state, resources.console,
                        std::string(option.key) + (on_by_default ? "no" : "yes"));
    EXPECT_EQ(state.*(option.flag), !on_by_default);
  }
  EXPECT_EQ(FindOptionKey("PHONES="), nullptr);
  EXPECT_EQ(FindOptionKey("HANDLES"), nullptr) << "the key holds its \"=\"";
}

TEST(InterpretConfigLine, MalformedRestrictValueEndsTheRun) {
  try {
    Apply("RESTRICT=5X\nHANDLES=NO\r\n");
    ADD_FAILURE() << "the run went on";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.exit_code, 3) << "the run could not be done as set up";
  }
}

// ---- Reading the restrict value ----

TEST(ReadRestrictValue, NumbersAndFailurePositions) {
  struct Case {
    std::string text;
    bool ok;
    int64_t value_or_position;
  };
  const Case cases[] = {
      {"5", true, 5},
      {"  5", true, 5},
      {"+5", true, 5},
      {"-1", true, -1},
      {"0", true, 0},
      {"$10", true, 16},
      {"$FF", true, 255},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"$FFFFFFFF", true, -1},
      {"-$FFFFFFFF", true, 1},
      {"$80000000", true, INT32_MIN},
      {"$7FFFFFFF", true, INT32_MAX},
      {"00000000000012", true, 12},  // leading zeros do not count towards the digit limit
      {"$00000000000F", true, 15},
      {"2684354559", false, 11},  // nine digits stay below 2^28: out of range at the end
      {"ABC", false, 1},
      {"12X4", false, 3},
      {"1,5", false, 2},
      {"1.5", false, 2},
      {"5 ", false, 2},
      {"", false, 1},
      {"-", false, 2},
      {"$", false, 2},
      {"-$", false, 3},
      {"   ", false, 4},
      {"+-5", false, 2},
      {"- 5", false, 2},
      {"$-1", false, 2},
      {"$1G", false, 3},
      {"$123456789", false, 10},  // a ninth significant hex digit
      {"2147483648", false, 11},
      {"9999999999", false, 10},  // nine digits already reach 2^28
      {"2684354560", false, 10},
      {"-2147483649", false, 12},
      {"  X", false, 3},
      {"$ff", false, 2},  // values are upper-cased before they are read
  };
  for (const Case& c : cases) {
    RestrictValue result = ReadRestrictValue(c.text);
    EXPECT_EQ(result.ok, c.ok) << "text: \"" << c.text << "\"";
    if (c.ok) {
      EXPECT_EQ(result.value, c.value_or_position) << "text: \"" << c.text << "\"";
    } else {
      EXPECT_EQ(result.position, c.value_or_position) << "text: \"" << c.text << "\"";
    }
  }
}

// ---- The numeric error line ----

struct Segment {
  std::string text;
  int foreground;
};

/// Whether row 12 from column 1 shows `segments` in their colours on black, and nothing after.
::testing::AssertionResult ErrorRowShows(const Console& console,
                                         const std::vector<Segment>& segments) {
  int column = 1;
  for (const Segment& segment : segments) {
    for (char c : segment.text) {
      const Cell& cell = CellAt(console, column, 12);
      if (cell.glyph != static_cast<unsigned char>(c) || cell.foreground != segment.foreground ||
          cell.background != 0) {
        return ::testing::AssertionFailure()
               << "column " << column << " shows '" << cell.glyph << "' " << int(cell.foreground)
               << "/" << int(cell.background) << ", not '" << c << "' " << segment.foreground
               << "/0";
      }
      ++column;
    }
  }
  for (; column <= kScreenColumns; ++column) {
    if (CellAt(console, column, 12).foreground != kStartupColour) {
      return ::testing::AssertionFailure() << "column " << column << " was written";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(NumericError, ShowsTheValueWithTheFailingCharacterHighlighted) {
  struct Case {
    std::string value;
    int position;
    std::string before, at, after;
  };
  const Case cases[] = {
      {"12X4", 3, "12", "X", "4"},
      {"ABC", 1, "", "A", "BC"},
      {"", 1, "", "", ""},    // empty brackets
      {"-", 2, "-", "", ""},  // past the end: nothing highlighted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("value \"" + c.value + "\"");
    Console console;
    MoveCursor(console.screen, 40, 3);
    try {
      NumericError(console, c.value, c.position);
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.exit_code, 3);
    }
    std::string message = " Numeric Format Incorrect at position " + LongToStr(c.position) + " ";
    EXPECT_TRUE(ErrorRowShows(console, {{"*** ", 12},
                                        {"Error", 15},
                                        {":", 14},
                                        {message, 7},
                                        {"(", 8},
                                        {c.before, 7},
                                        {c.at, 14},
                                        {c.after, 7},
                                        {")", 8}}));
    // No line end: the cursor stays just after ")", in the colours "^C-" chose.
    int length = static_cast<int>(RowText(console, 12).size());
    EXPECT_EQ(CursorColumn(console.screen), length + 1);
    EXPECT_EQ(CursorRow(console.screen), 12);
    EXPECT_EQ(console.screen.foreground, 8);
    EXPECT_EQ(console.screen.background, 0);
  }
}

// ---- Loading the file ----

/// Runs LoadOptions; the exit code when it ended the run, -1 when it returned.
int Load(RunState& state, RunResources& resources) {
  try {
    LoadOptions(state, resources);
    return -1;
  } catch (const RunEnded& ended) {
    return ended.exit_code;
  }
}

TEST(LoadOptions, MissingFileEndsTheRun) {
  Bbs bbs;
  EXPECT_EQ(Load(bbs.state, bbs.resources), 3);
  EXPECT_EQ(RowText(bbs.resources.console, 12), "*** Error: TESSIVAR.CFG not found!");
  EXPECT_EQ(RowText(bbs.resources.console, 7), "");
}

TEST(LoadOptions, EmptyReadOnlyFileKeepsTheDefaults) {
  Bbs bbs;
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", "");
  chmod((bbs.bbs + "/TESSIVAR.CFG").c_str(), 0444);
  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  EXPECT_EQ(bbs.state.ConfigLines, std::vector<std::string>{""});
  EXPECT_TRUE(bbs.state.CheckHandles && bbs.state.CheckNames && bbs.state.CheckPhones &&
              bbs.state.CheckPasswords);
  EXPECT_EQ(bbs.state.RestrictThreshold, 1);
  EXPECT_EQ(RowText(bbs.resources.console, 7), kOptionsStepRow);
}

TEST(LoadOptions, AUtf8ByteOrderMarkIsSkipped) {
  // Notepad's UTF-8 puts EF BB BF before the first line, which would otherwise be lost.
  Bbs bbs;
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", "\xEF\xBB\xBFRESTRICT=-1\r\n;x\r\nHANDLES=NO\r\n");
  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  EXPECT_EQ(bbs.state.RestrictThreshold, -1);
  EXPECT_FALSE(bbs.state.CheckHandles);
  EXPECT_EQ(bbs.state.ConfigLines, (std::vector<std::string>{"RESTRICT=-1", "HANDLES=NO", ""}));
}

TEST(Utf16Reason, MarksAndNulsInEveryOtherByteOfTheFirstLine) {
  const struct {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {std::string("\xFF\xFE", 2), "it starts with the byte-order mark FF FE"},
      {std::string("\xFE\xFF\0H", 4), "it starts with the byte-order mark FE FF"},
      {std::string("H\0=\0\r\0\n\0N\0", 10), "every other byte of its first line is NUL"},
      {std::string("\0H\0=\0\r\0\n", 8), "every other byte of its first line is NUL"},
      {std::string("H\0=\0", 4), "every other byte of its first line is NUL"},
      // Plain text, and too little to tell: a NUL of a record's bytes in a line is no UTF-16.
      {"HANDLES=NO\r\n", ""},
      {std::string("H\0=", 3), ""},
      {std::string("H\0\n\0\0\0\0", 7), ""},
      {std::string("HA\0\0=\0", 6), ""},
      {"\xEF\xBB\xBFHANDLES=NO", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf16Reason(c.bytes), c.reason);
  }
  std::string marked = "\xEF\xBB\xBF;x";
  EXPECT_TRUE(SkipUtf8Mark(marked));
  EXPECT_EQ(marked, ";x");
  EXPECT_FALSE(SkipUtf8Mark(marked));
  EXPECT_EQ(marked, ";x");
}

TEST(LoadOptions, BadRestrictValueStopsBeforeLaterLinesAndTheStepLine) {
  Bbs bbs;
  WriteFile(bbs.bbs + "/tessivar.cfg", "HANDLES=NO\r\nrestrict=  x\r\nNAMES=NO\r\n");
  EXPECT_EQ(Load(bbs.state, bbs.resources), 3);
  EXPECT_FALSE(bbs.state.CheckHandles);
  EXPECT_TRUE(bbs.state.CheckNames) << "a line after the error was applied";
  EXPECT_EQ(RowText(bbs.resources.console, 12),
            "*** Error: Numeric Format Incorrect at position 3 (  X)");
  EXPECT_EQ(RowText(bbs.resources.console, 7), "");
}

TEST(LoadOptions, EveryCheckOffShowsTheStepLineThenNothingToDo) {
  Bbs bbs;
  WriteFile(bbs.bbs + "/TESSIVAR.CFG",
            "HANDLES=NO\r\nNAMES=NO\r\nPHONE=NO\r\nPASSWORDS=NO\r\nRESTRICT=5\r\n");
  EXPECT_EQ(Load(bbs.state, bbs.resources), 3);
  EXPECT_EQ(RowText(bbs.resources.console, 7), kOptionsStepRow);
  EXPECT_EQ(RowText(bbs.resources.console, 12), "*** Error: Nothing to do!");
}

TEST(LoadOptions, FoundAlongPathAndTheCurrentDirectoryWins) {
  Bbs bbs;
  std::string tools = bbs.dir / "tools";
  WriteFile(tools + "/TESSIVAR.CFG", "HANDLES=NO\r\n");
  bbs.environment.path_variable = bbs.dir / "empty" + testing::kPathListSeparator + tools;
  WriteFile(bbs.dir / "empty/.keep", "");
  bbs.Prepare();

  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  EXPECT_FALSE(bbs.state.CheckHandles);
  EXPECT_TRUE(bbs.state.CheckNames);

  WriteFile(bbs.bbs + "/TESSIVAR.CFG", "NAMES=NO\r\n");
  bbs.state.CheckHandles = true;
  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  EXPECT_TRUE(bbs.state.CheckHandles) << "the copy on PATH was read";
  EXPECT_FALSE(bbs.state.CheckNames);
}

TEST(LoadOptions, PathIsSearchedOnlyUpToItsTwoHundredFiftyFifthCharacter) {
  Bbs bbs;
  WriteFile(bbs.dir / "far/TESSIVAR.CFG", "HANDLES=NO\r\n");
  // ".;" and 253 more characters leave the last directory beyond the cut.
  bbs.state.path_variable = "C:\\" + std::string(249, 'N') + ";C:\\FAR";
  EXPECT_EQ(Load(bbs.state, bbs.resources), 3);
  EXPECT_EQ(RowText(bbs.resources.console, 12), "*** Error: TESSIVAR.CFG not found!");

  bbs.state.path_variable = "C:\\" + std::string(10, 'N') + ";C:\\FAR";
  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  EXPECT_FALSE(bbs.state.CheckHandles);
}

TEST(LoadOptions, FileLargerThanTheReadBufferIsRefused) {
  Bbs bbs;
  // Exactly the buffer's size is read; its last setting counts.
  std::string setting = "\r\nPHONE=NO";
  std::string fits = std::string(kOptionsBufferSize - setting.size(), ';') + setting;
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", fits);
  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  EXPECT_FALSE(bbs.state.CheckPhones);

  Bbs big;
  WriteFile(big.bbs + "/TESSIVAR.CFG", fits + " ");
  EXPECT_EQ(Load(big.state, big.resources), 3);
  EXPECT_EQ(RowText(big.resources.console, 12), "*** Error: TESSIVAR.CFG too large!");
  EXPECT_TRUE(big.state.CheckPhones);
}

TEST(LoadOptions, ManyLinesAndLongLinesAreKeptWholeAndApplied) {
  Bbs bbs;
  std::string file;
  for (int i = 0; i < 100; ++i) file += "FILLER=" + LongToStr(i) + "\r\n";
  file += std::string(90, ' ') + "PHONE=NO\r\n";              // key past column 80
  file += "RESTRICT=" + std::string(100, ' ') + "42   \r\n";  // value past column 80
  file += "NAMES=" + std::string(200, 'X') + "\r\n";          // a line longer than 255
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", file);
  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  ASSERT_EQ(bbs.state.ConfigLines.size(), 104u);
  EXPECT_EQ(bbs.state.ConfigLines[100], std::string(90, ' ') + "PHONE=NO");
  EXPECT_EQ(bbs.state.ConfigLines[102].size(), 206u);
  EXPECT_FALSE(bbs.state.CheckPhones);
  EXPECT_EQ(bbs.state.RestrictThreshold, 42);
  EXPECT_TRUE(bbs.state.CheckNames);
}

// ---- Line ends as an editor leaves them ----

TEST(CutConfigLines, OnlyTheCrOfACrLfIsDropped) {
  // The same settings typed on DOS (CR LF), on Linux (bare LF) and a file edited on both.
  const std::vector<std::string> settings = {"PASSWORDS=NO", "RESTRICT=3", ""};
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF", "PASSWORDS=NO\r\nRESTRICT=3\r\n", settings},
      {"bare LF", "PASSWORDS=NO\nRESTRICT=3\n", settings},
      {"mixed", "; typed on Linux\nPASSWORDS=NO\r\nRESTRICT=3\n", settings},
      // A CR that no LF follows is a byte of its line, at its end or within it.
      {"lone CR at the end", "PASSWORDS=NO\r", {"PASSWORDS=NO\r"}},
      {"lone CR within a line", "PASSWORDS=NO\rRESTRICT=3\n", {"PASSWORDS=NO\rRESTRICT=3", ""}},
      {"two CRs before the LF", "PASSWORDS=NO\r\r\n", {"PASSWORDS=NO\r", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredConfigLines(CutConfigFile(c.bytes)), c.lines) << c.name;
  }
}

TEST(LoadOptions, AFileTypedWithBareLfReadsAsWritten) {
  // As vim or nano save it: PASSWORDS=NO switches passwords off and RESTRICT=3 is 3 (a dropped
  // last byte read them as "N", leaving passwords on, and as an empty, failing value).
  Bbs bbs;
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", "; nightly\nPASSWORDS=NO\nRESTRICT=3\n");
  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  EXPECT_FALSE(bbs.state.CheckPasswords);
  EXPECT_TRUE(bbs.state.CheckHandles);
  EXPECT_EQ(bbs.state.RestrictThreshold, 3);
  EXPECT_EQ(RowText(bbs.resources.console, 7), kOptionsStepRow);
}

// ---- The sample options file shipped for the sysop to copy ----

TEST(SampleOptionsFile, OnlyReportsAndSetsEveryOtherKeyToItsDefaultInDosLines) {
  const std::string sample =
      testing::ReadFile(std::string(TESSIVAR_SOURCE_DIR) + "/doc/TESSIVAR.CFG");
  ASSERT_FALSE(sample.empty());
  // CR LF throughout, lines that fit a DOS editor's screen, plain ASCII (code page 437 alike).
  size_t start = 0;
  for (size_t lf = sample.find('\n'); lf != std::string::npos; lf = sample.find('\n', start)) {
    std::string line = sample.substr(start, lf - start);
    ASSERT_TRUE(lf > start && sample[lf - 1] == '\r') << "a bare LF after: " << line;
    EXPECT_LE(line.size() - 1, 79u) << line;
    for (unsigned char c : line.substr(0, line.size() - 1)) {
      EXPECT_TRUE(c >= 32 && c < 127) << line;
    }
    start = lf + 1;
  }
  EXPECT_EQ(start, sample.size()) << "the last line has its line end";

  // Copied into the BBS directory it names every key: a state whose options were all otherwise
  // comes out with the four comparisons on, as by default, the opt-in keys at their defaults,
  // and a negative restrict threshold, so that a first run with it reports and adds nobody to
  // the restrict list.
  Bbs bbs;
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", sample);
  bbs.state.CheckHandles = bbs.state.CheckNames = false;
  bbs.state.CheckPhones = bbs.state.CheckPasswords = false;
  bbs.state.RestrictThreshold = 99;
  bbs.state.check_alike = bbs.state.list_groups = bbs.state.write_csv = true;
  bbs.state.read_known = bbs.state.own_phone = bbs.state.write_log = bbs.state.write_summary = true;
  bbs.state.repeats = false;
  bbs.state.blanks_match = false;
  EXPECT_EQ(Load(bbs.state, bbs.resources), -1);
  EXPECT_EQ(bbs.state.ConfigLines,
            (std::vector<std::string>{"HANDLES=YES", "NAMES=YES", "PHONE=YES", "PASSWORDS=YES",
                                      "RESTRICT=-1", "ALIKE=NO", "BLANKS=YES", "GROUPS=NO",
                                      "CSV=NO", "KNOWN=NO", "REPEATS=YES", "OWNPHONE=NO", "LOG=NO",
                                      "SUMMARY=NO", "INACTIVE=NO", "WEAK=NO", ""}))
      << "comments take no line; the settings are the sixteen keys";
  EXPECT_TRUE(bbs.state.CheckHandles);
  EXPECT_TRUE(bbs.state.CheckNames);
  EXPECT_TRUE(bbs.state.CheckPhones);
  EXPECT_TRUE(bbs.state.CheckPasswords);
  EXPECT_EQ(bbs.state.RestrictThreshold, -1);
  // The opt-in keys at their defaults.
  EXPECT_FALSE(bbs.state.check_alike);
  EXPECT_TRUE(bbs.state.blanks_match);
  EXPECT_FALSE(bbs.state.list_groups);
  EXPECT_FALSE(bbs.state.read_known || bbs.state.own_phone || bbs.state.write_log ||
               bbs.state.write_summary);
  EXPECT_TRUE(bbs.state.repeats);
  EXPECT_FALSE(bbs.state.write_csv);
  EXPECT_EQ(RowText(bbs.resources.console, 7), kOptionsStepRow);
}

}  // namespace
}  // namespace tessivar
