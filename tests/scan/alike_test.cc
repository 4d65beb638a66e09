// Look-alike handles, real names and phone numbers: each step of the skeleton, each rule of the
// phone digits, and when two forms are alike. One line per case.
#include "compare/alike.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "hostdata/readers.h"
#include "platform/os/syscalls.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/fake_times.h"
#include "support/fixture.h"
#include "support/syscalls_guard.h"
#include "support/terminal.h"
#include "user_file_cache/read_user.h"
#include "user_file_cache/user_file_cache.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::ScreenRow;

struct SkeletonCase {
  std::string text;      ///< the field's text; the field is space-filled to 40 bytes
  std::string skeleton;  ///< "" when it has none
  std::string number;    ///< "" when it has none
};

AlikeNameRec Handle(const std::string& text) {
  AlikeNameRec form{"left over", "left over"};  // each is made afresh
  MakeHandleSkeleton(MakeUser(text, "").Handle, form);
  return form;
}

AlikeNameRec Name(const std::string& text) {
  AlikeNameRec form{"left over", "left over"};
  MakeNameSkeleton(MakeUser("", text).RealName, form);
  return form;
}

void ExpectHandles(const std::vector<SkeletonCase>& cases) {
  for (const SkeletonCase& c : cases) {
    AlikeNameRec form = Handle(c.text);
    EXPECT_EQ(form.skeleton, c.skeleton) << "handle [" << c.text << "]";
    EXPECT_EQ(form.number, c.number) << "handle [" << c.text << "]";
  }
}

void ExpectNames(const std::vector<SkeletonCase>& cases) {
  for (const SkeletonCase& c : cases) {
    AlikeNameRec form = Name(c.text);
    EXPECT_EQ(form.skeleton, c.skeleton) << "real name [" << c.text << "]";
    EXPECT_EQ(form.number, c.number) << "real name [" << c.text << "]";
  }
}

TEST(Skeleton, DigitsAtTheEndAreItsNumber) {
  ExpectHandles({
      {"Viper", "VIPER", ""},
      {"Viper2", "VIPER", "2"},
      {"Viper 2", "VIPER", "2"},
      {"Viper-02", "VIPER", "2"},
      {"Viper_2", "VIPER", "2"},
      {"Viper.2", "VIPER", "2"},
      {"Viper - _. 2", "VIPER", "2"},  // every separator between them goes
      {"Viper007", "VIPER", "7"},      // compared without leading zeros
      {"Viper0", "VIPER", "0"},        // 0 is a number
      {"Viper00", "VIPER", "0"},
      {"Viper1995", "VIPER", "1995"},
      {"Vi2per", "VIPER", ""},     // digits inside are no number (2 is dropped)
      {"Viper2x", "VIPERX", ""},   // nor digits before a last letter
      {"Viper 2 ", "VIPER", "2"},  // trailing spaces are not the text
      {"  Viper2", "VIPER", "2"},  // leading spaces are dropped in the skeleton
      {"Viper#2", "VIPER", "2"},   // '#' is no separator, but it is dropped
      {"007", "OOT", ""},          // nothing would remain: no number
      {"- 007", "OOT", ""},        // nor when only separators would remain
      {"Agent 007", "AGENT", "7"},
      {"V1per-2", "VIPER", "2"},  // a look-alike sign before the number stays a letter
      {"1234567890123456789012345678901234X99", "IEASTBOIEASTBOIEASTBOIEAX", "99"},
  });
  ExpectNames({
      {"Ann Lee 2", "ANN IEE", "2"},
      {"Ann Lee", "ANN IEE", ""},
  });
}

// The index tags a handle's number from the field, without its form: the same tag.
TEST(Skeleton, AFieldsNumberTagIsItsFormsTag) {
  for (const char* text : {"Viper", "Viper2", "Viper-02", "Viper007", "Viper0", "Viper00",
                           "Viper1995", "Vi2per", "007", "- 007", "Agent 007", "Viper 2 ", "",
                           "1234567890123456789012345678901234X99", "Ann Lee 2", "Lee, Ann 0012"}) {
    UserRec user = MakeUser(text, text);
    EXPECT_EQ(FieldNumberTag(user.Handle), NumberTag(Handle(text))) << "[" << text << "]";
    EXPECT_EQ(FieldNumberTag(user.RealName), NumberTag(Name(text))) << "[" << text << "]";
  }
  EXPECT_EQ(FieldNumberTag(MakeUser("Viper", "").Handle), 0u);
  EXPECT_NE(FieldNumberTag(MakeUser("Viper2", "").Handle),
            FieldNumberTag(MakeUser("Viper7", "").Handle));
}

