#include "scan/alike.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace tessivar {

namespace {

constexpr size_t kNameWidth = sizeof UserRec::Handle;
static_assert(sizeof UserRec::RealName == kNameWidth);
constexpr size_t kPhoneWidth = sizeof UserRec::Phone1;

/// What a byte becomes in a skeleton: up to two capitals, 0 for none (the byte is dropped).
struct SkeletonLetters {
  char first = 0;
  char second = 0;
};

constexpr std::array<SkeletonLetters, 256> MakeSkeletonTable() {
  std::array<SkeletonLetters, 256> table{};
  auto set = [&table](int byte, char first, char second = 0) {
    table[static_cast<size_t>(byte)] = SkeletonLetters{first, second};
  };
  // Capitals first: a-z become A-Z, and what they become from there is what the capital becomes.
  for (int c = 'A'; c <= 'Z'; ++c) {
    set(c, static_cast<char>(c));
    set(c - 'A' + 'a', static_cast<char>(c));
  }
  // CP437 letters with a mark: their plain capital.
  for (int c : {128, 135}) set(c, 'C');
  for (int c : {129, 150, 151, 154, 163}) set(c, 'U');
  for (int c : {130, 136, 137, 138, 144}) set(c, 'E');
  for (int c : {131, 132, 133, 134, 142, 143, 160}) set(c, 'A');
  for (int c : {139, 140, 141, 161}) set(c, 'I');
  for (int c : {147, 148, 149, 153, 162}) set(c, 'O');
  set(152, 'Y');
  for (int c : {164, 165}) set(c, 'N');
  for (int c : {145, 146}) set(c, 'A', 'E');
  set(225, 'S', 'S');
  // Look-alike signs: the letter they stand for. L (so also l) reads as I, as 1 and | do.
  set('0', 'O');
  for (int c : {'1', '|', '!', 'L', 'l'}) set(c, 'I');
  set('3', 'E');
  for (int c : {'4', '@'}) set(c, 'A');
  for (int c : {'5', '$'}) set(c, 'S');
  set('7', 'T');
  set('8', 'B');
  return table;
}

constexpr std::array<SkeletonLetters, 256> kSkeletonTable = MakeSkeletonTable();

/// Fewer letters than this leave no skeleton: "Al" or "A1" would match far too much.
constexpr size_t kFewestLetters = 3;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

/// What may stand between a field's text and the number at its end.
bool IsNumberSeparator(char c) {
  return c == ' ' || c == '-' || c == '_' || c == '.';
}

/// Where a real name is cut into words.
bool IsWordSeparator(char c) {
  return c == ' ' || c == ',' || c == '.' || c == '-';
}

/// The length of the field's text: without its trailing spaces, as the report shows it.
size_t TextLength(const char* field) {
  size_t length = kNameWidth;
  while (length > 0 && field[length - 1] == ' ') --length;
  return length;
}

/// Step 1: splits the digits at the end of the text off as its number (into `number`) and
/// returns the length of what is before them and their separators; with no digits at the end,
/// or nothing before them, there is no number and the whole text is the rest.
size_t SplitNumber(const char* text, size_t length, std::string& number) {
  number.clear();
  size_t digits = length;
  while (digits > 0 && IsDigit(text[digits - 1])) --digits;
  if (digits == length) return length;
  size_t rest = digits;
  while (rest > 0 && IsNumberSeparator(text[rest - 1])) --rest;
  if (rest == 0) return length;
  // Compared without leading zeros; zeros alone are the number 0.
  while (digits + 1 < length && text[digits] == '0') ++digits;
  number.assign(text + digits, length - digits);
  return rest;
}

/// Step 2 for one byte: appends the letters it becomes.
void AppendLetters(unsigned char byte, std::string& skeleton) {
  const SkeletonLetters& letters = kSkeletonTable[byte];
  if (letters.first != 0) skeleton += letters.first;
  if (letters.second != 0) skeleton += letters.second;
}

bool IsPlaceholder(const PhoneDigitsRec& phone) {
  if (phone.count < kLocalDigits) return true;
  bool same = true, up = true, down = true;
  for (size_t i = 1; i < phone.count; ++i) {
    int before = phone.digits[i - 1] - '0';
    int digit = phone.digits[i] - '0';
    same = same && digit == before;
    up = up && digit == (before + 1) % 10;      // 9 then 0 goes on a run up
    down = down && digit == (before + 9) % 10;  // 0 then 9 goes on a run down
  }
  return same || up || down;
}

/// The last `count` digits of `phone`.
std::string_view LastDigits(const PhoneDigitsRec& phone, size_t count) {
  return std::string_view(phone.digits + phone.count - count, count);
}

}  // namespace

