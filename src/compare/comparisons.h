// The comparisons: which the scan makes for its examined user (Comparisons, ExaminedFields), and
// the fields of a user record as they compare them, eight bytes at a time. Nearly every candidate
// differs from the examined user in the first word of each field, so it is rejected after one
// load and one comparison per field. Shared by the passes (scan/scan.cc) and the index over a
// kept copy (user_file_cache/candidate_index.h), which must see each field as its comparison
// does. The look-alike rules are in alike.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compare/alike.h"
#include "compare/alike_typo.h"
#include "state/alike_fields.h"
#include "state/records.h"

namespace tessivar {

inline uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);  // fields lie at any offset
  return word;
}

inline uint32_t LoadHalfWord(const char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// The scan's folding of eight bytes at once: each of a-z becomes its capital; every other byte,
/// those above 127 included, stays as it is.
inline uint64_t FoldWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = kOnes * 0x80;
  // Each byte's low seven bits plus a constant sets that byte's high bit exactly when the bits
  // reach the constant's threshold; the sums stay below 256, so no byte carries into the next.
  uint64_t low_bits = word & ~kHighBits;
  uint64_t at_least_a = low_bits + kOnes * (0x80 - 'a');
  uint64_t beyond_z = low_bits + kOnes * (0x80 - 'z' - 1);
  uint64_t small_letters = at_least_a & ~beyond_z & ~word & kHighBits;
  // A small letter and its capital differ in the bit 0x20 alone: 0x80 shifted right twice.
  return word ^ (small_letters >> 2);
}

inline constexpr size_t kNameWords = sizeof UserRec::Handle / 8;
static_assert(sizeof UserRec::Handle == 8 * kNameWords);
static_assert(sizeof UserRec::RealName == 8 * kNameWords);
static_assert(sizeof UserRec::Password == 8);
static_assert(sizeof UserRec::Phone1 == 12 && sizeof UserRec::Phone2 == 12);

/// A 40-byte field in capitals, as words.
struct FoldedName {
  uint64_t words[kNameWords];
};

inline FoldedName FoldName(const char* field) {
  FoldedName folded;
  for (size_t i = 0; i < kNameWords; ++i) folded.words[i] = FoldWord(LoadWord(field + 8 * i));
  return folded;
}

/// Bytes that differ in more than the bit 0x20, the one that folding changes, differ after
/// folding too: a cheap test that rejects nearly every candidate word before it is folded.
inline bool DifferBeyondCase(uint64_t word, uint64_t folded) {
  constexpr uint64_t kCaseBits = 0x2020202020202020;
  return ((word ^ folded) & ~kCaseBits) != 0;
}

/// FoldWord(word) == folded.
inline bool FoldedWordEquals(uint64_t word, uint64_t folded) {
  return !DifferBeyondCase(word, folded) && FoldWord(word) == folded;
}

/// UpperStr(FieldToStr(field, 40)) == folded, stopping at the first word that differs.
[[gnu::always_inline]] inline bool FoldedNameEquals(const char* field, const FoldedName& folded) {
  for (size_t i = 0; i < kNameWords; ++i) {
    if (!FoldedWordEquals(LoadWord(field + 8 * i), folded.words[i])) return false;
  }
  return true;
}

/// A 12-byte phone field as it is stored, as a word and a half.
struct PhoneWords {
  uint64_t head;
  uint32_t tail;
  bool operator==(const PhoneWords&) const = default;
};

inline PhoneWords LoadPhone(const char* field) {
  return PhoneWords{LoadWord(field), LoadHalfWord(field + 8)};
}

/// Eight spaces: a word of a blank field.
inline constexpr uint64_t kBlankWord = 0x2020202020202020;

/// A 40-byte field of spaces only: TrimRight of it is empty.
inline bool IsBlankName(const FoldedName& folded) {
  for (uint64_t word : folded.words) {
    if (word != kBlankWord) return false;
  }
  return true;
}

/// A phone field of twelve spaces: TrimRight of it is empty.
inline constexpr PhoneWords kBlankPhone{kBlankWord, 0x20202020};

/// The comparisons a scan makes for its examined user: those the options switch on, less, under
/// BLANKS=NO, those of the examined user's blank handle, real name or password (a field equal
/// to a blank field is blank, so such a comparison could only match blanks).
struct Comparisons {
  bool handles = false;
  bool names = false;
  bool phones = false;
  bool passwords = false;
  // The alike comparisons (ALIKE=YES), each only where its exact comparison is switched on.
  bool alike_handles = false;
  bool alike_names = false;
  bool alike_phones = false;
  bool AnyAlike() const { return alike_handles || alike_names || alike_phones; }
};

/// The examined user's fields as every candidate is compared with them, prepared once per scan:
/// handle, real name and password in capitals, the phones as stored. All keep their fill.
struct ExaminedFields {
  FoldedName Handle;
  FoldedName RealName;
  PhoneWords Phone1;
  PhoneWords Phone2;
  uint64_t Password;
  Comparisons compare;
  /// The forms the alike comparisons switched on need, and their keys (compare/alike.h); 0 where
  /// the field is alike nothing, a phone that is a placeholder included.
  AlikeFieldsRec alike;
  struct AlikeKeys {
    uint64_t handle = 0, name = 0, phone1 = 0, phone2 = 0;
    char handle_first = 0;                  ///< the first letter of the handle's skeleton
    uint32_t name_sum = 0;                  ///< the sum of the letters of the real name's skeleton
    char phone1_last = 0, phone2_last = 0;  ///< the last digit of each phone with a key
  } keys;
  /// What the one-typo rules need (compare/alike_typo.h).
  TypoExaminedRec typo;
};

