#include "compare/alike_typo.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "compare/alike.h"

namespace tessivar {

namespace {

/// A real name's form has at most 80 letters, and so at most 40 words of two letters or more;
/// a word of one letter makes it no more than 80 words.
constexpr size_t kMostWords = 80;

/// The words of a real name's form: its skeleton is its words, sorted, one space between them.
struct SkeletonWords {
  std::array<std::string_view, kMostWords> words;
  size_t count = 0;
};

SkeletonWords WordsOf(const AlikeNameRec& form) {
  SkeletonWords out;
  std::string_view rest = form.skeleton;
  while (!rest.empty() && out.count < kMostWords) {
    size_t space = rest.find(' ');
    out.words[out.count++] = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return out;
}

/// The words of `a` that `b` lacks and those of `b` that `a` lacks, as collections (a word that
/// `a` has twice and `b` once is one word `b` lacks); at most one of each is kept, and `extra`
/// counts them all.
struct WordsApart {
  std::string_view only_a;
  std::string_view only_b;
  size_t count_a = 0;
  size_t count_b = 0;
};

WordsApart CompareWords(const SkeletonWords& a, const SkeletonWords& b) {
  WordsApart apart;
  size_t i = 0, j = 0;
  auto only_a = [&apart](std::string_view word) {
    apart.only_a = word;
    ++apart.count_a;
  };
  auto only_b = [&apart](std::string_view word) {
    apart.only_b = word;
    ++apart.count_b;
  };
  while (i < a.count || j < b.count) {
    if (j == b.count || (i < a.count && a.words[i] < b.words[j])) {
      only_a(a.words[i++]);
    } else if (i == a.count || b.words[j] < a.words[i]) {
      only_b(b.words[j++]);
    } else {
      ++i;
      ++j;
    }
  }
  return apart;
}

bool NumbersAgree(const AlikeNameRec& a, const AlikeNameRec& b) {
  return a.number.empty() || b.number.empty() || a.number == b.number;
}

/// Whether the two forms share a word of at least four letters.
bool ShareALongWord(const SkeletonWords& a, const SkeletonWords& b) {
  size_t i = 0, j = 0;
  while (i < a.count && j < b.count) {
    if (a.words[i] < b.words[j]) {
      ++i;
    } else if (b.words[j] < a.words[i]) {
      ++j;
    } else {
      if (a.words[i].size() >= kFewestTypoLetters) return true;
      ++i;
      ++j;
    }
  }
  return false;
}

bool IsBlankField(const char* field) {
  for (size_t i = 0; i < sizeof UserRec::RealName; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

/// UpperStr of the two 40-byte fields is equal.
bool FoldedFieldsEqual(const char* a, const char* b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < sizeof UserRec::RealName; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

uint64_t Mix(uint64_t word) {
  return MixKeyBits(word);
}

/// A word's letters as a number: the sum of each letter times a power of an odd number by its
/// place, and the word's length, then mixed.
constexpr uint64_t kPlaceFactor = 0x9E3779B97F4A7C15ull;

uint64_t WordHash(std::string_view word) {
  uint64_t sum = 0, factor = 1;
  for (char c : word) {
    sum += static_cast<unsigned char>(c) * factor;
    factor *= kPlaceFactor;
  }
  return Mix(sum + word.size());
}

/// Calls each(skip, WordHash of the word without its letter at `skip`) for each place in turn, all
/// in two passes over the word: the letters before the one left out keep their places, those after
/// it move down one.
template <typename Each>
void EachDeletionHash(std::string_view word, Each each) {
  constexpr size_t kMost = 2 * sizeof UserRec::RealName;  // a word's letters at most
  size_t n = std::min(word.size(), kMost);
  auto letter = [&word](size_t i) { return uint64_t{static_cast<unsigned char>(word[i])}; };
  uint64_t power[kMost + 1];
  power[0] = 1;
  for (size_t i = 1; i <= n; ++i) power[i] = power[i - 1] * kPlaceFactor;
  // after[i]: the letters from place i on, each one place lower than it stands.
  uint64_t after[kMost + 1];
  after[n] = 0;
  for (size_t i = n; i-- > 1;) after[i] = after[i + 1] + letter(i) * power[i - 1];
  uint64_t before = 0;  // the letters before the one left out, in their places
  for (size_t skip = 0; skip < n; ++skip) {
    each(skip, Mix(before + after[skip + 1] + (n - 1)));
    before += letter(skip) * power[skip];
  }
}

}  // namespace

bool WithinOneEdit(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);  // a is the longer, if either is
  if (a.size() - b.size() > 1 || a == b) return false;
  size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  if (a.size() > b.size()) return a.substr(i + 1) == b.substr(i);  // one letter added
  if (a.substr(i + 1) == b.substr(i + 1)) return true;             // one letter replaced
  // Two neighbours swapped.
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);
}

bool NamesOneTypoApart(const AlikeNameRec& a, const AlikeNameRec& b) {
  if (a.skeleton.empty() || b.skeleton.empty() || !NumbersAgree(a, b)) return false;
  SkeletonWords words_a = WordsOf(a);
  SkeletonWords words_b = WordsOf(b);
  if (words_a.count < 2 || words_a.count != words_b.count) return false;
  WordsApart apart = CompareWords(words_a, words_b);
  return apart.count_a == 1 && apart.count_b == 1 && apart.only_a.size() >= kFewestTypoLetters &&
         apart.only_b.size() >= kFewestTypoLetters && WithinOneEdit(apart.only_a, apart.only_b);
}

bool PhonesOneDigitOff(const PhoneDigitsRec& a, const PhoneDigitsRec& b) {
  if (a.placeholder || b.placeholder || a.count != b.count) return false;
  size_t first = 0;
  while (first < a.count && a.digits[first] == b.digits[first]) ++first;
  if (first == a.count) return false;  // equal
  size_t after = first + 1;
  if (std::memcmp(a.digits + after, b.digits + after, a.count - after) == 0) return true;
  return after < a.count && a.digits[first] == b.digits[after] &&
         a.digits[after] == b.digits[first] &&
         std::memcmp(a.digits + after + 1, b.digits + after + 1, a.count - after - 1) == 0;
}

bool RealNamesHaveSomethingInCommon(const char* field_a, const AlikeNameRec& a, const char* field_b,
                                    const AlikeNameRec& b) {
  if (IsBlankField(field_a) || IsBlankField(field_b)) return false;
  if (FoldedFieldsEqual(field_a, field_b) || NamesAlike(a, b) || NamesOneTypoApart(a, b)) {
    return true;
  }
  return ShareALongWord(WordsOf(a), WordsOf(b));
}

void NameTypoKeys(const AlikeNameRec& form, std::vector<uint64_t>& keys) {
  if (form.skeleton.empty()) return;
  SkeletonWords words = WordsOf(form);
  if (words.count < 2) return;
  // The rest of the name is the sum of its other words' numbers, whatever their order.
  std::array<uint64_t, kMostWords> whole{};
  uint64_t sum = 0;
  for (size_t w = 0; w < words.count; ++w) {
    whole[w] = WordHash(words.words[w]);
    sum += whole[w];
  }
  for (size_t w = 0; w < words.count; ++w) {
    std::string_view word = words.words[w];
    if (word.size() < kFewestTypoLetters) continue;
    // The same word twice gives the same keys: once is enough.
    if (w > 0 && words.words[w - 1] == word) continue;
    uint64_t rest = Mix(sum - whole[w]);
    keys.push_back(Mix(rest ^ whole[w]));
    EachDeletionHash(word, [&](size_t skip, uint64_t hash) {
      // A letter left out that is the same as the one before it gives the same form.
      if (skip == 0 || word[skip] != word[skip - 1]) keys.push_back(Mix(rest ^ hash));
    });
  }
}

void PhoneTypoKeys(const PhoneDigitsRec& phone, std::vector<uint64_t>& keys) {
  if (phone.placeholder) return;
  uint64_t packed = 0;
  for (size_t i = 0; i < phone.count; ++i) {
    packed = packed << 4 | static_cast<uint64_t>(phone.digits[i] - '0');
  }
  // Place p counts from the last digit; the digits above it move down into its place.
  for (size_t p = 0; p < phone.count; ++p) {
    uint64_t low = packed & ((uint64_t{1} << (4 * p)) - 1);
    uint64_t high = packed >> (4 * (p + 1));
    if (p > 0 && ((packed >> (4 * p)) & 15) == ((packed >> (4 * (p - 1))) & 15)) continue;
    keys.push_back(Mix((high << (4 * p) | low) << 4 | phone.count));
  }
}

PackedDigits PackPhoneDigits(const char* field) {
  PackedDigits packed;
  for (size_t i = 0; i < sizeof UserRec::Phone1; ++i) {
    uint64_t digit = static_cast<unsigned char>(field[i]) - uint64_t{'0'};
    if (digit < 10) {
      packed.digits = packed.digits << 4 | digit;
      ++packed.count;
    }
  }
  return packed;
}

bool PackedOneDigitOff(const PackedDigits& a, const PackedDigits& b) {
  if (a.count != b.count) return false;
  uint64_t differ = a.digits ^ b.digits;
  if (differ == 0) return false;
  // One bit for each place whose digits differ.
  constexpr uint64_t kLowBits = 0x1111111111111111ull;
  uint64_t places = (differ | differ >> 1 | differ >> 2 | differ >> 3) & kLowBits;
  uint64_t lowest = places & (~places + 1);
  if (places == lowest) return true;                   // one place
  if (places != (lowest | lowest << 4)) return false;  // else two places, neighbours
  int low = std::countr_zero(places);
  uint64_t a_low = (a.digits >> low) & 15, a_high = (a.digits >> (low + 4)) & 15;
  uint64_t b_low = (b.digits >> low) & 15, b_high = (b.digits >> (low + 4)) & 15;
  return a_low == b_high && a_high == b_low;
}

void PrepareTypos(const UserRec& user, bool names, bool phones, TypoExaminedRec& out) {
  out.names = names;
  out.phones = phones;
  out.user = &user;
  out.made = false;
}

namespace {

/// What the rules need of the examined user, made at the first candidate they are tried on.
const TypoExaminedRec::Made& MadeOfHim(const TypoExaminedRec& examined) {
  TypoExaminedRec::Made& out = examined.made_of_him;
  if (examined.made) return out;
  examined.made = true;
  const UserRec& user = *examined.user;
  out = TypoExaminedRec::Made();
  MakeNameSkeleton(user.RealName, out.real_name_form);
  if (examined.names) {
    NameWordKeysRec words;
    NameWordKeys(user.RealName, words);
    out.words = words.count;
    out.letters = NameLetters(user.RealName);
    for (size_t w = 0; words.count >= 2 && w < words.count; ++w) {
      if (words.letters[w] >= kFewestTypoLetters) {
        out.rests[out.rest_count++] = words.sum - words.keys[w];
      }
    }
    out.names = out.rest_count > 0 && !out.real_name_form.skeleton.empty();
  }
  if (examined.phones) {
    out.phone1 = MakePhoneDigits(user.Phone1);
    out.phone2 = MakePhoneDigits(user.Phone2);
    if (!out.phone1.placeholder) out.packed1 = PackPhoneDigits(user.Phone1);
    if (!out.phone2.placeholder) out.packed2 = PackPhoneDigits(user.Phone2);
    out.phones = !out.phone1.placeholder || !out.phone2.placeholder;
  }
  return out;
}

/// A first look at a candidate's real name: as many words, and one of four letters or more
/// whose others are the examined user's others for one of his words.
bool MayBeOneTypoApart(const TypoExaminedRec::Made& examined, const char* field,
                       const NameLetterTally& letters) {
  // First the letters' count and sum, which turn most away.
  int64_t more = int64_t{letters.count} - examined.letters.count;
  int64_t sum = int64_t{letters.sum} - examined.letters.sum;
  bool replaced = more == 0 && sum >= -25 && sum <= 25;
  bool added = more == 1 && sum >= 'A' && sum <= 'Z';
  bool left_out = more == -1 && -sum >= 'A' && -sum <= 'Z';
  if (!replaced && !added && !left_out) return false;
  NameWordKeysRec words;
  NameWordKeys(field, words);
  if (words.count != examined.words) return false;
  for (size_t w = 0; w < words.count; ++w) {
    if (words.letters[w] < kFewestTypoLetters) continue;
    uint64_t rest = words.sum - words.keys[w];
    for (size_t r = 0; r < examined.rest_count; ++r) {
      if (examined.rests[r] == rest) return true;
    }
  }
  return false;
}

bool PhoneMayBeOneDigitOff(const TypoExaminedRec::Made& examined, const char* field,
                           const PackedDigits& packed) {
  if (!(examined.packed1.count != 0 && PackedOneDigitOff(packed, examined.packed1)) &&
      !(examined.packed2.count != 0 && PackedOneDigitOff(packed, examined.packed2))) {
    return false;
  }
  PhoneDigitsRec phone = MakePhoneDigits(field);
  return PhonesOneDigitOff(phone, examined.phone1) || PhonesOneDigitOff(phone, examined.phone2);
}

}  // namespace

bool CompareTypos(const TypoExaminedRec& typo, const UserRec& candidate,
                  const CandidateFirstLookRec& look, AlikeFieldsRec& made, MatchNode& node) {
  const TypoExaminedRec::Made& examined = MadeOfHim(typo);
  bool name_made = false;
  if (examined.names && !node.NameMatch && !node.NameAlike &&
      MayBeOneTypoApart(examined, candidate.RealName, look.letters)) {
    MakeNameSkeleton(candidate.RealName, made.real_name);
    name_made = true;
    node.NameAlike = NamesOneTypoApart(made.real_name, examined.real_name_form);
  }
  if (examined.phones && !node.PhoneMatch && !node.PhoneAlike &&
      (PhoneMayBeOneDigitOff(examined, candidate.Phone1, look.phone1) ||
       PhoneMayBeOneDigitOff(examined, candidate.Phone2, look.phone2))) {
    // Without something in common between the real names, a digit off joins strangers of one
    // exchange.
    if (!name_made) MakeNameSkeleton(candidate.RealName, made.real_name);
    node.PhoneAlike = RealNamesHaveSomethingInCommon(typo.user->RealName, examined.real_name_form,
                                                     candidate.RealName, made.real_name);
  }
  return node.NameAlike || node.PhoneAlike;
}

}  // namespace tessivar