void MakeHandleSkeleton(const char* field, AlikeNameRec& out) {
  size_t rest = SplitNumber(field, TextLength(field), out.number);
  out.skeleton.clear();
  for (size_t i = 0; i < rest; ++i)
    AppendLetters(static_cast<unsigned char>(field[i]), out.skeleton);
  if (out.skeleton.size() < kFewestLetters) out.skeleton.clear();
}

void MakeNameSkeleton(const char* field, AlikeNameRec& out) {
  size_t rest = SplitNumber(field, TextLength(field), out.number);
  // Each word's letters, one word after another, and where each word lies among them. A 40-byte
  // field has at most 80 letters (a byte gives two at most) and 20 words.
  char letters[2 * kNameWidth];
  size_t letter_count = 0;
  std::array<std::string_view, kNameWidth> words;
  size_t word_count = 0;
  size_t word_start = 0;
  auto end_word = [&] {
    if (letter_count > word_start) {
      words[word_count++] = std::string_view(letters + word_start, letter_count - word_start);
    }
    word_start = letter_count;
  };
  for (size_t i = 0; i < rest; ++i) {
    if (IsWordSeparator(field[i])) {
      end_word();
    } else {
      const SkeletonLetters& mapped = kSkeletonTable[static_cast<unsigned char>(field[i])];
      if (mapped.first != 0) letters[letter_count++] = mapped.first;
      if (mapped.second != 0) letters[letter_count++] = mapped.second;
    }
  }
  end_word();
  out.skeleton.clear();
  if (letter_count < kFewestLetters) return;
  std::sort(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(word_count));
  for (size_t w = 0; w < word_count; ++w) {
    if (w > 0) out.skeleton += ' ';
    out.skeleton += words[w];
  }
}

PhoneDigitsRec MakePhoneDigits(const char* field) {
  PhoneDigitsRec phone;
  for (size_t i = 0; i < kPhoneWidth; ++i) {
    if (IsDigit(field[i])) phone.digits[phone.count++] = field[i];
  }
  phone.placeholder = IsPlaceholder(phone);
  return phone;
}

void MakeAlikeFields(const UserRec& user, bool handles, bool names, bool phones,
                     AlikeFieldsRec& out) {
  if (handles) MakeHandleSkeleton(user.Handle, out.handle);
  if (names) MakeNameSkeleton(user.RealName, out.real_name);
  if (phones) {
    out.phone1 = MakePhoneDigits(user.Phone1);
    out.phone2 = MakePhoneDigits(user.Phone2);
  }
}

bool NamesAlike(const AlikeNameRec& a, const AlikeNameRec& b) {
  // Distinct people often share a name and differ in the number (jessica90, jessica91): equal
  // skeletons are alike only when the numbers do not tell them apart.
  return !a.skeleton.empty() && a.skeleton == b.skeleton &&
         (a.number.empty() || b.number.empty() || a.number == b.number);
}

bool PhonesAlike(const PhoneDigitsRec& a, const PhoneDigitsRec& b) {
  if (a.placeholder || b.placeholder) return false;
  if (a.count == b.count) return std::memcmp(a.digits, b.digits, a.count) == 0;
  // A number given without its area code: seven digits, the last seven of the other.
  if (a.count == kLocalDigits) return LastDigits(b, kLocalDigits) == LastDigits(a, kLocalDigits);
  if (b.count == kLocalDigits) return LastDigits(a, kLocalDigits) == LastDigits(b, kLocalDigits);
  return false;
}

}  // namespace tessivar
