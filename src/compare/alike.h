// Look-alike handles, real names and phone numbers (ALIKE=YES): the skeleton and number of a
// handle or real name, the digits of a phone and its placeholders, and when two of them are
// alike. An alike match never restricts anyone; the scan marks it apart from an exact one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/alike_fields.h"
#include "state/records.h"

namespace tessivar {

/// The alike form of a 40-byte handle field, from its text without trailing spaces:
/// 1. digits at its end are split off as its number, with the spaces, '-', '_' and '.' between
///    them and what is before, provided something is left before them;
/// 2. each byte of the rest is made a capital, then a CP437 letter with a mark becomes its plain
///    capital (or two: AE, SS), a look-alike sign its letter (0 O, 1 | ! L I, 3 E, 4 @ A, 5 $ S,
///    7 T, 8 B), the other capitals stay, and every other byte is dropped;
/// 3. fewer than three letters leave no skeleton.
void MakeHandleSkeleton(const char* field, AlikeNameRec& out);
/// As MakeHandleSkeleton for a 40-byte real name field, except that the rest is cut into words at
/// spaces, commas, periods and hyphens before the bytes are mapped; words that come to nothing
/// are left out and the others sorted and joined by one space, so "Lee, Ann" is "ann lee".
void MakeNameSkeleton(const char* field, AlikeNameRec& out);
/// The digits of a 12-byte phone field, and whether they are a placeholder.
PhoneDigitsRec MakePhoneDigits(const char* field);

/// The forms of `user` that the alike comparisons switched on need; the others stay default.
void MakeAlikeFields(const UserRec& user, bool handles, bool names, bool phones,
                     AlikeFieldsRec& out);

/// Two handles (or two real names) that the exact comparison did not match are alike when both
/// have a skeleton, the skeletons are equal, and their numbers are equal or one has none.
bool NamesAlike(const AlikeNameRec& a, const AlikeNameRec& b);
/// Two phones, neither a placeholder, are alike when their digits are equal, or when one has
/// exactly seven digits and they are the last seven of the other.
bool PhonesAlike(const PhoneDigitsRec& a, const PhoneDigitsRec& b);

/// The digits that every phone alike a non-placeholder shares with it: its last seven.
inline constexpr size_t kLocalDigits = 7;

// The keys of the forms: made straight from a field, without the form, so that nearly every
// candidate is told apart by one number. Two handles (real names) that are alike have the same
// key, and two phones that are alike the same key (their last seven digits); two that are not
// seldom do, and the forms then decide. 0 is no key: the field is alike nothing (fewer than
// three letters, fewer than seven digits). The index of a kept copy is keyed by them, and a pass
// that reads the file compares them first and makes a form only where they are equal.

/// The key of a 40-byte handle field's skeleton.
uint64_t AlikeHandleKey(const char* field);
/// The key of a 40-byte real name field's skeleton, whatever the order of its words.
uint64_t AlikeNameKey(const char* field);
/// The key of a 12-byte phone field: its last seven digits.
uint64_t AlikePhoneKey(const char* field);

/// What a pass that reads the file looks at before it makes a key: the first letter of a
/// handle's skeleton, the first byte of the field that becomes a letter (0 when none does), and
/// the last digit of a phone (0 when it has none). Two alike handles (phones) have the same.
char FirstSkeletonLetter(const char* field);
char LastDigit(const char* field);
/// The sum of the letters of a real name's skeleton, whatever their order. Two alike real names
/// have the same.
uint32_t NameLetterSum(const char* field);

/// How many letters a 40-byte real name field's skeleton has, and their sum: a real name one
/// typo apart has one more or one less (a letter of 65 to 90 added or left out), or as many whose
/// sum differs by 25 at most (one replaced, or two swapped).
struct NameLetterTally {
  uint32_t count = 0;
  uint32_t sum = 0;
};
NameLetterTally NameLetters(const char* field);

/// Mixes the bits of a number well enough that keys of different values rarely meet: what the
/// keys here are finished with. Inline: the one-typo keys call it millions of times.
inline uint64_t MixKeyBits(uint64_t word) {
  word ^= word >> 33;
  word *= 0xFF51AFD7ED558CCD;
  word ^= word >> 33;
  word *= 0xC4CEB9FE1A85EC53;
  return word ^ (word >> 33);
}

/// The key of each word of a 40-byte real name field's skeleton (words that come to nothing left
/// out), as AlikeNameKey sums them, with its letters: two equal skeleton words have the same key.
/// What a pass that reads the file looks at before it makes a form for the one-typo rule.
struct NameWordKeysRec {
  static constexpr size_t kMostWords = sizeof UserRec::RealName;
  uint64_t keys[kMostWords];
  uint8_t letters[kMostWords];
  size_t count = 0;
  uint64_t sum = 0;  ///< of the keys
};
void NameWordKeys(const char* field, NameWordKeysRec& out);

/// A tag of the number of a handle's or real name's form: 0 when it has none; two equal numbers
/// have the same tag, two others seldom do.
uint32_t NumberTag(const AlikeNameRec& form);
/// NumberTag of the form of a 40-byte handle or real name field, made from the field without the
/// form.
uint32_t FieldNumberTag(const char* field);

}  // namespace tessivar