TEST(Skeleton, LettersBecomeCapitals) {
  ExpectHandles({
      {"viper", "VIPER", ""},
      {"VIPER", "VIPER", ""},
      {"vIpEr", "VIPER", ""},
      {"night owl", "NIGHTOWI", ""},  // l is L, which reads as I
      {"Lee", "IEE", ""},
  });
}

TEST(Skeleton, Cp437LettersWithMarksBecomeTheirPlainCapital) {
  ExpectHandles({
      {"\x80\x87x", "CCX", ""},                         // Ç ç
      {"\x81\x96\x97\x9a\xa3", "UUUUU", ""},            // ü û ù Ü ú
      {"\x82\x88\x89\x8a\x90", "EEEEE", ""},            // é ê ë è É
      {"\x83\x84\x85\x86\x8e\x8f\xa0", "AAAAAAA", ""},  // â ä à å Ä Å á
      {"\x8b\x8c\x8d\xa1", "IIII", ""},                 // ï î ì í
      {"\x93\x94\x95\x99\xa2", "OOOOO", ""},            // ô ö ò Ö ó
      {"\x98yy", "YYY", ""},                            // ÿ
      {"\xa4\xa5n", "NNN", ""},                         // ñ Ñ
      {"\x91x", "AEX", ""},                             // æ is two letters
      {"\x92x", "AEX", ""},                             // Æ
      {"Stra\xe1"
       "e",
       "STRASSE", ""},  // ß is SS
      {"J\x84rvi", "JARVI", ""},
  });
}

TEST(Skeleton, LookAlikeSignsBecomeLetters) {
  ExpectHandles({
      {"N1ght_0wl", "NIGHTOWI", ""},
      {"0ops", "OOPS", ""},
      {"1|!Ll", "IIIII", ""},
      {"3ve", "EVE", ""},
      {"4@x", "AAX", ""},
      {"5$x", "SSX", ""},
      {"7ed", "TED", ""},
      {"8ob", "BOB", ""},
      {"x2y69z", "XYZ", ""},  // 2, 6 and 9 look like no letter and are dropped
  });
}

TEST(Skeleton, EveryOtherByteIsDropped) {
  ExpectHandles({
      {"Night Owl", "NIGHTOWI", ""},  // a handle is not cut: its spaces go
      {"Night-Owl!", "NIGHTOWII", ""},
      {"~Night+Owl~", "NIGHTOWI", ""},
      {std::string("Ni\0g\x01ht\x1b\x7f", 9), "NIGHT", ""},  // control bytes
      {"Ni\xb0gh\xe0t\xff", "NIGHT", ""},  // bytes above 127 that are no letters with a mark
      {"#()*+,/:;<=>?[]^`{}\"'", "", ""},
  });
}

TEST(Skeleton, RealNamesAreWordsInOrder) {
  ExpectNames({
      {"Lee, Ann", "ANN IEE", ""},
      {"ann lee", "ANN IEE", ""},
      {"Ann & Lee", "ANN IEE", ""},  // '&' comes to nothing and is left out
      {"Lee.Ann", "ANN IEE", ""},
      {"Lee-Ann", "ANN IEE", ""},
      {"  Ann   Lee  ", "ANN IEE", ""},  // runs of separators make no empty words
      {"Ann_Lee", "ANNIEE", ""},         // '_' does not cut a name
      {"Mary Ann Lee", "ANN IEE MARY", ""},
      {"J\x84rvi, P\x84ivi", "JARVI PAIVI", ""},
      {"Ann 2 Lee", "ANN IEE", ""},    // a word of digits 2, 6, 9 comes to nothing
      {"Ann 0 Lee", "ANN IEE O", ""},  // while 0 is the letter O
  });
  ExpectHandles({{"Lee, Ann", "IEEANN", ""}});  // a handle is not cut into words
}

TEST(Skeleton, FewerThanThreeLettersIsNone) {
  ExpectHandles({
      {"", "", ""},
      {"Al", "", ""},
      {"A1", "", "1"},  // the 1 at the end is its number: one letter
      {"Al2", "", "2"},
      {"R2D2", "", "2"},
      {"Ali", "AII", ""},
      {"\x91x", "AEX", ""},  // æ counts two
  });
  ExpectNames({
      {"A B", "", ""},  // the space between words is not counted
      {"A B C", "A B C", ""},
      {"Al, B.", "AI B", ""},
  });
}