/// The examined user's fields under the comparisons switched on: `checks` as the options set
/// them, `blanks_match` false for BLANKS=NO.
inline ExaminedFields PrepareExamined(const UserRec& user, const Comparisons& checks,
                                      bool blanks_match) {
  ExaminedFields examined{
      FoldName(user.Handle),
      FoldName(user.RealName),
      LoadPhone(user.Phone1),
      LoadPhone(user.Phone2),
      FoldWord(LoadWord(user.Password)),
      checks,
      {},
      {},
      {},
  };
  if (!blanks_match) {
    examined.compare.handles = checks.handles && !IsBlankName(examined.Handle);
    examined.compare.names = checks.names && !IsBlankName(examined.RealName);
    examined.compare.passwords = checks.passwords && examined.Password != kBlankWord;
  }
  MakeAlikeFields(user, checks.alike_handles, checks.alike_names, checks.alike_phones,
                  examined.alike);
  PrepareTypos(user, checks.alike_names, checks.alike_phones, examined.typo);
  ExaminedFields::AlikeKeys& keys = examined.keys;
  if (checks.alike_handles) {
    keys.handle = AlikeHandleKey(user.Handle);
    if (keys.handle != 0) keys.handle_first = examined.alike.handle.skeleton.front();
  }
  if (checks.alike_names) {
    keys.name = AlikeNameKey(user.RealName);
    if (keys.name != 0) keys.name_sum = NameLetterSum(user.RealName);
  }
  if (checks.alike_phones) {
    if (!examined.alike.phone1.placeholder) keys.phone1 = AlikePhoneKey(user.Phone1);
    if (!examined.alike.phone2.placeholder) keys.phone2 = AlikePhoneKey(user.Phone2);
    if (keys.phone1 != 0) keys.phone1_last = LastDigit(user.Phone1);
    if (keys.phone2 != 0) keys.phone2_last = LastDigit(user.Phone2);
  }
  return examined;
}

/// A candidate phone matches when it equals either of the examined user's phones; a blank one
/// never does, or every two users without a phone number would be reported.
inline bool PhoneFieldMatches(const char* phone, const ExaminedFields& examined) {
  PhoneWords candidate = LoadPhone(phone);
  return (candidate == examined.Phone1 || candidate == examined.Phone2) &&
         !(candidate == kBlankPhone);
}

/// The first word of each field that an exact comparison of the examined user's tests first,
/// taken once per pass into values of its own (MayMatchExactly). A blank phone of his matches
/// nothing, so the heads are those of his phones that are not blank: the other one's twice where
/// one is, and no phone test where both are.
struct ExactFirstWords {
  uint64_t handle, name, phone_a, phone_b, password;
  bool handles, names, phones, passwords;
};

inline ExactFirstWords FirstWordsOf(const ExaminedFields& examined) {
  const bool blank1 = examined.Phone1 == kBlankPhone;
  const bool blank2 = examined.Phone2 == kBlankPhone;
  ExactFirstWords first;
  first.handle = examined.Handle.words[0];
  first.name = examined.RealName.words[0];
  first.phone_a = blank1 ? examined.Phone2.head : examined.Phone1.head;
  first.phone_b = blank2 ? examined.Phone1.head : examined.Phone2.head;
  first.password = examined.Password;
  first.handles = examined.compare.handles;
  first.names = examined.compare.names;
  first.phones = examined.compare.phones && !(blank1 && blank2);
  first.passwords = examined.compare.passwords;
  return first;
}

/// False only where no exact comparison that `first` was taken for can match `candidate`: each
/// tests the first word of its field first (a name's or the password's differs beyond case, a
/// phone's head is neither of the examined user's phones that are not blank). Five loads and
/// compares, with no branch on the fields, so that a pass over every record rejects nearly all
/// of them at that cost; one that passes is compared in full. Of no use where alike comparisons
/// are made, which match fields that differ.
[[gnu::always_inline]] inline bool MayMatchExactly(const ExactFirstWords& first,
                                                   const UserRec& candidate) {
  const uint64_t phone1 = LoadWord(candidate.Phone1);
  const uint64_t phone2 = LoadWord(candidate.Phone2);
  const bool handle = !DifferBeyondCase(LoadWord(candidate.Handle), first.handle);
  const bool name = !DifferBeyondCase(LoadWord(candidate.RealName), first.name);
  const bool phone = (phone1 == first.phone_a) | (phone1 == first.phone_b) |
                     (phone2 == first.phone_a) | (phone2 == first.phone_b);
  const bool password = !DifferBeyondCase(LoadWord(candidate.Password), first.password);
  return (first.handles & handle) | (first.names & name) | (first.phones & phone) |
         (first.passwords & password);
}

}  // namespace tessivar
