// The status screen. Each coloured element is one colour-coded string written with one writer
// call at its fixed place; the glyphs of the rules, bullets and chevrons are CP437 bytes.
#include "console/status_screen.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "base/version.h"
#include "console/writer.h"
#include "platform/text/cp437.h"
#include "util/strings.h"

namespace tessivar {

namespace {

constexpr char kRule = '\xC4';

/// Handle, real name and password values cover columns 47-79.
constexpr size_t kValueWidth = 33;
/// The closing line runs from column 4 and must end by column 79: a character in column 80
/// would move the cursor on to the next row before the line end, and the line would wrap.
constexpr size_t kClosingLineWidth = 76;

std::string TopRule() {
  return Coded("^C7     ") + CharStr(70, kRule);
}

std::string PanelRule() {
  return Coded("^C-") + CharStr(27, kRule) + " " + CharStr(48, kRule);
}

/// `N` copies of `c`, made by the compiler.
template <size_t N>
constexpr std::array<char, N> Repeated(char c) {
  std::array<char, N> run{};
  run.fill(c);
  return run;
}

constexpr auto kBlanks = Repeated<kValueWidth>(' ');
constexpr auto kLowerRuleGlyphs = Repeated<76>(kRule);

/// The fill after a value: it blanks out whatever a longer value of the previous user left in
/// columns 47-79; a value of 33 characters or more gets none and is written whole.
std::string_view FillAfter(std::string_view value) {
  if (value.size() >= kValueWidth) return {};
  return std::string_view(kBlanks.data(), kValueWidth - value.size());
}

/// The percentage in fixed notation with two decimals, right-aligned in 6 characters, and "%". A
/// value exactly halfway is rounded up, as people round: user 1 of 32 is 3.13, not 3.12. Integer
/// digits, so no locale changes the decimal point.
struct PercentageText {
  char text[32];
  size_t size = 0;
  operator std::string_view() const { return std::string_view(text, size); }
};

PercentageText Percentage(double percentage) {
  long long hundredths = std::llround(percentage * 100);
  DecimalText whole = Decimal(hundredths / 100);
  long long cents = std::llabs(hundredths % 100);
  PercentageText shown;
  constexpr size_t kWidth = 6;
  size_t width = whole.size + 3;
  for (size_t i = width; i < kWidth; ++i) shown.text[shown.size++] = ' ';
  for (size_t i = 0; i < whole.size; ++i) shown.text[shown.size++] = whole.digits[i];
  shown.text[shown.size++] = '.';
  shown.text[shown.size++] = static_cast<char>('0' + cents / 10);
  shown.text[shown.size++] = static_cast<char>('0' + cents % 10);
  shown.text[shown.size++] = '%';
  return shown;
}

/// "1 user" or "60 users": the number in light magenta, the word in light grey.
std::string CountText(int32_t n, std::string_view word) {
  return Coded("^CB") + LongToStr(n) + Coded("^C0 ") + std::string(word);
}

/// The closing banner before the path: "∙ Done. 60 users, 12 reported, 4 restricted. See ".
/// The totals say what the run did, so that a last user's "Duplicates Found: 0" is not read as
/// "nothing found".
/// A dry run says so: "∙ Dry run. 60 users, 12 reported, 4 to restrict. See ".
std::string ClosingBanner(const RunTotals& totals) {
  return Coded(totals.dry_run ? "^C2\xF9 ^CUDry run^C2. " : "^C2\xF9 ^CUDone^C2. ") +
         CountText(totals.examined, totals.examined == 1 ? "user" : "users") + ", " +
         CountText(totals.reported, "reported") + ", " +
         CountText(totals.restricted, totals.dry_run ? "to restrict" : "restricted") + ". See ";
}

/// What a coded text shows: its bytes less the colour code pairs.
size_t ShownWidth(std::string_view coded) {
  size_t width = coded.size();
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == '\x03') {
      width -= 2;
      ++i;
    }
  }
  return width;
}

/// The path as it fits in `room` columns, shortened at its start so its end (the file name)
/// stays. A backspace byte would move the cursor instead of showing, so it shows as '?'.
std::string ClosingPath(std::string_view report_dos_path, size_t room) {
  std::string path = HostTextToCp437(report_dos_path);
  if (path.size() > room) path = room > 3 ? "..." + RightStr(path, room - 3) : "";
  for (char& c : path) {
    if (c == '\b') c = '?';
  }
  return path;
}

}  // namespace

void DrawFrame(Console& console) {
  // No colour has been set yet, so the screen clears in the console's start-up colours.
  ClearScreen(console.screen);
  WriteCodedLine(console, TopRule());
  WriteCodedLine(console, Coded("^CU      Tessivar v" + std::string(kVersion)));
  WriteCodedLine(console, TopRule());
  WriteCodedAt(console, 5, 3, PanelRule());
  WriteCodedAt(console, 10, 3, PanelRule());
  WriteCodedAt(console, 6, 3, Coded("^C2 \xF9 ^CUProcessed SysPaths.Cfg"));
}