TEST(PhoneDigits, DigitsAndPlaceholders) {
  struct Case {
    std::string field;
    std::string digits;
    bool placeholder;
  };
  const std::vector<Case> cases = {
      {"555-010-2233", "5550102233", false},
      {"(555)0102233", "5550102233", false},
      {"555 CALL 22", "55522", true},  // fewer than seven digits
      {"", "", true},
      {"010-2233", "0102233", false},        // seven are enough
      {"123456", "123456", true},            // six are not
      {"000-000-0000", "0000000000", true},  // all the same
      {"(555)5555555", "5555555555", true},
      {"555-5555", "5555555", true},
      {"123-456-7890", "1234567890", true},  // a run up, 9 then 0 goes on
      {"567-890-1234", "5678901234", true},
      {"9876543210", "9876543210", true},     // a run down
      {"321-098-7654", "3210987654", true},   // 0 then 9 goes on down
      {"123-456-7891", "1234567891", false},  // a run broken at its end
      {"1357913", "1357913", false},
      {"12x34y56z78", "12345678", true},  // only the digits count, wherever they are
  };
  for (const Case& c : cases) {
    PhoneDigitsRec phone = MakePhoneDigits(MakeUser("", "", c.field).Phone1);
    EXPECT_EQ(std::string(phone.digits, phone.count), c.digits) << "[" << c.field << "]";
    EXPECT_EQ(phone.placeholder, c.placeholder) << "[" << c.field << "]";
  }
}

TEST(PhonesAlike, EqualDigitsOrTheLastSeven) {
  struct Case {
    std::string a, b;
    bool alike;
  };
  const std::vector<Case> cases = {
      {"555-010-2233", "(555)0102233", true},  // the same digits
      {"555-010-2233", "555.010.2233", true},
      {"010-2233", "(555)0102233", true},  // seven digits, the last seven of the other
      {"(555)0102233", "0102233", true},
      {"010-2233", "555-010-2234", false},
      {"010-2233", "55-0102233-1", false},      // the last seven, not any seven
      {"555-010-2233", "666-010-2233", false},  // the last seven alone are not enough
      {"55-010-2233", "555-010-2233", false},   // nine digits against ten
      {"0102233", "0102233", true},
      {"123-456-7890", "1234567890", false},  // placeholders are alike nothing
      {"555-5555", "(555)5555555", false},
      {"555-1", "555-1", false},  // too short
  };
  for (const Case& c : cases) {
    PhoneDigitsRec a = MakePhoneDigits(MakeUser("", "", c.a).Phone1);
    PhoneDigitsRec b = MakePhoneDigits(MakeUser("", "", c.b).Phone1);
    EXPECT_EQ(PhonesAlike(a, b), c.alike) << "[" << c.a << "] [" << c.b << "]";
    EXPECT_EQ(PhonesAlike(b, a), c.alike) << "[" << c.b << "] [" << c.a << "]";
  }
}

TEST(NamesAlike, EqualSkeletonsAndNumbersThatDoNotDiffer) {
  struct Case {
    std::string a, b;
    bool alike;
  };
  const std::vector<Case> cases = {
      {"Viper", "Viper2", true},  // one has no number
      {"Viper2", "V1per-2", true},
      {"Viper2", "Viper 02", true},
      {"Viper2", "Viper7", false},  // distinct people often differ in the number alone
      {"Viper0", "Viper", true},
      {"Viper0", "Viper00", true},
      {"Viper0", "Viper1", false},
      {"Night Owl", "N1ght_0wl", true},
      {"Night Owl", "NightOwl", true},
      {"Night Owl", "Night Owls", false},
      {"Al", "Al", false},  // no skeleton: never alike, not even itself
      {"A1", "Al", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesAlike(Handle(c.a), Handle(c.b)), c.alike) << "[" << c.a << "] [" << c.b << "]";
    EXPECT_EQ(NamesAlike(Handle(c.b), Handle(c.a)), c.alike) << "[" << c.b << "] [" << c.a << "]";
  }
  EXPECT_TRUE(NamesAlike(Name("Lee, Ann"), Name("ann lee")));
  EXPECT_TRUE(NamesAlike(Name("Ann Lee 3"), Name("Lee Ann")));
  EXPECT_FALSE(NamesAlike(Name("Ann Lee 3"), Name("Lee Ann 4")));
}

