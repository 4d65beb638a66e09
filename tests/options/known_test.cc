// TESSIVAR.OK's lines as a run reads them, the fingerprint of the records a line names, and which
// phone fields a PHONE line names.
#include "options/known.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"

namespace tessivar {
namespace {

using testing::MakeUser;

// Checks the reading of known-account lines and the matching built on it, by calling each function
// directly with literal text or hand-made records. The first test runs one table through the
// reader, then feeds each result to the functions that write a line back and explain it. The later
// ones cover cutting the text into lines, hashing the named records, and matching phones and
// pairs. The matching tests fill a KnownRec by hand, so they do not depend on the reader.
TEST(ReadKnownLine, NumbersPhonesFingerprintsCommentsAndBadLines) {
  using K = KnownLineRead;
  const struct {
    std::string line;
    K::Kind kind;
    std::vector<int32_t> records;
    std::string fingerprint_or_digits;  ///< "@%08x", the PHONE number's digits, or why not
  } cases[] = {
      {"#12 #47 #301        ; the Lee household", K::kRecords, {12, 47, 301}, ""},
      {"#12 #47 @5f3a09c2   ; written by tessivar --known 12 47",
       K::kRecords,
       {12, 47},
       "@5f3a09c2"},
      {"\t#2\t#1 @5F3A09C2", K::kRecords, {2, 1}, "@5f3a09c2"},
      {"PHONE 555-010-2233  ; the library's public phone", K::kPhone, {}, "5550102233"},
      {"  phone (555) 0144-999\t", K::kPhone, {}, "5550144999"},
      {"; a comment of its own", K::kNothing, {}, ""},
      {"   ", K::kNothing, {}, ""},
      {"", K::kNothing, {}, ""},
      {"#12", K::kUnreadable, {}, "a line of known accounts names two record numbers or more"},
      {"#12 #47 #12", K::kUnreadable, {}, "#12 is named twice"},
      {"#12 47",
       K::kUnreadable,
       {},
       "\"47\" is no record number (\"#\" and the number the report shows, from 1)"},
      {"#0 #1",
       K::kUnreadable,
       {},
       "\"#0\" is no record number (\"#\" and the number the report shows, from 1)"},
      {"#1 #2147483648",
       K::kUnreadable,
       {},
       "\"#2147483648\" is no record number (\"#\" and the number the report shows, from 1)"},
      {"#12 @5f3a09c2 #47", K::kUnreadable, {}, "the fingerprint must come last"},
      {"#12 #47 @5f3a09",
       K::kUnreadable,
       {},
       "\"@5f3a09\" is no fingerprint (\"@\" and eight hexadecimal digits)"},
      {"PHONE", K::kUnreadable, {}, "PHONE without a number after it"},
      {"PHONE 555-01 ; short",
       K::kUnreadable,
       {},
       "the number \"555-01\" has 5 digits; a phone number has seven or more"},
      {"PHONES 555-0100",
       K::kUnreadable,
       {},
       "\"PHONES\" is no record number (\"#\" and the number the report shows, from 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    KnownLineRead read = ReadKnownLine(c.line);
    EXPECT_EQ(read.kind, c.kind);
    // Compared for unreadable lines too: "#12 #47 #12" fails at its third number and must hand
    // back no records, not the two already read.
    EXPECT_EQ(read.records, c.records);
    if (c.kind == K::kUnreadable) {
      EXPECT_EQ(read.why, c.fingerprint_or_digits);
    }
    if (c.kind == K::kPhone) {
      EXPECT_EQ(read.phone_digits, c.fingerprint_or_digits);
    }
    if (c.kind == K::kRecords) {
      EXPECT_EQ(read.fingerprinted, !c.fingerprint_or_digits.empty());
      if (read.fingerprinted) {
        // With no records the text is the fingerprint alone, without a leading blank. It is
        // written in lower case, so "@5F3A09C2" comes back as "@5f3a09c2".
        EXPECT_EQ(KnownLineText({}, read.fingerprint), c.fingerprint_or_digits);
      }
    }
    EXPECT_EQ(read.comment, c.line.find(';') != std::string::npos);
    // --check tells each of them, the first words saying what it is.
    std::string told = ExplainKnownLine(read).front();
    // Indexed by the numeric value of the kind, so this order must follow the enumerators. The
    // kind for nothing is skipped below because every text starts with "".
    const char* starts[] = {"", "known accounts ", "known number ", "cannot be read: "};
    if (c.kind != K::kNothing) {
      EXPECT_TRUE(told.starts_with(starts[c.kind])) << told;
    }
  }
}

TEST(CutKnownLines, CrLfAndLfAndNoLineAfterTheLastLineEnd) {
  // The empty third line keeps its place as an empty string, so an index still tells the line's
  // position in the text.
  EXPECT_EQ(CutKnownLines("#1 #2\r\nPHONE 5550100\n\n#3 #4"),
            (std::vector<std::string>{"#1 #2", "PHONE 5550100", "", "#3 #4"}));
  // Differs from the options file's cutting, which stores one more empty line after a final line
  // end and one for an empty file.
  EXPECT_EQ(CutKnownLines("#1 #2\r\n"), std::vector<std::string>{"#1 #2"});
  EXPECT_EQ(CutKnownLines(""), std::vector<std::string>{});
}

TEST(KnownFingerprint, TheFieldsAsStoredInTheLinesOrderNeverThePassword) {
  UserRec owl = MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "hoot");
  UserRec lee = MakeUser("N1ght_0wl", "Lee, Ann", "(555)0102233", "", "x1");
  // FNV-1a over 40 + 40 + 12 + 12 bytes of each record, as another program would make it.
  EXPECT_EQ(KnownFingerprint({owl, lee}), 0xb0ffe17fu);
  // The same two records swapped give another value, so the order of the numbers on a line
  // matters.
  EXPECT_EQ(KnownFingerprint({lee, owl}), 0x5574e24fu);
  EXPECT_EQ(KnownLineText({12, 47}, 0xb0ffe17fu), "#12 #47 @b0ffe17f");
  UserRec new_password = owl;
  new_password.Password[0] = 'X';
  new_password.ActiveLevel = 99;
  EXPECT_EQ(KnownFingerprint({new_password, lee}), 0xb0ffe17fu);
  UserRec new_phone = owl;
  new_phone.Phone2[0] = '6';
  EXPECT_NE(KnownFingerprint({new_phone, lee}), 0xb0ffe17fu);
}

TEST(IsKnownPhone, EqualDigitsOrTheLastSevenOfEither) {
  KnownRec known;
  known.phones = {"5550102233", "5550144"};
  // A shorter match counts only when one side has exactly seven digits: "010-2233" equals the end
  // of 5550102233, and 15555550144 ends in the stored 5550144. 15550102233 against 5550102233 is
  // eleven digits against ten, so their equal last seven do not help.
  const struct {
    const char* field;
    bool known;
  } cases[] = {
      {"555-010-2233", true},
      {"(555)0102233", true},
      {"010-2233", true},  // its last seven
      {"1-555-010-2233", false},
      {"555-0144", true},
      {"15555550144", true},
      {"555-0145", false},
      {"", false},
      {"0102233x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    UserRec user = MakeUser("x", "y", c.field);
    EXPECT_EQ(IsKnownPhone(known, user.Phone1), c.known);
  }
  EXPECT_FALSE(IsKnownPhone(KnownRec{}, MakeUser("x", "y", "555-0144").Phone1));
}

TEST(IsKnownPair, AnyTwoOfALineThatHolds) {
  KnownRec known;
  // Maps a record number to the indexes of the lines naming it; a pair is known when both lists
  // share an index. 12 and 47 share 0, 12 and 301 share 2, but 47 and 301 share none, so being
  // known does not pass through 12.
  known.lines_of = {{12, {0, 2}}, {47, {0}}, {301, {2}}, {5, {1}}};
  EXPECT_TRUE(IsKnownPair(known, 12, 47));
  EXPECT_TRUE(IsKnownPair(known, 47, 12));
  EXPECT_TRUE(IsKnownPair(known, 301, 12));
  EXPECT_FALSE(IsKnownPair(known, 47, 301)) << "on two different lines";
  EXPECT_FALSE(IsKnownPair(known, 12, 5));
  // 99 has no entry at all, which must read as unknown.
  EXPECT_FALSE(IsKnownPair(known, 12, 99));
}

}  // namespace
}  // namespace tessivar
