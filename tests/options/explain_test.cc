// The options file in words, as tessivar --check tells it: how a run reads each kind of line, the
// known key nearest an unknown one, and the settings in force.
#include "options/explain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/run_state.h"
#include "support/fixture.h"

namespace tessivar {
namespace {

/// The explanation of `text` as a line in the middle of a file.
std::vector<std::string> Explained(std::string text, bool last = false) {
  // Only the very first character decides, so " ;HANDLES" is passed on as no comment. The test for
  // empty comes first because front() on an empty string is undefined.
  bool comment = !text.empty() && text.front() == ';';
  return ExplainConfigLine(ConfigFileLine{3, text, comment}, last);
}

// The first string of each explanation is the verdict on the line, and the strings after it are
// notes on why the value or key was read that way. Whole vectors are compared, so a missing note,
// an extra one or a changed order fails the case.
TEST(ExplainConfigLine, EachKindOfLine) {
  struct Case {
    std::string text;
    bool last;
    std::vector<std::string> explained;
  };
  // Switches come in two kinds. HANDLES= and its like go off only for exactly NO, so "N" leaves
  // them on; GROUPS= and CSV= go on only for exactly YES, so "ON" leaves them off. Case and
  // trailing blanks do not count, but a blank right after "=" does. The two numbers that are too
  // large both fail at position 11 for different reasons: 2147483648 has ten characters and fails
  // just past its end, while -$1FFFFFFFF has eleven and fails at its last digit, the ninth hex
  // digit.
  const Case cases[] = {
      {";HANDLES=NO", false, {"a comment"}},
      {"", false, {"no effect: an empty line"}},
      {"", true, {"no effect: the empty last line after the file's last line end"}},
      {"HANDLES=NO", false, {"sets HANDLES= to NO: compare handles, off"}},
      {"  handles=no   ", false, {"sets HANDLES= to NO: compare handles, off"}},
      {"PHONE=YES", false, {"sets PHONE= to YES: compare phone numbers, on"}},
      {"NAMES=N",
       false,
       {"sets NAMES= to YES: compare real names, on",
        "the value \"N\" is not NO, and only NO switches it off"}},
      {"PASSWORDS=",
       false,
       {"sets PASSWORDS= to YES: compare passwords, on",
        "the value is empty, and only NO switches it off"}},
      {"HANDLES=NO ;off",
       false,
       {"sets HANDLES= to YES: compare handles, on",
        "the value \"NO ;OFF\" is not NO, and only NO switches it off",
        "a \";\" after a value is part of the value: a comment is a line of its own"}},
      {"HANDLES= NO",
       false,
       {"sets HANDLES= to YES: compare handles, on",
        "the value \" NO\" is not NO, and only NO switches it off",
        "the blank after \"=\" is part of the value"}},
      {"HANDLES=NO\r",
       true,
       {"sets HANDLES= to YES: compare handles, on",
        "the value \"NO\r\" is not NO, and only NO switches it off",
        "the CR at the very end of the file is part of the value"}},
      {"ALIKE=YES", false, {"sets ALIKE= to YES: report look-alike handles, names and phones, on"}},
      {"GROUPS=ON",
       false,
       {"sets GROUPS= to NO: end the report with the groups of linked accounts, off",
        "the value \"ON\" is not YES, and only YES switches it on"}},
      {"BLANKS=NO", false, {"sets BLANKS= to NO: blank handles, names and passwords match, off"}},
      {"RESTRICT=$ff", false, {"sets RESTRICT= to 255: the restrict threshold"}},
      {"RESTRICT=12x4",
       false,
       {"the value \"12X4\" is no number (Numeric Format Incorrect at position 3): a run ends "
        "here"}},
      {"RESTRICT=2147483648",
       false,
       {"the value \"2147483648\" is too large for a number (-2147483648 to 2147483647; Numeric "
        "Format Incorrect at position 11): a run ends here"}},
      {"RESTRICT=-$1FFFFFFFF",
       false,
       {"the value \"-$1FFFFFFFF\" is too large for a number (-2147483648 to 2147483647; "
        "Numeric Format Incorrect at position 11): a run ends here"}},
      {"RESTRICT=5 ;five",
       false,
       {"the value \"5 ;FIVE\" is no number (Numeric Format Incorrect at position 2): a run ends "
        "here",
        "a \";\" after a value is part of the value: a comment is a line of its own"}},
      {"PHONES=NO", false, {"no effect: \"PHONES=\" is no key (did you mean PHONE=?)"}},
      {"HANDLE=NO", false, {"no effect: \"HANDLE=\" is no key (did you mean HANDLES=?)"}},
      {"HANDLES =NO",
       false,
       {"no effect: \"HANDLES =\" is no key (did you mean HANDLES=?)",
        "a blank before \"=\" is part of the key"}},
      {"RESTRICT = 5",
       false,
       {"no effect: \"RESTRICT =\" is no key (did you mean RESTRICT=?)",
        "a blank before \"=\" is part of the key"}},
      {"COLOUR=NO", false, {"no effect: \"COLOUR=\" is no key"}},
      {"HANDLES", false, {"no effect: no \"=\" in it"}},
      {" ;HANDLES",
       false,
       {"no effect: no \"=\" in it, and no comment",
        "a comment has \";\" as its very first character"}},
      {"=NO", false, {"no effect: no key before \"=\""}},
      {"  =NO", false, {"no effect: no key before \"=\""}},
      // Bytes of the line are quoted as they are; the caller shows them as the screen does.
      {"CSV=\x1bYES",
       false,
       {"sets CSV= to NO: write TESSIVAR.CSV beside the report, off",
        "the value \"\x1bYES\" is not YES, and only YES switches it on"}},
  };
  for (const Case& c : cases) {
    // The line is printed on failure because all cases share this one check.
    EXPECT_EQ(Explained(c.text, c.last), c.explained) << "line: " << c.text;
  }
}

TEST(ExplainConfigLine, EveryKeyOfTheTableIsExplained) {
  // A key added to the table is explained without a word of its own here.
  for (const OptionKey& option : OptionKeys()) {
    // The key already ends in "=", so the value follows it directly. A restrict value must be a
    // number: YES there would be explained as a line that ends the run, and the "sets" check below
    // would fail.
    std::string line =
        std::string(option.key) + (option.kind == OptionKind::kRestrictValue ? "7" : "YES");
    std::vector<std::string> explained = Explained(line);
    // This has to stop the test rather than just record a failure, since front() on an empty
    // vector is undefined.
    ASSERT_FALSE(explained.empty());
    EXPECT_TRUE(explained.front().starts_with("sets " + std::string(option.key) + " to "))
        << explained.front();
    // The wording must come from the table's own meaning, so a changed meaning needs no change
    // here.
    EXPECT_NE(explained.front().find(option.meaning), std::string::npos) << explained.front();
  }
}

// The word is given without its "=", but the key found carries one. An exact key is its own
// nearest.
TEST(NearestOptionKey, WithinTwoLetters) {
  struct Case {
    const char* key_word;
    const char* nearest;  ///< null: none
  };
  // The limit shows in the RESTRICT pair: RESTRICTED has two letters too many and is still
  // matched, RESTRICTION has three too many and is not. The empty word gets no suggestion either,
  // as even the three-letter CSV is three letters away.
  const Case cases[] = {
      {"PHONES", "PHONE="},
      {"HANDLE", "HANDLES="},
      {"PASSWORD", "PASSWORDS="},
      {"NAME", "NAMES="},
      {"GROUP", "GROUPS="},
      {"BLANK", "BLANKS="},
      {"CV", "CSV="},
      {"ALIKES", "ALIKE="},
      {"RESTRICTED", "RESTRICT="},
      {"HANDLES", "HANDLES="},
      {"PHONENUMBER", nullptr},
      {"RESTRICTION", nullptr},
      {"COLOUR", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const OptionKey* nearest = NearestOptionKey(c.key_word);
    // A null on either side becomes "none", because a std::string cannot be built from a null
    // pointer, and a failure then prints readable words.
    EXPECT_EQ(nearest == nullptr ? std::string("none") : std::string(nearest->key),
              c.nearest == nullptr ? std::string("none") : std::string(c.nearest))
        << c.key_word;
  }
}

TEST(SettingsInForce, OneLineForEachKeyWithWhatItDoes) {
  RunState state;
  // The three assignments after this call must follow it, or the starting options would overwrite
  // them. Rows they do not touch show the starting values.
  testing::SetStartingOptionsOf(state);
  state.CheckNames = false;
  state.RestrictThreshold = -1;
  state.write_csv = true;
  // This fixes the order of the rows as well as their words. Each "KEY=value" is padded to 16
  // characters so that the meanings line up: HANDLES=YES is 11 characters and gets five blanks,
  // PASSWORDS=YES is 13 and gets three.
  EXPECT_EQ(SettingsInForce(state),
            (std::vector<std::string>{
                "HANDLES=YES     compare handles: on",
                "NAMES=NO        compare real names: off",
                "PHONE=YES       compare phone numbers: on",
                "PASSWORDS=YES   compare passwords: on",
                "RESTRICT=-1     the restrict threshold: nobody goes to RESTRICT.CBV",
                "ALIKE=NO        report look-alike handles, names and phones: off",
                "BLANKS=YES      blank handles, names and passwords match: on",
                "GROUPS=NO       end the report with the groups of linked accounts: off",
                "CSV=YES         write TESSIVAR.CSV beside the report: on",
                "KNOWN=NO        leave out what TESSIVAR.OK names as known: off",
                "REPEATS=YES     add numbers RESTRICT.CBV holds, and blank ones: on",
                "OWNPHONE=NO     restrict only users with a phone match of their own: off",
                "LOG=NO          append what the run did to TESSIVAR.LOG: off",
                "SUMMARY=NO      end the report with a summary of the run: off",
                "INACTIVE=NO     also compare with closed accounts (level 0 or below): off",
                "WEAK=NO         list the accounts whose password can be guessed: off",
            }));
  struct Case {
    int32_t threshold;
    bool phones;
    const char* meaning;
  };
  // Zero takes in every reported user, 1 needs the singular "match" and 5 the plural. The last
  // case repeats 5 with phones off, where PHONE=NO outweighs the threshold. The negative threshold
  // is covered by the full list above.
  const Case cases[] = {
      {0, true, "every reported user goes to RESTRICT.CBV"},
      {1, true, "from 1 phone match on, reported users go to RESTRICT.CBV"},
      {5, true, "from 5 phone matches on, reported users go to RESTRICT.CBV"},
      {5, false, "nobody goes to RESTRICT.CBV (PHONE=NO)"},
  };
  for (const Case& c : cases) {
    state.RestrictThreshold = c.threshold;
    state.CheckPhones = c.phones;
    // Index 4 is the place of the RESTRICT= row in the list above, so a key added before it would
    // move the row and this index with it.
    std::string restrict_line = SettingsInForce(state)[4];
    // Only the end is compared, which leaves out the number and its padding.
    EXPECT_TRUE(restrict_line.ends_with(c.meaning)) << restrict_line;
  }
}

}  // namespace
}  // namespace tessivar
