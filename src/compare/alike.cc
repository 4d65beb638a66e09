#include "compare/alike.h"

#include <algorithm>
#include <array>
#include <bit>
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
  uint8_t count = 0;  ///< of the two that are letters
};

constexpr std::array<SkeletonLetters, 256> MakeSkeletonTable() {
  std::array<SkeletonLetters, 256> table{};
  auto set = [&table](int byte, char first, char second = 0) {
    table[static_cast<size_t>(byte)] =
        SkeletonLetters{first, second, static_cast<uint8_t>(second != 0 ? 2 : 1)};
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

/// What each byte adds to the sum of a skeleton's letters.
constexpr std::array<uint16_t, 256> MakeLetterSums() {
  std::array<uint16_t, 256> sums{};
  for (size_t byte = 0; byte < 256; ++byte) {
    sums[byte] = static_cast<uint16_t>(static_cast<unsigned char>(kSkeletonTable[byte].first) +
                                       static_cast<unsigned char>(kSkeletonTable[byte].second));
  }
  return sums;
}

constexpr std::array<uint16_t, 256> kLetterSums = MakeLetterSums();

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

/// The length of the field's text: without its trailing spaces, as the report shows it. Most of
/// a field is its fill, passed over eight bytes at a time; in the last word that is not all fill,
/// its last byte that is no space is found from the highest bit that differs from the fill.
size_t TextLength(const char* field) {
  constexpr uint64_t kBlanks = 0x2020202020202020;
  static_assert(kNameWidth % 8 == 0 && std::endian::native == std::endian::little);
  for (size_t end = kNameWidth; end > 0; end -= 8) {
    uint64_t word;
    std::memcpy(&word, field + end - 8, sizeof word);
    uint64_t differs = word ^ kBlanks;
    if (differs != 0) return end - 8 + static_cast<size_t>(63 - std::countl_zero(differs)) / 8 + 1;
  }
  return 0;
}

/// Step 1 on a field: its text, and where the number at the end of it begins.
struct NumberSplit {
  size_t length;  ///< of the text, without trailing spaces
  size_t rest;    ///< of what is before the number and its separators; `length` when no number
  size_t digits;  ///< where the number's digits begin; `length` when no number
};

/// Digits at the end of the text are its number, with the separators before them, provided
/// something is left before them.
NumberSplit SplitNumber(const char* field) {
  size_t length = TextLength(field);
  size_t digits = length;
  while (digits > 0 && IsDigit(field[digits - 1])) --digits;
  size_t rest = digits;
  while (rest > 0 && IsNumberSeparator(field[rest - 1])) --rest;
  if (digits == length || rest == 0) return NumberSplit{length, length, length};
  return NumberSplit{length, rest, digits};
}

/// The number of `split` as it is compared: without leading zeros, zeros alone being 0; empty
/// when there is none.
void TakeNumber(const char* field, const NumberSplit& split, std::string& number) {
  size_t digits = split.digits;
  while (digits + 1 < split.length && field[digits] == '0') ++digits;
  number.assign(field + digits, split.length - digits);
}

// A key is the sum of each letter times a power of an odd number by its place, then mixed: the
// same letters in the same places give the same key, and each letter costs a multiplication
// that waits for no other. A real name's key is the sum of its words' keys, so the order of the
// words does not matter while how often each comes does.
constexpr size_t kMostLetters = 2 * kNameWidth;

constexpr std::array<uint64_t, kMostLetters + 2> MakePlaceFactors() {
  std::array<uint64_t, kMostLetters + 2> factors{};
  uint64_t factor = 1;
  for (uint64_t& f : factors) {
    f = factor;
    factor *= 0x9E3779B97F4A7C15;
  }
  return factors;
}

constexpr std::array<uint64_t, kMostLetters + 2> kPlaceFactors = MakePlaceFactors();

/// Adds the letters of `byte` at place `place` (the letters before it in its word) to `key`.
void AddToKey(unsigned char byte, uint64_t& key, size_t& place) {
  const SkeletonLetters& mapped = kSkeletonTable[byte];
  key +=
      static_cast<uint64_t>(static_cast<unsigned char>(mapped.first)) * kPlaceFactors[place] +
      static_cast<uint64_t>(static_cast<unsigned char>(mapped.second)) * kPlaceFactors[place + 1];
  place += mapped.count;
}

uint64_t FinishKey(uint64_t key) {
  return MixKeyBits(key);
}

/// A key that is never 0, which stands for none.
uint64_t NonZero(uint64_t key) {
  return key | 1;
}

/// The length of the rest of the text once step 1 has split its number off (the number itself
/// is not needed for a key).
size_t RestLength(const char* field) {
  return SplitNumber(field).rest;
}

bool IsPlaceholder(const PhoneDigitsRec& phone) {
  if (phone.count < kLocalDigits) return true;
  bool same = true, up = true, down = true;
  // Nearly every number is told to be none by its first digits.
  for (size_t i = 1; i < phone.count && (same || up || down); ++i) {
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
  NumberSplit split = SplitNumber(field);
  TakeNumber(field, split, out.number);
  // Step 2 for each byte: the letters it becomes, at most two.
  char letters[2 * kNameWidth];
  size_t count = 0;
  for (size_t i = 0; i < split.rest; ++i) {
    const SkeletonLetters& mapped = kSkeletonTable[static_cast<unsigned char>(field[i])];
    letters[count] = mapped.first;
    count += mapped.first != 0;
    letters[count] = mapped.second;
    count += mapped.second != 0;
  }
  out.skeleton.assign(letters, count < kFewestLetters ? 0 : count);
}

void MakeNameSkeleton(const char* field, AlikeNameRec& out) {
  NumberSplit split = SplitNumber(field);
  TakeNumber(field, split, out.number);
  size_t rest = split.rest;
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
  // Mostly two words: one comparison puts them in order.
  if (word_count == 2) {
    if (words[1] < words[0]) std::swap(words[0], words[1]);
  } else {
    std::sort(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(word_count));
  }
  // The words and the spaces between them, copied into room made at once.
  size_t length = word_count - 1;
  for (size_t w = 0; w < word_count; ++w) length += words[w].size();
  out.skeleton.resize(length);
  char* to = out.skeleton.data();
  for (size_t w = 0; w < word_count; ++w) {
    if (w > 0) *to++ = ' ';
    std::memcpy(to, words[w].data(), words[w].size());
    to += words[w].size();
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

uint64_t AlikeHandleKey(const char* field) {
  size_t rest = RestLength(field);
  uint64_t key = 0;
  size_t letters = 0;
  for (size_t i = 0; i < rest; ++i) AddToKey(static_cast<unsigned char>(field[i]), key, letters);
  return letters < kFewestLetters ? 0 : NonZero(FinishKey(key));
}

uint64_t AlikeNameKey(const char* field) {
  size_t rest = RestLength(field);
  uint64_t sum = 0;
  uint64_t word = 0;
  size_t letters = 0;
  size_t word_letters = 0;
  for (size_t i = 0; i < rest; ++i) {
    if (IsWordSeparator(field[i])) {
      // A word that comes to nothing is left out.
      if (word_letters > 0) sum += FinishKey(word);
      letters += word_letters;
      word = 0;
      word_letters = 0;
    } else {
      AddToKey(static_cast<unsigned char>(field[i]), word, word_letters);
    }
  }
  if (word_letters > 0) sum += FinishKey(word);
  letters += word_letters;
  return letters < kFewestLetters ? 0 : NonZero(FinishKey(sum));
}

void NameWordKeys(const char* field, NameWordKeysRec& out) {
  size_t rest = RestLength(field);
  out.count = 0;
  out.sum = 0;
  uint64_t word = 0;
  size_t word_letters = 0;
  auto end_word = [&] {
    if (word_letters > 0) {
      uint64_t key = FinishKey(word);
      out.keys[out.count] = key;
      out.letters[out.count] = static_cast<uint8_t>(word_letters);
      ++out.count;
      out.sum += key;
    }
    word = 0;
    word_letters = 0;
  };
  for (size_t i = 0; i < rest; ++i) {
    if (IsWordSeparator(field[i])) {
      end_word();
    } else {
      AddToKey(static_cast<unsigned char>(field[i]), word, word_letters);
    }
  }
  end_word();
}

uint64_t AlikePhoneKey(const char* field) {
  // The digits four bits each, the last seven kept.
  constexpr uint64_t kLocalBits = (uint64_t{1} << (4 * kLocalDigits)) - 1;
  uint64_t local = 0;
  size_t count = 0;
  for (size_t i = 0; i < kPhoneWidth; ++i) {
    uint64_t digit = static_cast<unsigned char>(field[i]) - uint64_t{'0'};
    bool is_digit = digit < 10;
    local = is_digit ? (local << 4 | digit) : local;
    count += is_digit;
  }
  return count < kLocalDigits ? 0 : (local & kLocalBits) + 1;
}

char FirstSkeletonLetter(const char* field) {
  // The rest of the text, whose first letter begins the skeleton, begins where the field does;
  // a field whose rest has no letter has no skeleton, whatever its first letter.
  for (size_t i = 0; i < kNameWidth; ++i) {
    char letter = kSkeletonTable[static_cast<unsigned char>(field[i])].first;
    if (letter != 0) return letter;
  }
  return 0;
}

uint32_t NameLetterSum(const char* field) {
  size_t rest = RestLength(field);
  uint32_t sum = 0;
  // A separator is no letter: its entry adds nothing.
  for (size_t i = 0; i < rest; ++i) sum += kLetterSums[static_cast<unsigned char>(field[i])];
  return sum;
}

NameLetterTally NameLetters(const char* field) {
  size_t rest = RestLength(field);
  NameLetterTally tally;
  for (size_t i = 0; i < rest; ++i) {
    unsigned char byte = static_cast<unsigned char>(field[i]);
    tally.count += kSkeletonTable[byte].count;
    tally.sum += kLetterSums[byte];
  }
  return tally;
}

char LastDigit(const char* field) {
  for (size_t i = kPhoneWidth; i > 0; --i) {
    if (IsDigit(field[i - 1])) return field[i - 1];
  }
  return 0;
}

namespace {

/// The tag of a number of `length` digits at `digits`, leading zeros removed already.
uint32_t TagOfDigits(const char* digits, size_t length) {
  if (length == 0) return 0;
  uint64_t key = 0;
  for (size_t place = 0; place < length; ++place) {
    key += static_cast<unsigned char>(digits[place]) * kPlaceFactors[place];
  }
  return static_cast<uint32_t>(FinishKey(key)) | 1;
}

}  // namespace

uint32_t NumberTag(const AlikeNameRec& form) {
  return TagOfDigits(form.number.data(), form.number.size());
}

uint32_t FieldNumberTag(const char* field) {
  NumberSplit split = SplitNumber(field);
  size_t digits = split.digits;
  // As TakeNumber makes the number: without its leading zeros, zeros alone being 0.
  while (digits + 1 < split.length && field[digits] == '0') ++digits;
  return TagOfDigits(field + digits, split.length - digits);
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
