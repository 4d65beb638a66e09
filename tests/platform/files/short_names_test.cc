// Short names as DOSBox and Wine give them.
#include "platform/files/short_names.h"

#include <gtest/gtest.h>

namespace tessivar {
namespace {

// Checks the short names that long host names get under two schemes: DOSBox numbers entries by
// their place in the listing, Wine hashes the name alone. The first therefore needs whole
// directories as input, with listed and shown matched index by index, while the second takes
// single names. The last tests cover the form checks and the way back, from a short name of either
// scheme to indexes in a listing.
struct DirectoryCase {
  const char* what;
  std::vector<std::string> listed;  ///< in the host's listing order
  std::vector<std::string> shown;   ///< what DOSBox shows for each
};

TEST(DosBoxNames, GivesEachEntryTheNameDosBoxShows) {
  // The order within a row matters, since a name depends on those given before it: "readme" takes
  // README, so the next two entries become README~1 and README~2.
  const DirectoryCase cases[] = {
      {"plain names are upper-cased and kept",
       {"data", "UserFile.Dat", "a.b.c", "name."},
       {"DATA", "USERFILE.DAT", "A.B.C", "NAME"}},
      {"spaces dropped make a short name, even when what is left fits",
       {"My BBS Files", "A B", "x y.txt"},
       {"MYBBSF~1", "AB~1", "XY~1.TXT"}},
      {"a long base is cut to fit ~N, the extension kept to three",
       {"MyBBSFiles", "longfilename.text", "report.html"},
       {"MYBBSF~1", "LONGFI~1.TEX", "REPORT~1.HTM"}},
      {"the extension is the last one's start",
       {"my.file.name.txt", "archive.tar.gz"},
       {"MY~1.TXT", "ARCHIV~1.GZ"}},
      {"leading dots of a long extension go", {".profile", ".x"}, {"PROFIL~1", ".X"}},
      {"N counts the same stem in listing order, not in alphabetical order",
       {"MyBBSFunStuff", "My BBS Files", "MyBBSFiles"},
       {"MYBBSF~1", "MYBBSF~2", "MYBBSF~3"}},
      {"a different stem counts on its own",
       {"Long Name One", "Other Name", "Long Name Two"},
       {"LONGNA~1", "OTHERN~1", "LONGNA~2"}},
      {"a name that collides with an earlier one is shortened",
       {"readme", "README", "Readme"},
       {"README", "README~1", "README~2"}},
      {"a real ~ name listed after a made one collides and moves on",
       {"Long Name.txt", "LONGNA~1.TXT"},
       {"LONGNA~1.TXT", "LONGNA~2.TXT"}},
      {"bytes DOS frowns on stay as they are",
       {"a+b,c;d=e[f]g", "[x].y", "a;b c"},
       {"A+B,C;~1", "[X].Y", "A;BC~1"}},
      {"an extension of four letters",
       {"notes.text", "NOTES.TEXT"},
       {"NOTES~1.TEX", "NOTES~2.TEX"}},
  };
  for (const DirectoryCase& c : cases) {
    EXPECT_EQ(DosBoxNames(c.listed), c.shown) << c.what;
  }
}

TEST(DosBoxNames, NumbersPastNineCutTheStemFurther) {
  std::vector<std::string> listed;
  // The digits come after the first six letters kept, so all eleven names share the stem MYBBSF.
  // From the tenth on, ~10 takes three of the eight characters and leaves room for MYBBS only.
  for (int i = 0; i < 11; ++i) listed.push_back("My BBS Files " + std::to_string(i));
  std::vector<std::string> shown = DosBoxNames(listed);
  EXPECT_EQ(shown[0], "MYBBSF~1");
  EXPECT_EQ(shown[8], "MYBBSF~9");
  EXPECT_EQ(shown[9], "MYBBS~10");
  EXPECT_EQ(shown[10], "MYBBS~11");
}

// The first four characters are upper-cased, a space becomes an underscore, and tildes pad this to
// five; three hash letters follow. For "a b" the hash is 0x99C4, whose low fifteen bits in groups
// of five are 6, 14 and 4, counted from A as G, O and E.
TEST(WineShortName, HashesNamesThatAreNo83Names) {
  struct Case {
    const char* name;
    const char* short_name;  ///< "" for none
  };
  // Worked out by hand from the hash's definition: h = 0xBEEF, then for each character but the
  // last h = (h << 3) ^ (h >> 5) ^ c ^ (next << 8), last h = (h << 3) ^ (h >> 5) ^ c, 16 bits,
  // characters lower-cased.
  const Case cases[] = {
      {"readme.txt", ""},           {"DATA", ""}, {"ab", ""}, {"a b", "A_B~~GOE"},
      {"My BBS Files", "MY_B~ZHT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WineShortName(c.name), c.short_name) << c.name;
  }
}

TEST(WineShortName, KeepsTheFormWhateverTheName) {
  for (const char* name :
       {"a very long name.extension", ".hidden", "x.y.z.w", "caf\xC3\xA9 menu"}) {
    std::string short_name = WineShortName(name);
    // Five characters and three of hash are the least there can be; the test stops here if not, as
    // the next line reads index 4.
    ASSERT_GE(short_name.size(), 8U) << name;
    EXPECT_EQ(short_name[4], '~') << name;
    EXPECT_TRUE(HasShortNameForm(short_name)) << name << " -> " << short_name;
    EXPECT_EQ(short_name, WineShortName(name)) << "the same name, the same short name";
  }
  EXPECT_EQ(WineShortName("Foo Bar"), WineShortName("foo bar")) << "letter case does not count";
}

TEST(ShortNameForms, TellWhatMayBeAShortName) {
  for (const char* yes : {"MYBBSF~1", "MYBBS~10", "LONGNA~1.TXT", "A_B~~GOE", "mybbsf~1"}) {
    EXPECT_TRUE(HasShortNameForm(yes)) << yes;
  }
  // Each fails for its own reason: no tilde, a base of twelve characters, an extension of four, a
  // tilde only after the dot, a space.
  for (const char* no : {"DATA", "MYBBSFILES~1", "MY~1.TEXT", "A.B~1", "MY BB~1"}) {
    EXPECT_FALSE(HasShortNameForm(no)) << no;
  }
  EXPECT_TRUE(IsPlainDosName("USERFILE.DAT"));
  EXPECT_TRUE(IsPlainDosName("A.B.C"));
  EXPECT_FALSE(IsPlainDosName("My BBS"));
  EXPECT_FALSE(IsPlainDosName("USERFILES.DAT"));
  EXPECT_FALSE(IsPlainDosName("USER.DATA"));
}

TEST(ShortNameMatches, FindsTheOneEntryOrTellsOfNoneOrSeveral) {
  std::vector<std::string> names = {"MyBBSFunStuff", "My BBS Files", "notes.text"};
  // Numbering the listing gives MYBBSF~1 to the first entry and MYBBSF~2 to the second, so the
  // match is index 1. Nothing gets ~3, which yields an empty result rather than a nearest guess.
  EXPECT_EQ(ShortNameMatches(names, names, "MYBBSF~2"), std::vector<size_t>{1});
  EXPECT_EQ(ShortNameMatches(names, names, "mybbsf~1"), std::vector<size_t>{0});
  EXPECT_EQ(ShortNameMatches(names, names, "NOTES~1.TEX"), std::vector<size_t>{2});
  EXPECT_EQ(ShortNameMatches(names, names, "MYBBSF~3"), std::vector<size_t>{});
  EXPECT_EQ(ShortNameMatches(names, names, WineShortName("My BBS Files")), std::vector<size_t>{1});
  // Two entries that Wine hashes alike: both are candidates, so neither is taken.
  std::vector<std::string> twins = {"a b", "a_b"};
  std::string hashed = WineShortName("a b");
  // The two differ only in letter case, which the hash ignores.
  std::vector<std::string> alike = {"a b", "A B"};
  EXPECT_EQ(ShortNameMatches(alike, alike, hashed).size(), 2U) << hashed;
  // Both names would start with A_B, but only "a b" is matched: the first characters alone do not
  // decide.
  EXPECT_EQ(ShortNameMatches(twins, twins, hashed).size(), 1U);
}

}  // namespace
}  // namespace tessivar
