// The one-typo look-alike rules: a real name with one word typed wrong, a phone with one digit off
// (and what it asks of the real names), and the keys that must bring every such pair together.
#include "compare/alike_typo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compare/alike.h"
#include "support/bbs.h"

namespace tessivar {
namespace {

using testing::MakeUser;

AlikeNameRec Name(const std::string& text) {
  AlikeNameRec form;
  MakeNameSkeleton(MakeUser("", text).RealName, form);
  return form;
}

PhoneDigitsRec Phone(const std::string& text) {
  return MakePhoneDigits(MakeUser("", "", text).Phone1);
}

bool ShareAKey(std::vector<uint64_t> a, std::vector<uint64_t> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::vector<uint64_t> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return !both.empty();
}

TEST(WithinOneEdit, EveryKindOfEdit) {
  struct Case {
    std::string a, b;
    bool within;
  };
  const std::vector<Case> cases = {
      {"JARVINEN", "JARVNIEN", true},  // neighbours swapped
      {"MITCHEII", "MITCHEI", true},   // one left out at the end
      {"SMITH", "SMYTH", true},        // one replaced
      {"SMITH", "SMIITH", true},       // one added inside
      {"SMITH", "XSMITH", true},       // one added in front
      {"SMITH", "MITH", true},         // the first left out
      {"SMITH", "SMITH", false},       // equal is no edit
      {"SMITH", "SMTIHX", false},      // a swap and an added letter
      {"SMITH", "SMYTE", false},       // two replaced
      {"SMITH", "SMI", false},         // two left out
      {"SMITH", "HMITS", false},       // a swap of letters that are no neighbours
      {"SMITH", "MSITH", true},        // the first two swapped
      {"SMITH", "SMIHT", true},        // the last two swapped
      {"AB", "BA", true},
      {"", "A", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithinOneEdit(c.a, c.b), c.within) << c.a << " " << c.b;
    EXPECT_EQ(WithinOneEdit(c.b, c.a), c.within) << c.b << " " << c.a;
  }
}

TEST(NamesOneTypoApart, OneWordOfFourLettersOrMoreWithinOneEdit) {
  struct Case {
    std::string a, b;
    bool alike;
  };
  const std::vector<Case> cases = {
      // Word length 3: never, whatever the edit.
      {"Bob Ray", "Bob Roy", false},
      {"Bob Ray", "Bob Ry", false},
      {"Bob Ray", "Bob Rya", false},
      {"Ann Ray", "Anne Ray", false},  // "ANN" has three letters, though "ANNE" has four
      // Word length 4: replaced, left out (4 to 3: no), added (4 to 5), swapped.
      {"Mark Dee", "Mork Dee", true},
      {"Mark Dee", "Mar Dee", false},
      {"Mark Dee", "Marek Dee", true},
      {"Mark Dee", "Makr Dee", true},
      {"Mark Dee", "Amrk Dee", true},
      // Word length 5.
      {"Smith Ann", "Smyth Ann", true},
      {"Smith Ann", "Smit Ann", true},
      {"Smith Ann", "Smiith Ann", true},
      {"Smith Ann", "Smiht Ann", true},
      {"Jarvinen Ann", "Jarvnien Ann", true},
      {"Ann Mitchell", "Ann Mitchel", true},
      // A typo in two words, two edits in one, none at all.
      {"Mark Smith", "Mork Smyth", false},
      {"Mark Dee", "Mkar Dee", false},
      {"Mark Dee", "Mrka Dee", false},
      {"Mark Dee", "mark dee", false},  // equal skeletons: the first rules' case
      {"Mark Dee", "Dee, Mork", true},  // words in any order
      // One word each, or as many words not.
      {"Mitchell", "Mitchel", false},
      {"Ann Mitchell", "Ann Mitchel Dee", false},
      {"Ann Mitchell", "Bob Mitchel", false},  // the other words must be the same
      // Numbers: equal, one has none, or they tell two people apart.
      {"Ann Mitchell 2", "Ann Mitchel 2", true},
      {"Ann Mitchell 2", "Ann Mitchel", true},
      {"Ann Mitchell 2", "Ann Mitchel 3", false},
      // A word twice: the collections differ in one word of each.
      {"Anna Anna", "Anna Anne", true},
      {"Anna Anne", "Anne Anne", true},
      // Look-alike signs count as their letters.
      {"Ann M1tchel", "Ann Mitchell", true},
  };
  for (const Case& c : cases) {
    AlikeNameRec a = Name(c.a), b = Name(c.b);
    EXPECT_EQ(NamesOneTypoApart(a, b), c.alike) << "[" << c.a << "] [" << c.b << "]";
    EXPECT_EQ(NamesOneTypoApart(b, a), c.alike) << "[" << c.b << "] [" << c.a << "]";
    // The index finds a pair by a key the two share.
    std::vector<uint64_t> keys_a, keys_b;
    NameTypoKeys(a, keys_a);
    NameTypoKeys(b, keys_b);
    if (c.alike) {
      EXPECT_TRUE(ShareAKey(keys_a, keys_b)) << "[" << c.a << "] [" << c.b << "]";
    }
  }
  // Names that are nothing like each other share no key.
  std::vector<uint64_t> keys_a, keys_b;
  NameTypoKeys(Name("Ann Mitchell"), keys_a);
  NameTypoKeys(Name("Bob Jarvinen"), keys_b);
  EXPECT_FALSE(ShareAKey(keys_a, keys_b));
}

TEST(PhonesOneDigitOff, OnePlaceOrTwoNeighboursSwapped) {
  struct Case {
    std::string a, b;
    bool off;
  };
  const std::vector<Case> cases = {
      {"555-010-2233", "555-010-2234", true},  // the last place
      {"555-010-2233", "655-010-2233", true},  // the first
      {"555-010-2233", "555-011-2233", true},
      {"555-010-2233", "(555)0102273", true},  // written otherwise, one digit off
      {"555-010-2233", "555-001-2233", true},  // neighbours swapped
      {"555-010-2233", "555-010-2323", true},
      {"555-010-2233", "555-010-2332", false},  // swapped, but not neighbours
      {"555-010-2233", "555-020-2234", false},  // two places
      {"555-010-2233", "555-010-2233", false},  // equal: the first rules' case
      {"010-2233", "555-010-2234", false},      // seven digits against ten
      {"010-2233", "010-2234", true},
      {"123-456-7890", "123-456-7891", false},  // a placeholder is alike nothing
      {"55-01-22", "55-01-23", false},          // too few digits
  };
  for (const Case& c : cases) {
    PhoneDigitsRec a = Phone(c.a), b = Phone(c.b);
    EXPECT_EQ(PhonesOneDigitOff(a, b), c.off) << "[" << c.a << "] [" << c.b << "]";
    EXPECT_EQ(PhonesOneDigitOff(b, a), c.off) << "[" << c.b << "] [" << c.a << "]";
    // What a pass that reads the file looks at first lets every such pair through.
    PackedDigits packed_a = PackPhoneDigits(MakeUser("", "", c.a).Phone1);
    PackedDigits packed_b = PackPhoneDigits(MakeUser("", "", c.b).Phone1);
    if (c.off) {
      EXPECT_TRUE(PackedOneDigitOff(packed_a, packed_b)) << c.a << " " << c.b;
    }
    if (!a.placeholder && !b.placeholder) {
      EXPECT_EQ(PackedOneDigitOff(packed_a, packed_b), c.off) << c.a << " " << c.b;
    }
    std::vector<uint64_t> keys_a, keys_b;
    PhoneTypoKeys(a, keys_a);
    PhoneTypoKeys(b, keys_b);
    if (c.off) {
      EXPECT_TRUE(ShareAKey(keys_a, keys_b)) << "[" << c.a << "] [" << c.b << "]";
    }
  }
}

TEST(PhonesOneDigitOff, TheRealNamesMustHaveSomethingInCommon) {
  struct Case {
    std::string a, b;
    bool in_common;
  };
  const std::vector<Case> cases = {
      {"Ann Mitchell", "Bob Mitchell", true},  // a word of four letters or more
      {"Mitchell, Ann", "Carl Mitchell", true},
      {"Ann Lee", "Ann Dee", false},        // a word in common, but of three letters
      {"Ann Lee", "ann lee", true},         // equal in other letters
      {"Al Bo", "AL BO", true},             // equal, with no skeleton
      {"Lee, Ann", "Ann Lee", true},        // alike
      {"Jo Mitchell", "Jo Mitchel", true},  // one typo apart, no long word in common
      {"Ann Mitchell", "Bob Jarvinen", false},
      {"", "", false},  // blank names have nothing in common
      {"Ann Mitchell", "", false},
  };
  for (const Case& c : cases) {
    UserRec a = MakeUser("", c.a), b = MakeUser("", c.b);
    AlikeNameRec form_a = Name(c.a), form_b = Name(c.b);
    EXPECT_EQ(RealNamesHaveSomethingInCommon(a.RealName, form_a, b.RealName, form_b), c.in_common)
        << "[" << c.a << "] [" << c.b << "]";
    EXPECT_EQ(RealNamesHaveSomethingInCommon(b.RealName, form_b, a.RealName, form_a), c.in_common)
        << "[" << c.b << "] [" << c.a << "]";
  }
}

}  // namespace
}  // namespace tessivar
