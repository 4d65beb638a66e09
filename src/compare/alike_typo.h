// The look-alike rules for one typo (ALIKE=YES): a real name with one word typed wrong, and a
// phone number with one digit off when the two accounts' real names have something in common.
// Both apply to the forms of compare/alike.h and add pairs to the first rules, never removing one.
//
// The keys that find such pairs without comparing every two records: for each word (and each
// phone), its forms with one symbol left out. Two words within one edit share one of them, a
// swap of neighbours included (the word itself counts among a word's forms, for a letter added).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "compare/alike.h"
#include "state/alike_fields.h"
#include "state/match_list.h"
#include "state/records.h"

namespace tessivar {

/// Two words within one edit: one letter replaced, one left out or added, or two neighbouring
/// letters swapped. Equal words are not.
bool WithinOneEdit(std::string_view a, std::string_view b);

/// Fewer letters than this in either word of a typo and the rule never holds: "Ann" and "Anne"
/// or "Al" and "Ali" are too often two people.
inline constexpr size_t kFewestTypoLetters = 4;

/// Two real names' forms (MakeNameSkeleton) one typo apart: both have two words or more, as many
/// words each, and their words, as two collections, are equal but for one word of each, which
/// have at least four letters each and are within one edit. Their numbers are equal or one of
/// them has none. Equal skeletons are not one typo apart.
bool NamesOneTypoApart(const AlikeNameRec& a, const AlikeNameRec& b);

/// Two phones, neither a placeholder, with as many digits, whose digits differ in exactly one
/// place or by two neighbouring digits swapped. Equal digits are not.
bool PhonesOneDigitOff(const PhoneDigitsRec& a, const PhoneDigitsRec& b);

/// What a phone one digit off asks of the two accounts' real names: neither is blank, and they
/// have a skeleton word of at least four letters in common, or are alike (by either rule), or
/// equal. `field_a` and `field_b` are the 40-byte fields, `a` and `b` their forms.
bool RealNamesHaveSomethingInCommon(const char* field_a, const AlikeNameRec& a, const char* field_b,
                                    const AlikeNameRec& b);

/// Appends the typo keys of a real name's form: for each word of at least four letters, the
/// word and each of its forms with one letter left out, each together with the rest of the
/// name's words (in any order). Two names one typo apart share at least one. None for a name of
/// fewer than two words. A key may come twice ("ANNA" less either N).
void NameTypoKeys(const AlikeNameRec& form, std::vector<uint64_t>& keys);

/// Appends the typo keys of a phone that is no placeholder: its digits with one left out, with
/// the count of its digits. Two phones one digit off share at least one.
void PhoneTypoKeys(const PhoneDigitsRec& phone, std::vector<uint64_t>& keys);

/// The digits of a phone field four bits each, in the order they stand, and how many there are:
/// what a pass that reads the file compares before it makes a form. Two phones one digit off
/// have as many digits, and their packed digits differ in one place or two neighbouring ones.
struct PackedDigits {
  uint64_t digits = 0;
  uint32_t count = 0;
};
PackedDigits PackPhoneDigits(const char* field);
/// The key of a packed phone as AlikePhoneKey makes it from the field: its last seven digits.
inline uint64_t PackedPhoneKey(const PackedDigits& packed) {
  constexpr uint64_t kLocalBits = (uint64_t{1} << (4 * kLocalDigits)) - 1;
  return packed.count < kLocalDigits ? 0 : (packed.digits & kLocalBits) + 1;
}
/// Whether two packed phones may be one digit off: as many digits, and the places that differ
/// are one, or two neighbours whose digits are swapped. Placeholders are not told apart here.
bool PackedOneDigitOff(const PackedDigits& a, const PackedDigits& b);

/// What the one-typo rules need of the examined user. Through the index the rules are tried on
/// few candidates, mostly on none: what they need of him is made at the first of them.
struct TypoExaminedRec {
  bool names = false;   ///< the real-name rule is switched on (ALIKE and NAMES)
  bool phones = false;  ///< the phone rule is switched on (ALIKE and PHONE)
  const UserRec* user = nullptr;
  struct Made {
    bool names = false;   ///< his real name has two words or more, one of four letters or more
    bool phones = false;  ///< a phone of his is no placeholder
    /// For a first look at a candidate's real name: his number of words, and for each word of four
    /// letters or more the sum of the keys of the others (NameWordKeys), which a candidate one typo
    /// apart has for one of its words too.
    size_t words = 0;
    NameLetterTally letters;  ///< of his real name
    uint64_t rests[NameWordKeysRec::kMostWords];
    size_t rest_count = 0;
    /// His phones, packed (count 0 for a placeholder), and their digits.
    PackedDigits packed1, packed2;
    PhoneDigitsRec phone1, phone2;
    /// His real name's form, made for the phone rule even when NAMES is off.
    AlikeNameRec real_name_form;
  };
  mutable bool made = false;
  mutable Made made_of_him;
};

/// What the alike comparisons look at first in a candidate, made once for the first rules and the
/// one-typo rules: its real name's letters, its phones' digits packed.
struct CandidateFirstLookRec {
  NameLetterTally letters;
  PackedDigits phone1, phone2;
};

/// Prepares `out` for the examined user `user`, who must stay where he is while the rules are
/// tried: `names` and `phones` say which alike comparisons are switched on.
void PrepareTypos(const UserRec& user, bool names, bool phones, TypoExaminedRec& out);

/// The one-typo comparisons of a candidate whose real name (phones) the first rules did not find
/// equal or alike: sets the node's NameAlike (PhoneAlike) when they hold. Forms are made into
/// `made`, reused from record to record, only where a first look lets the candidate through.
/// Returns whether either was set.
bool CompareTypos(const TypoExaminedRec& examined, const UserRec& candidate,
                  const CandidateFirstLookRec& look, AlikeFieldsRec& made, MatchNode& node);

}  // namespace tessivar
