// The shared string helpers: bytes in, bytes out, NUL and bytes above 127 included.
#include "util/strings.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tessivar {
namespace {

using namespace std::string_literals;

TEST(Strings, FieldToStrKeepsEveryByteAtFullWidth) {
  const char field[6] = {'A', '\0', ' ', '\xff', ' ', ' '};
  // The s suffix keeps the NUL and what follows it; a plain literal would be compared only up to
  // that NUL.
  EXPECT_EQ(FieldToStr(field, 6), "A\0 \xff  "s);
  EXPECT_EQ(FieldToStr(field, 0), "");
  // As a field is shown: only the trailing fill goes.
  EXPECT_EQ(FieldText(field, 6), "A\0 \xff"s);
  // At width 3 the last byte is a space and goes, while the NUL before it is content and stays.
  EXPECT_EQ(FieldText(field, 3), "A\0"s);
}

TEST(Strings, UpperStrFoldsOnlyAToZ) {
  // The neighbours of the letters ('`', '{', '@', '[') and CP437 letters stay as they are.
  EXPECT_EQ(UpperStr("az`{@[AZ 09"), "AZ`{@[AZ 09");
  // The x after the NUL must become X, which shows that folding goes by length and does not stop
  // at a NUL.
  EXPECT_EQ(UpperStr("\x81\x84\xa4\0x"s), "\x81\x84\xa4\0X"s);
  EXPECT_EQ(UpperStr(""), "");
}

TEST(Strings, TrimmingRemovesOnlySpaces) {
  struct Case {
    std::string in, left, right;
  };
  // Tabs and NULs end the trimming, even with spaces behind them: "\0 x \0" keeps all its bytes,
  // and spaces inside the text stay too.
  for (const Case& c : std::vector<Case>{
           {"", "", ""},
           {"    ", "", ""},
           {"  a b  ", "a b  ", "  a b"},
           {"\t a \t", "\t a \t", "\t a \t"},
           {"\0 x \0"s, "\0 x \0"s, "\0 x \0"s},
           {"  \0  "s, "\0  "s, "  \0"s},
       }) {
    EXPECT_EQ(TrimLeft(c.in), c.left) << c.in;
    EXPECT_EQ(TrimRight(c.in), c.right) << c.in;
  }
}

TEST(Strings, LeftAndRightParts) {
  struct Case {
    std::string in;
    size_t n;
    std::string left, right;
  };
  // A count beyond the length gives the whole string, with no padding and no exception.
  for (const Case& c : std::vector<Case>{
           {"abcdef", 0, "", ""},
           {"abcdef", 2, "ab", "ef"},
           {"abcdef", 6, "abcdef", "abcdef"},
           {"abcdef", 255, "abcdef", "abcdef"},
           {"", 3, "", ""},
           {"a\0b"s, 2, "a\0"s, "\0b"s},
       }) {
    EXPECT_EQ(LeftStr(c.in, c.n), c.left) << c.in << " " << c.n;
    EXPECT_EQ(RightStr(c.in, c.n), c.right) << c.in << " " << c.n;
  }
}

TEST(Strings, CharStrAndLongToStr) {
  EXPECT_EQ(CharStr(0, '*'), "");
  EXPECT_EQ(CharStr(3, '\xc4'), "\xc4\xc4\xc4");
  EXPECT_EQ(CharStr(255, '*').size(), 255u);
  EXPECT_EQ(LongToStr(0), "0");
  EXPECT_EQ(LongToStr(42), "42");
  EXPECT_EQ(LongToStr(-7), "-7");
  EXPECT_EQ(LongToStr(INT32_MAX), "2147483647");
  // The magnitude of INT32_MIN does not fit in 32 bits, so a conversion that negates first would
  // overflow here.
  EXPECT_EQ(LongToStr(INT32_MIN), "-2147483648");
}

TEST(Strings, LineSafeReplacesOnlyLineEndsTheEndMarkAndEsc) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  std::string expected = every_byte;
  // Position c of the string holds byte c, so the byte values serve as indexes: LF, CR, Ctrl-Z and
  // ESC.
  for (int c : {10, 13, 26, 27}) expected[c] = '?';
  EXPECT_EQ(LineSafe(every_byte), expected);
  // CR and LF are replaced one for one, so the length stays the same.
  EXPECT_EQ(LineSafe("1\r\n555-0100"), "1??555-0100");
  EXPECT_EQ(LineSafe(""), "");
}

}  // namespace
}  // namespace tessivar
