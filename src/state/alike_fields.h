// The alike forms of a user's handle, real name and phone numbers (ALIKE=YES): what the alike
// comparisons compare, made by compare/alike.h: once for the examined user of a scan, and for a
// candidate where its keys are the examined user's.
#pragma once

#include <cstdint>
#include <string>

namespace tessivar {

/// The alike form of a handle or real name.
struct AlikeNameRec {
  /// The letters its text comes down to, in capitals (a real name's words sorted, one space
  /// between them); empty when it has fewer than three letters, and then it never matches.
  std::string skeleton;
  /// The digits split off its end, without leading zeros ("0" for zeros alone); empty when it
  /// has none.
  std::string number;
};

/// The digits of a phone field, in order.
struct PhoneDigitsRec {
  char digits[12] = {};
  uint8_t count = 0;
  /// Fewer than seven digits, all of them the same, or a run up or down (1234567890,
  /// 9876543210): never alike anything. A default record is one.
  bool placeholder = true;
};

/// A user's alike forms; a form that no comparison asked for stays default and matches nothing.
struct AlikeFieldsRec {
  AlikeNameRec handle;
  AlikeNameRec real_name;
  PhoneDigitsRec phone1;
  PhoneDigitsRec phone2;
};

}  // namespace tessivar