TEST(AlikeKeys, AlikeFormsShareAKeyAndOthersSeldomDo) {
  struct Case {
    std::string a, b;
    bool same_key;
  };
  auto handle_key = [](const std::string& text) {
    return AlikeHandleKey(MakeUser(text, "").Handle);
  };
  auto name_key = [](const std::string& text) { return AlikeNameKey(MakeUser("", text).RealName); };
  auto phone_key = [](const std::string& text) {
    return AlikePhoneKey(MakeUser("", "", text).Phone1);
  };
  for (const Case& c : std::vector<Case>{{"Night Owl", "N1ght_0wl", true},
                                         {"Viper2", "Viper7", true},  // the number is no part
                                         {"Viper", "Vipers", false},
                                         {"Viper", "Repiv", false}}) {
    EXPECT_EQ(handle_key(c.a) == handle_key(c.b), c.same_key) << c.a << " " << c.b;
  }
  for (const Case& c : std::vector<Case>{{"Lee, Ann", "ann lee", true},
                                         {"Ann Ann Lee", "Ann Lee Lee", false},  // how often counts
                                         {"Ann Lee", "Annlee", false},
                                         {"Ann Lee 3", "Lee Ann", true}}) {
    EXPECT_EQ(name_key(c.a) == name_key(c.b), c.same_key) << c.a << " " << c.b;
  }
  for (const Case& c :
       std::vector<Case>{{"555-010-2233", "0102233", true},
                         {"555-010-2233", "666-010-2233", true},  // the forms decide
                         {"555-010-2233", "555-010-2234", false}}) {
    EXPECT_EQ(phone_key(c.a) == phone_key(c.b), c.same_key) << c.a << " " << c.b;
  }
  // What a pass that reads the file looks at first is the same for alike forms.
  EXPECT_EQ(FirstSkeletonLetter(MakeUser("  _N1ght", "").Handle), 'N');
  EXPECT_EQ(FirstSkeletonLetter(MakeUser("1ce", "").Handle), 'I');
  EXPECT_EQ(FirstSkeletonLetter(MakeUser("#26", "").Handle), '\0');
  EXPECT_EQ(NameLetterSum(MakeUser("", "Lee, Ann 3").RealName),
            NameLetterSum(MakeUser("", "ann lee").RealName));
  EXPECT_NE(NameLetterSum(MakeUser("", "Ann Lee").RealName),
            NameLetterSum(MakeUser("", "Ann Lea").RealName));
  EXPECT_EQ(LastDigit(MakeUser("", "", "555-0102233x").Phone1), '3');
  EXPECT_EQ(LastDigit(MakeUser("", "", "CALL").Phone1), '\0');
  // No key where there is no form to match.
  EXPECT_EQ(handle_key("Al2"), 0u);
  EXPECT_EQ(name_key("A B"), 0u);
  EXPECT_EQ(phone_key("555-123"), 0u);
  EXPECT_NE(handle_key("Ali"), 0u);
  EXPECT_NE(phone_key("555-1234"), 0u);
}

// ---- The alike comparisons in the scan ----

/// The match list as text, "number:marks" joined by ",": H R # P for exact matches, h r ~ for
/// alike ones, "-" for neither.
std::string Matches(const RunState& state) {
  std::string text;
  for (const MatchNode& node : state.MatchList) {
    if (!text.empty()) text += ",";
    text += LongToStr(node.Number) + ":";
    text += node.HandleMatch ? 'H' : node.HandleAlike ? 'h' : '-';
    text += node.NameMatch ? 'R' : node.NameAlike ? 'r' : '-';
    text += node.PhoneMatch ? '#' : node.PhoneAlike ? '~' : '-';
    text += node.PasswordMatch ? 'P' : '-';
  }
  return text;
}

enum class Way { kBlocks, kIndex };

struct AlikeCase {
  const char* what;
  std::vector<UserRec> file;  ///< user 1 is examined
  std::string expected;
  int64_t phone_matches = 0;
  const char* checks = "HR#P";
};

void ExpectAlikeScans(const std::vector<AlikeCase>& cases) {
  for (Way way : {Way::kBlocks, Way::kIndex}) {
    for (const AlikeCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (way == Way::kIndex ? ", through the index" : ", in blocks"));
      testing::SysCallsGuard guard;
      Sys().file_system_name = testing::ExactTimesKind;
      Sys().realtime_ns = way == Way::kIndex ? testing::LaterClock : testing::StoppedClock;
      // Nor may a change watch prove a copy: the pass reads the file in blocks.
      if (way == Way::kBlocks) testing::NoChangeWatch();
      Bbs bbs;
      RunState& state = bbs.state;
      RunResources& resources = bbs.resources;
      state.check_alike = true;
      state.CheckHandles = c.checks[0] == 'H';
      state.CheckNames = c.checks[1] == 'R';
      state.CheckPhones = c.checks[2] == '#';
      state.CheckPasswords = c.checks[3] == 'P';
      bbs.WriteUsers(c.file);
      state.CurrentUser = 1;
      ReadUser(state, resources, 1, state.examined);
      ScanForMatches(state, resources);
      EXPECT_EQ(Matches(state), c.expected);
      EXPECT_EQ(state.UserMatchCount, static_cast<int32_t>(state.MatchList.size()));
      EXPECT_EQ(state.PhoneMatches, c.phone_matches);
      EXPECT_EQ(UserFileCacheOf(resources).proof.valid, way == Way::kIndex);
    }
  }
}

