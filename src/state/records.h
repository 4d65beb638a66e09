// The host BBS's record layouts. Offsets and sizes are facts of the file formats; the compiler
// pins them below. Text fields are fixed-width: space-filled on the right, no length byte, no
// terminator, any byte. Integers are little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessivar {

static_assert(std::endian::native == std::endian::little,
              "the record layouts are read in place and are little-endian");

#pragma pack(push, 1)

/// The first 360 bytes of SYSPATHS.CFG; only the data directory is used.
struct SysPathsRec {
  char Unused1[80];
  char DataDir[40];  ///< the data directory, space-filled; a trailing '\' is optional
  char Unused2[240];
};

/// One 1,048-byte record of USERFILE.DAT; record k (from 1) is user number k.
struct UserRec {
  char Handle[40];
  char RealName[40];
  char Unused1[85];
  char Phone1[12];
  char Phone2[12];
  char Password[8];
  char Unused2[176];
  int16_t ActiveLevel;  ///< 0 marks an inactive account
  char Unused3[673];
};

#pragma pack(pop)

inline constexpr size_t kSysPathsSize = 360;
inline constexpr size_t kUserRecSize = 1048;

static_assert(sizeof(SysPathsRec) == kSysPathsSize);
static_assert(offsetof(SysPathsRec, DataDir) == 80);
static_assert(sizeof(UserRec) == kUserRecSize);
static_assert(offsetof(UserRec, Handle) == 0);
static_assert(offsetof(UserRec, RealName) == 40);
static_assert(offsetof(UserRec, Phone1) == 165);
static_assert(offsetof(UserRec, Phone2) == 177);
static_assert(offsetof(UserRec, Password) == 189);
static_assert(offsetof(UserRec, ActiveLevel) == 373);

/// The password mask that stands wherever a password would be shown or written: one '*' for each
/// character of the password without its trailing spaces.
inline std::string_view PasswordMask(const UserRec& rec) {
  constexpr std::string_view kStars = "********";
  static_assert(kStars.size() == sizeof rec.Password);
  size_t length = sizeof rec.Password;
  while (length > 0 && rec.Password[length - 1] == ' ') --length;
  return kStars.substr(0, length);
}

}  // namespace tessivar