void ShowOptionsStep(Console& console) {
  WriteCodedAt(console, 7, 3, Coded("^C2 \xF9 ^CUProcessed Tessivar.Cfg"));
}

void ShowUserBlock(Console& console, int32_t current_user, std::string_view handle,
                   std::string_view real_name, std::string_view phone1, std::string_view phone2,
                   std::string_view password_mask) {
  // The fixed parts are made into their cells once; each user costs a comparison with what the
  // screen holds there, the values and the fills.
  static const PreparedText kUserNumber =
      PrepareCoded(CodedConstant("^C2 \xF9 ^CUScanning User #"));
  static const PreparedText kHandle = PrepareCoded(CodedConstant("^CUHandle^C2:        ^CB"));
  static const PreparedText kRealName = PrepareCoded(CodedConstant("^CUReal Name^C2:     ^CB"));
  static const PreparedText kPhones = PrepareCoded(CodedConstant("^CUPhone Numbers^C2: ^CB"));
  static constexpr auto kPhoneSeparator = CodedConstant(" ^C2/^CB ");
  static const PreparedText kPassword = PrepareCoded(CodedConstant("^CUPassword^C2:      ^CB"));
  static const PreparedText kDuplicatesReset =
      PrepareCoded(CodedConstant("^C7\xAF^C9\xAF^C1\xAF ^CUDuplicates Found^C2: ^C00    "));
  static const PreparedText kLowerRule =
      PrepareCoded(Coded("^C-") + std::string(kLowerRuleGlyphs.data(), kLowerRuleGlyphs.size()));
  // Each row is one coded text in pieces. Field values go in as they are: a byte 3 in a field
  // changes colours from there, as every ^C does, also one at a value's end, whose code character
  // is then the first byte of what follows it.
  WriteCodedAt(console, 8, 3, kUserNumber, {Decimal(current_user)});
  WriteCodedAt(console, 6, 32, kHandle, {handle, FillAfter(handle)});
  WriteCodedAt(console, 7, 32, kRealName, {real_name, FillAfter(real_name)});
  // The phone row has no fill: the tail of a longer previous phone text stays visible.
  WriteCodedAt(console, 8, 32, kPhones, {phone1, kPhoneSeparator, phone2});
  WriteCodedAt(console, 9, 32, kPassword, {password_mask, FillAfter(password_mask)});
  // The four blanks after the 0 clear up to four more digits of the previous user's count.
  WriteCodedAt(console, 11, 32, kDuplicatesReset);
  WriteCodedAt(console, 12, 3, kLowerRule);
}

void ShowStepLine(Console& console, bool active) {
  static const PreparedText kScanning =
      PrepareCoded(CodedConstant("^C2 \xF9 ^CUScanning for Dupe Accts."));
  static const PreparedText kSkipped =
      PrepareCoded(CodedConstant("^C2 \xF9 ^CUInactive Account Skipped"));
  // Both texts have 24 characters, so each covers the other exactly.
  WriteCodedAt(console, 9, 3, active ? kScanning : kSkipped);
}

void ShowTotalProcessed(Console& console, int32_t current_user, int32_t user_count) {
  // The label's first blank is in the colours in force, so only the rest is prepared.
  static const PreparedText kLabel =
      PrepareCoded(CodedConstant("^C2\xF9 ^CUTotal Processed^C2: ^CB"));
  MoveCursor(console.screen, 3, 11);
  PutChars(console.screen, " ");
  WriteCoded(console, kLabel);
  // The quotient first, then its product with 100.
  double percentage = static_cast<double>(current_user) / static_cast<double>(user_count) * 100;
  PercentageText shown = Percentage(percentage);
  PutChars(console.screen, shown);
  // The cursor goes back under the decimal point, where the match count updates return it.
  PutChars(console.screen, "\b\b\b\b");
  FlushWhenDue(console);
}

void ShowDuplicatesFound(Console& console, int32_t count) {
  static const PreparedText kLabel =
      PrepareCoded(CodedConstant("^C7\xAF^C9\xAF^C1\xAF ^CUDuplicates Found^C2: ^C0"));
  static constexpr auto kPercentageColours = CodedConstant("^CB");
  WriteCodedAt(console, 11, 32, kLabel, {Decimal(count)});
  // The percentage's colours again, as they were before the update.
  WriteCoded(console, kPercentageColours);
}

void ShowClosingLine(Console& console, const RunTotals& totals, std::string_view report_dos_path) {
  MoveCursor(console.screen, 4, 13);
  std::string banner = ClosingBanner(totals) + Coded("^CB");
  WriteCoded(console, banner);
  // The path is any bytes: written as plain characters, a byte 3 in it shows as its glyph and
  // selects no colour. Totals of four digits leave it 20 columns; totals of ten digits, none.
  size_t room = kClosingLineWidth - ShownWidth(banner);
  for (char c : ClosingPath(report_dos_path, room))
    PutChar(console.screen, static_cast<unsigned char>(c));
  WriteCodedLine(console, "");
}

}  // namespace tessivar