TEST(AlikeScan, HandlesNamesAndPhonesThatLookAlike) {
  const UserRec owl = MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "hoot");
  ExpectAlikeScans({
      {"alike handles", {owl, MakeUser("N1ght_0wl", "Bob", "", "", "x")}, "2:h---"},
      {"the same handle is an exact match",
       {owl, MakeUser("NIGHT OWL", "Bob", "", "", "x")},
       "2:H---"},
      {"alike real names", {owl, MakeUser("Bob", "Lee, Ann", "", "", "x")}, "2:-r--"},
      {"alike phones, not counted",
       {owl, MakeUser("Bob", "Bob", "(555)0102233", "", "x")},
       "2:--~-"},
      {"the last seven digits, either phone against either",
       {owl, MakeUser("Bob", "Bob", "", "010-2233", "x")},
       "2:--~-"},
      {"an exact phone wins over an alike one, and counts",
       {owl, MakeUser("Bob", "Bob", "5550102233", "555-0144", "x")},
       "2:--#-",
       1},
      {"exact and alike in one node",
       {owl, MakeUser("Night 0wl", "Ann Lee", "555 0144", "", "HOOT")},
       "2:hR~P"},
      {"placeholders are alike nothing",
       {MakeUser("Owl", "Ann", "123-456-7890", "(555)5555555", "x"),
        MakeUser("Bob", "Bob", "1234567890", "555-5555", "y")},
       ""},
      {"numbers that differ tell people apart",
       {MakeUser("jessica90", "Jessica Smith", "", "", "x"),
        MakeUser("Jessica91", "Jessica Jones", "", "", "y"),
        MakeUser("JESSICA", "Jessica Brown", "", "", "z"),
        MakeUser("jessica 090", "Jessica White", "", "", "w")},
       "3:h---,4:h---"},
      {"fewer than three letters match nothing alike",
       {MakeUser("Al", "Bo", "", "", "x"), MakeUser("A1", "B0", "", "", "y")},
       ""},
      {"alike only where the exact comparison is on",
       {owl, MakeUser("N1ght_0wl", "Lee, Ann", "(555)0102233", "", "x")},
       "2:-r--",
       0,
       "-RXP"},
      {"alike matches keep record order among exact ones",
       {owl, MakeUser("Bob", "Bob", "", "", "hoot"), MakeUser("NightOwl", "Bob", "", "", "y"),
        MakeUser("Bob", "Bob", "555-0144", "", "z")},
       "2:---P,3:h---,4:--#-",
       1},
      {"candidates at level 0 or below are skipped",
       {owl, MakeUser("NightOwl", "Bob", "", "", "y", 0),
        MakeUser("NightOwl", "Bob", "", "", "y", -1)},
       ""},
  });
}

TEST(AlikeScan, AlikeMatchesCountOnTheScreen) {
  Bbs bbs;
  bbs.state.check_alike = true;
  bbs.WriteUsers({MakeUser("Night Owl", "A", "", "", "x"), MakeUser("NightOwl", "B", "", "", "y"),
                  MakeUser("N1ght 0wl", "C", "", "", "z")});
  bbs.state.CurrentUser = 1;
  ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
  ScanForMatches(bbs.state, bbs.resources);
  std::string row = ScreenRow(bbs.resources.console, 11);
  EXPECT_NE(row.find("Duplicates Found: 2"), std::string::npos) << row;
}

TEST(AlikeScan, WithoutAlikeNothingLooksAlike) {
  const UserRec owl = MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "hoot");
  Bbs bbs;
  bbs.WriteUsers({owl, MakeUser("N1ght_0wl", "Lee, Ann", "(555)0102233", "", "x")});
  bbs.state.CurrentUser = 1;
  ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
  ScanForMatches(bbs.state, bbs.resources);
  EXPECT_EQ(Matches(bbs.state), "");
}

}  // namespace
}  // namespace tessivar
