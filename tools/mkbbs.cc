// mkbbs writes a sample TAVU BBS directory to try Tessivar on and to test it with: SYSPATHS.CFG,
// a user file of made-up but realistic users with duplicate accounts of every kind planted among
// them, and TESSIVAR.CFG.
//
//   mkbbs --out DIR --users N [--seed S] [--data-dir 'C:\BBS\DATA\'] [--data-host SUBDIR]
//         [--options TEXT] [--duplicates PERCENT]
//
// mkbbs --help explains each option and its default.
//
// By default about 5% of the users are planted duplicates. --duplicates makes about PERCENT of
// them duplicates (at most 45): half in planted pairs of every kind, half users who took one of
// the common password words as it is, so each of them matches all who took the same word, as on
// a BBS where many users share a password. --duplicates 0 plants none at all.
//
// The same seed and count always give the same bytes, whatever the compiler or standard library:
// every random choice comes from our own generator (splitmix64), never from <random>'s
// distributions or std::shuffle, whose results differ between libraries. Each statement draws at
// most one random number where the order of evaluation is unspecified (the operands of +, the
// arguments of a call), so that compilers cannot draw them in different orders.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "state/records.h"

namespace {

using tessivar::kSysPathsSize;
using tessivar::kUserRecSize;
using tessivar::SysPathsRec;
using tessivar::UserRec;

constexpr const char* kUsage =
    "usage: mkbbs --out DIR --users N [--seed S] [--data-dir PATH]\n"
    "             [--data-host SUBDIR] [--options TEXT] [--duplicates PERCENT]";
constexpr int32_t kMaxUsers = 1000000;

/// What --help prints after the usage: every option, with its default. Keep it beside
/// ParseArguments: an option the parser takes is named here too (tests/tools/mkbbs_test.cc).
constexpr const char* kHelp =
    "\n"
    "Writes a sample TAVU BBS to try Tessivar on and to test it with: SYSPATHS.CFG\n"
    "and TESSIVAR.CFG in DIR, and in the data directory below it a user file\n"
    "USERFILE.DAT of made-up users with duplicate accounts of every kind planted\n"
    "among them. The same seed and number of users always give the same bytes.\n"
    "\n"
    "  --out DIR             the BBS's main directory, made if missing; files of the\n"
    "                        same names in it are replaced. Required.\n"
    "  --users N             the number of users, 0 to 1000000; user 1 is the sysop's\n"
    "                        own account. Required.\n"
    "  --seed S              the seed the users are made from, a whole number from 0\n"
    "                        to 18446744073709551615. Default: 1\n"
    "  --data-dir PATH       the data directory as SYSPATHS.CFG names it, a DOS path\n"
    "                        of at most 40 characters. Default: C:\\BBS\\DATA\\\n"
    "  --data-host SUBDIR    where below DIR the data directory, with USERFILE.DAT,\n"
    "                        is written. Default: DATA\n"
    "  --options TEXT        the whole of TESSIVAR.CFG, each \\n (typed as these two\n"
    "                        characters) and each line end made CR LF. Default: a\n"
    "                        comment, HANDLES, NAMES, PHONE and PASSWORDS all YES,\n"
    "                        and RESTRICT=3\n"
    "  --duplicates PERCENT  make about PERCENT of the users duplicates, 0 to 45:\n"
    "                        half in planted pairs of every kind, half users who\n"
    "                        share a common password; 0 plants none, and no two\n"
    "                        users then share a handle, real name, phone or\n"
    "                        password (made-up handles such as Dark Wolf and\n"
    "                        dark_wolf still look alike to ALIKE=YES).\n"
    "                        Default: about 5%, all in planted pairs\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Exit code 0 when the BBS is written, 1 when a file cannot be written, 2 for a\n"
    "bad argument.";

/// Bad arguments or a file that cannot be written; main prints it and exits non-zero. With exit
/// code 0 it is the help that --help asked for, printed on standard output.
struct ToolError : std::runtime_error {
  int exit_code;
  ToolError(const std::string& message, int code) : std::runtime_error(message), exit_code(code) {}
};

struct Arguments {
  std::string out_dir;
  int32_t users = 0;
  uint64_t seed = 1;
  std::string data_dir = "C:\\BBS\\DATA\\";
  std::string data_host = "DATA";
  bool has_options = false;
  std::string options;
  int32_t duplicates_percent = -1;  ///< -1: the default planting, about 5%
};

// --- Random numbers ------------------------------------------------------------------------------

struct Rng {
  uint64_t state;
};

uint64_t NextRandom(Rng& rng) {
  uint64_t z = (rng.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/// A number in 0 .. n-1 (n > 0). The modulo bias is far below anything a sample could show.
uint32_t Below(Rng& rng, uint32_t n) {
  return static_cast<uint32_t>(NextRandom(rng) % n);
}

bool Chance(Rng& rng, uint32_t percent) {
  return Below(rng, 100) < percent;
}

template <size_t N>
std::string_view Pick(Rng& rng, const std::string_view (&pool)[N]) {
  return pool[Below(rng, N)];
}

// --- Word pools ----------------------------------------------------------------------------------
// Names with CP437 letters (0x84 ä, 0x94 ö, 0x8E Ä) are here on purpose: the comparisons fold only
// a-z, and every byte above 127 must come out as its glyph.

constexpr std::string_view kFirstNames[] = {
    "Mike",  "John",     "David",    "Steve",     "Chris", "Mark",   "Paul",   "James", "Robert",
    "Brian", "Kevin",    "Jason",    "Scott",     "Eric",  "Jeff",   "Tom",    "Gary",  "Dan",
    "Tim",   "Greg",     "Rick",     "Ken",       "Larry", "Bill",   "Mary",   "Lisa",  "Susan",
    "Karen", "Linda",    "Nancy",    "Amy",       "Julie", "Laura",  "Donna",  "Carol", "Sarah",
    "Anna",  "Kelly",    "Tina",     "Wendy",     "Jukka", "Pekka",  "Matti",  "Timo",  "Kari",
    "Jari",  "Mika",     "Antti",    "Heikki",    "Juha",  "Ville",  "Tuomas", "Sami",  "Petri",
    "Janne", "Harri",    "Anu",      "Tiina",     "Minna", "Sanna",  "Riikka", "Katja", "Outi",
    "Liisa", "P\x84ivi", "J\x84rvi", "S\x94rkka", "Seppo", "Olli",   "Esa",    "Ari",   "Lauri",
    "Frank", "Henry",    "Walter",   "Roger",     "Wayne", "Dennis", "Carl",   "Ralph",
};

constexpr std::string_view kLastNames[] = {
    "Smith",
    "Johnson",
    "Williams",
    "Brown",
    "Jones",
    "Miller",
    "Davis",
    "Wilson",
    "Anderson",
    "Taylor",
    "Thomas",
    "Moore",
    "Martin",
    "Jackson",
    "Thompson",
    "White",
    "Harris",
    "Clark",
    "Lewis",
    "Robinson",
    "Walker",
    "Young",
    "Allen",
    "King",
    "Wright",
    "Scott",
    "Green",
    "Baker",
    "Adams",
    "Nelson",
    "Hill",
    "Campbell",
    "Mitchell",
    "Roberts",
    "Carter",
    "Phillips",
    "Evans",
    "Turner",
    "Torres",
    "Parker",
    "Collins",
    "Edwards",
    "Stewart",
    "Morris",
    "Murphy",
    "Cook",
    "Rogers",
    "Morgan",
    "Peterson",
    "Cooper",
    "Reed",
    "Bailey",
    "Bell",
    "Kelly",
    "Howard",
    "Ward",
    "Cox",
    "Richardson",
    "Wood",
    "Watson",
    "Virtanen",
    "Korhonen",
    "Nieminen",
    "M\x84kinen",
    "H\x84m\x84l\x84inen",
    "Laine",
    "Heikkinen",
    "Koskinen",
    "J\x84rvinen",
    "Lehtonen",
    "Lehtinen",
    "Saarinen",
    "Salminen",
    "Heinonen",
    "Niemi",
    "Heikkil\x84",
    "Kinnunen",
    "Salonen",
    "Turunen",
    "Salo",
    "Laitinen",
    "Tuominen",
    "Rantanen",
    "Karjalainen",
    "Jokinen",
    "Mattila",
    "Savolainen",
    "Lahtinen",
    "Ahonen",
    "Lehtim\x84ki",
    "K\x94nk\x94nen",
    "\x8Ein\x84kkinen",
    "Hakala",
    "Hirvonen",
    "Lindqvist",
    "Nyman",
};

constexpr std::string_view kAdjectives[] = {
    "Dark",   "Silent", "Crimson", "Electric", "Mad",     "Lone",   "Iron",    "Cyber",
    "Night",  "Black",  "Neon",    "Frozen",   "Lost",    "Wild",   "Grim",    "Rogue",
    "Shadow", "Steel",  "Chrome",  "Toxic",    "Burning", "Hidden", "Phantom", "Atomic",
    "Blue",   "Red",    "Golden",  "Savage",   "Evil",    "Cosmic", "Arctic",  "Quantum",
    "Static", "Hyper",  "Turbo",   "Digital",  "Binary",  "Velvet", "Stone",   "Rusty",
};

constexpr std::string_view kNouns[] = {
    "Knight",   "Wolf",   "Blade",   "Hacker",  "Rider",   "Wizard",   "Dragon",   "Phreak",
    "Raven",    "Ghost",  "Viper",   "Falcon",  "Reaper",  "Hunter",   "Pirate",   "Warlock",
    "Modem",    "Byte",   "Crusher", "Demon",   "Ninja",   "Samurai",  "Outlaw",   "Ranger",
    "Sorcerer", "Bandit", "Cobra",   "Panther", "Shark",   "Spectre",  "Titan",    "Vortex",
    "Zephyr",   "Jester", "Nomad",   "Pilgrim", "Prophet", "Sentinel", "Wanderer", "Baron",
    "Lynx",     "Moose",  "Sauna",   "Troll",   "Tonttu",  "Karhu",    "Susi",     "Haukka",
};

constexpr std::string_view kPasswordWords[] = {
    "DRAGON", "SECRET", "MODEM",   "ZMODEM", "QWERTY", "ACCESS", "MUSTANG", "SHADOW",
    "MASTER", "WIZARD", "PHOENIX", "COBALT", "TIGER",  "FALCON", "BINARY",  "PASCAL",
    "TURBO",  "AMIGA",  "ATARI",   "HAYES",  "MATRIX", "ORANGE", "SUMMER",  "WINTER",
    "SAUNA",  "SISU",   "KOSKI",   "TAIGA",  "KISSA",  "KOIRA",  "ELVIS",   "BEATLES",
    "GUITAR", "HOCKEY", "SOCCER",  "PIZZA",  "COFFEE", "MONKEY", "PURPLE",  "SILVER",
};

constexpr std::string_view kCities[] = {
    "Helsinki", "Tampere", "Turku",   "Oulu",    "Espoo",  "Jyv\x84skyl\x84", "Lahti",
    "Kuopio",   "Pori",    "Vaasa",   "Chicago", "Boston", "Denver",          "Seattle",
    "Portland", "Austin",  "Phoenix", "Toronto", "Dallas", "Atlanta",         "Springfield",
};

constexpr std::string_view kAreaCodes[] = {"212", "303", "312", "415", "503", "512", "555",
                                           "602", "612", "702", "713", "804", "905", "919"};

// --- Fixed-width fields --------------------------------------------------------------------------

/// Puts value into a fixed-width field: cut to the width, space-filled on the right.
void SetField(char* field, size_t width, std::string_view value) {
  std::memset(field, ' ', width);
  std::memcpy(field, value.data(), std::min(width, value.size()));
}

template <size_t N>
void SetField(char (&field)[N], std::string_view value) {
  SetField(field, N, value);
}

template <size_t N>
std::string FieldBytes(const char (&field)[N]) {
  return std::string(field, N);
}

template <size_t N>
bool FieldBlank(const char (&field)[N]) {
  for (char c : field) {
    if (c != ' ') return false;
  }
  return true;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string FlipAsciiCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

/// The same text in other letter case, never equal to s when s holds an ASCII letter: the way a
/// user types his handle again with caps lock on, or all in capitals.
std::string OtherCase(Rng& rng, const std::string& s) {
  const std::string variants[] = {UpperAscii(s), LowerAscii(s), FlipAsciiCase(s)};
  uint32_t first = Below(rng, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    if (variants[(first + i) % 3] != s) return variants[(first + i) % 3];
  }
  return s;
}

std::string Digits(uint32_t value, int width) {
  std::string text(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return text;
}

// --- Making users --------------------------------------------------------------------------------

/// What has been handed out so far, folded the way the comparisons fold, so that the base users
/// match nobody: every match in the sample is one that was planted on purpose.
struct Taken {
  std::unordered_set<std::string> handles;
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> phones;  ///< the ten digits, whatever the format
  std::unordered_set<std::string> passwords;
};

/// Tries make until it yields a value not yet in taken (after folding); gives up on chance after
/// a while and makes the value unique with a number, so even a large file is made quickly.
template <typename Make, typename Fold>
std::string MakeUnique(Rng& rng, std::unordered_set<std::string>& taken, Make make, Fold fold,
                       size_t width) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::string value = make();
    if (value.size() <= width && taken.insert(fold(value)).second) return value;
  }
  for (;;) {
    std::string value = make();
    std::string suffix = std::to_string(Below(rng, 100000));
    value = value.substr(0, width - std::min(width, suffix.size())) + suffix;
    if (taken.insert(fold(value)).second) return value;
  }
}

std::string MakeHandle(Rng& rng) {
  std::string adjective(Pick(rng, kAdjectives));
  std::string noun(Pick(rng, kNouns));
  switch (Below(rng, 10)) {
    case 0:
    case 1:
      return adjective + " " + noun;
    case 2:
      return adjective + noun;
    case 3:
      return noun + Digits(Below(rng, 100), 2);
    case 4:
      return "The " + adjective + " " + noun;
    case 5:
      return UpperAscii(adjective + noun);
    case 6:
      return LowerAscii(adjective + "_" + noun);
    case 7: {
      std::string first(Pick(rng, kFirstNames));
      return first + " " + "ABCDEFGHJKLMNPRSTVW"[Below(rng, 19)] + ".";
    }
    case 8:
      return adjective + " " + noun + " " + std::to_string(Below(rng, 9000) + 1000);
    default:
      return noun + " of " + std::string(Pick(rng, kCities));
  }
}

std::string MakeRealName(Rng& rng) {
  std::string name(Pick(rng, kFirstNames));
  if (Chance(rng, 30)) name += std::string(" ") + "ABCDEFGHIJKLMNOPRSTUVW"[Below(rng, 22)] + ".";
  name += " ";
  name += Pick(rng, kLastNames);
  // Some users typed their name in capitals; the name comparison folds a-z, so no match arises.
  return Chance(rng, 8) ? UpperAscii(name) : name;
}

/// A phone number as users typed it: the same ten digits in one of several formats, each of
/// which fits the 12-character field.
std::string FormatPhone(const std::string& digits, uint32_t format) {
  std::string area = digits.substr(0, 3), exchange = digits.substr(3, 3), line = digits.substr(6);
  switch (format) {
    case 0:
      return area + " " + exchange + " " + line;
    case 1:
      return area + "." + exchange + "." + line;
    case 2:
      return area + exchange + line;
    case 3:
      return "(" + area + ")" + exchange + line;
    case 4:
      return area + "/" + exchange + "-" + line;
    default:
      return area + "-" + exchange + "-" + line;
  }
}

uint32_t PickPhoneFormat(Rng& rng) {
  uint32_t roll = Below(rng, 100);
  return roll < 65 ? 5 : roll % 5;
}

std::string NewPhoneDigits(Rng& rng, Taken& taken) {
  for (;;) {
    std::string digits(Pick(rng, kAreaCodes));
    digits += Digits(Below(rng, 900) + 100, 3);
    digits += Digits(Below(rng, 10000), 4);
    if (taken.phones.insert(digits).second) return digits;
  }
}

std::string NewPhone(Rng& rng, Taken& taken) {
  std::string digits = NewPhoneDigits(rng, taken);
  return FormatPhone(digits, PickPhoneFormat(rng));
}

std::string MakePassword(Rng& rng) {
  std::string password;
  if (Chance(rng, 70)) {
    password = std::string(Pick(rng, kPasswordWords));
    size_t room = 8 - password.size();
    if (room > 0 && Chance(rng, 60)) {
      int digits =
          static_cast<int>(1 + Below(rng, static_cast<uint32_t>(std::min<size_t>(room, 4))));
      password += Digits(Below(rng, 10000), digits);
    }
  } else {
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    size_t length = 5 + Below(rng, 4);
    for (size_t i = 0; i < length; ++i) password += kChars[Below(rng, kChars.size())];
  }
  uint32_t style = Below(rng, 10);
  if (style < 2) return LowerAscii(password);
  if (style == 2) return FlipAsciiCase(password.substr(0, 1)) + LowerAscii(password.substr(1));
  return password;
}

/// Security levels as a sysop hands them out: new users low, regulars and co-sysops higher.
int16_t PickActiveLevel(Rng& rng) {
  static constexpr int16_t kLevels[] = {10, 10, 10, 20, 20, 20, 30, 30, 50, 100};
  return kLevels[Below(rng, 10)];
}

/// A DOS file date (bits: year since 1980, month, day) in 1993-1995.
uint16_t DosDate(Rng& rng) {
  uint32_t year = 13 + Below(rng, 3), month = 1 + Below(rng, 12), day = 1 + Below(rng, 28);
  return static_cast<uint16_t>(year << 9 | month << 5 | day);
}

void PutWord(char* at, uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}

void PutPascalString(char* at, size_t room, std::string_view text) {
  size_t length = std::min(room - 1, text.size());
  at[0] = static_cast<char>(length);
  std::memcpy(at + 1, text.data(), length);
}

/// Fills the fields the program never reads the way the BBS leaves them: zeros, Turbo Pascal
/// strings with a length byte, counters, dates and flag bytes. Never space-filled, so a reader
/// that strays outside its field sees bytes that would show.
void FillUnused(Rng& rng, UserRec& user) {
  PutPascalString(user.Unused1, 41, Pick(rng, kCities));
  uint32_t month = 1 + Below(rng, 12), day = 1 + Below(rng, 28), year = 50 + Below(rng, 30);
  std::string birth = Digits(month, 2) + "/" + Digits(day, 2) + "/" + Digits(year, 2);
  PutPascalString(user.Unused1 + 41, 10, birth);
  for (int i = 0; i < 6; ++i) {
    uint32_t at = 60 + Below(rng, 25);
    user.Unused1[at] = static_cast<char>(Below(rng, 256));
  }

  PutWord(user.Unused2 + 0, static_cast<uint16_t>(Below(rng, 2000)));  // calls
  PutWord(user.Unused2 + 2, static_cast<uint16_t>(Below(rng, 300)));   // uploads
  PutWord(user.Unused2 + 4, static_cast<uint16_t>(Below(rng, 900)));   // downloads
  PutWord(user.Unused2 + 6, DosDate(rng));                             // first call
  PutWord(user.Unused2 + 8, DosDate(rng));                             // last call
  for (int i = 16; i < 48; ++i) user.Unused2[i] = static_cast<char>(NextRandom(rng) & 0xFF);
  std::memset(user.Unused2 + 160, 0xFF, 16);

  for (int i = 0; i < 32; ++i) user.Unused3[i] = static_cast<char>(NextRandom(rng) & 0xFF);
  for (int i = 0; i < 12; ++i) {
    uint32_t at = 32 + Below(rng, 641);
    user.Unused3[at] = static_cast<char>(Below(rng, 256));
  }
}

UserRec MakeBaseUser(Rng& rng, Taken& taken) {
  UserRec user;
  std::memset(&user, 0, sizeof user);
  SetField(user.Handle, MakeUnique(
                            rng, taken.handles, [&] { return MakeHandle(rng); }, UpperAscii,
                            sizeof user.Handle));
  SetField(user.RealName, MakeUnique(
                              rng, taken.names, [&] { return MakeRealName(rng); }, UpperAscii,
                              sizeof user.RealName));
  SetField(user.Phone1, NewPhone(rng, taken));
  // Many users give one number only.
  SetField(user.Phone2, Chance(rng, 60) ? NewPhone(rng, taken) : "");
  SetField(user.Password, MakeUnique(
                              rng, taken.passwords, [&] { return MakePassword(rng); }, UpperAscii,
                              sizeof user.Password));
  // Accounts left inactive or locked out, as any user file collects them.
  uint32_t roll = Below(rng, 200);
  user.ActiveLevel = roll < 6 ? 0 : roll == 6 ? -1 : PickActiveLevel(rng);
  FillUnused(rng, user);
  return user;
}

// --- Planting duplicates -------------------------------------------------------------------------

/// The kinds of planted pair, each made of a source user and a target user changed after it.
/// The near misses (leading blank, other phone format) look like duplicates but must not match.
enum class Plant {
  kHandleCase,        ///< target's handle = source's in other letter case
  kSameRealName,      ///< target's real name = source's, sometimes in other case
  kPhoneCrossing,     ///< target's Phone1 = source's Phone2
  kBothPhonesOne,     ///< target's Phone1 and Phone2 = source's Phone1
  kSamePassword,      ///< target's password = source's, sometimes in other case
  kSecondAccount,     ///< target: another handle, but source's name, phone and password
  kInactiveCopy,      ///< target: source's handle and phone, ActiveLevel 0
  kNegativeCopy,      ///< target: source's phone, negative ActiveLevel
  kLeadingBlank,      ///< near miss: target's handle (and name) = source's after leading blanks
  kOtherPhoneFormat,  ///< near miss: target's Phone1 = source's digits in another format
  kBlankPhones,       ///< target has no phone at all (source untouched)
};
constexpr Plant kScaledPlants[] = {
    Plant::kHandleCase,   Plant::kSameRealName,     Plant::kPhoneCrossing, Plant::kBothPhonesOne,
    Plant::kSamePassword, Plant::kSecondAccount,    Plant::kInactiveCopy,  Plant::kNegativeCopy,
    Plant::kLeadingBlank, Plant::kOtherPhoneFormat, Plant::kBlankPhones,
};

/// Users not yet used by any plant, in random order; each plant takes its users from the back.
struct FreeUsers {
  std::vector<size_t> order;
  bool Take(size_t count, size_t* out) {
    if (order.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
      out[i] = order.back();
      order.pop_back();
    }
    return true;
  }
};

FreeUsers ShuffledUsers(Rng& rng, size_t count) {
  FreeUsers free;
  // The first record stays the sysop's own account.
  for (size_t i = 1; i < count; ++i) free.order.push_back(i);
  for (size_t i = free.order.size(); i > 1; --i) {
    std::swap(free.order[i - 1], free.order[Below(rng, static_cast<uint32_t>(i))]);
  }
  return free;
}

void MakeActive(Rng& rng, UserRec& user) {
  if (user.ActiveLevel <= 0) user.ActiveLevel = PickActiveLevel(rng);
}

bool PlantPair(Rng& rng, Taken& taken, std::vector<UserRec>& users, FreeUsers& free, Plant plant) {
  size_t picked[2];
  if (!free.Take(2, picked)) return false;
  UserRec& source = users[picked[0]];
  UserRec& target = users[picked[1]];
  MakeActive(rng, source);
  MakeActive(rng, target);
  switch (plant) {
    case Plant::kHandleCase:
      SetField(target.Handle, OtherCase(rng, TrimRight(FieldBytes(source.Handle))));
      break;
    case Plant::kSameRealName: {
      std::string name = TrimRight(FieldBytes(source.RealName));
      SetField(target.RealName, Chance(rng, 50) ? name : UpperAscii(name));
      break;
    }
    case Plant::kPhoneCrossing:
      if (FieldBlank(source.Phone2)) SetField(source.Phone2, NewPhone(rng, taken));
      std::memcpy(target.Phone1, source.Phone2, sizeof target.Phone1);
      break;
    case Plant::kBothPhonesOne:
      std::memcpy(target.Phone1, source.Phone1, sizeof target.Phone1);
      std::memcpy(target.Phone2, source.Phone1, sizeof target.Phone2);
      break;
    case Plant::kSamePassword: {
      std::string password = TrimRight(FieldBytes(source.Password));
      SetField(target.Password, Chance(rng, 70) ? password : OtherCase(rng, password));
      break;
    }
    case Plant::kSecondAccount:
      std::memcpy(target.RealName, source.RealName, sizeof target.RealName);
      std::memcpy(target.Phone1, source.Phone1, sizeof target.Phone1);
      std::memcpy(target.Password, source.Password, sizeof target.Password);
      break;
    case Plant::kInactiveCopy:
      std::memcpy(target.Handle, source.Handle, sizeof target.Handle);
      std::memcpy(target.Phone1, source.Phone1, sizeof target.Phone1);
      target.ActiveLevel = 0;
      break;
    case Plant::kNegativeCopy:
      std::memcpy(target.Phone2, source.Phone1, sizeof target.Phone2);
      target.ActiveLevel = static_cast<int16_t>(Chance(rng, 50) ? -1 : -10);
      break;
    case Plant::kLeadingBlank:
      SetField(target.Handle, " " + TrimRight(FieldBytes(source.Handle)));
      if (Chance(rng, 50)) SetField(target.RealName, "  " + TrimRight(FieldBytes(source.RealName)));
      break;
    case Plant::kOtherPhoneFormat: {
      std::string digits;
      for (char c : source.Phone1) {
        if (c >= '0' && c <= '9') digits += c;
      }
      std::string other = FormatPhone(digits, Below(rng, 6));
      if (other == TrimRight(FieldBytes(source.Phone1))) other = FormatPhone(digits, 2);
      if (other == TrimRight(FieldBytes(source.Phone1))) other = FormatPhone(digits, 5);
      SetField(target.Phone1, other);
      break;
    }
    case Plant::kBlankPhones:
      SetField(target.Phone1, "");
      SetField(target.Phone2, "");
      break;
  }
  return true;
}

/// Plants that appear a fixed number of times whatever the size: blank handles and blank
/// passwords all match one another, so more of them would swamp a large report. One record also
/// carries control bytes (an ANSI colour code in the handle, NUL fill in the name), which must
/// never reach a terminal.
void PlantFixedOnes(Rng& rng, std::vector<UserRec>& users, FreeUsers& free) {
  size_t picked[2];
  if (free.Take(2, picked)) {
    for (size_t index : picked) {
      SetField(users[index].Handle, "");
      MakeActive(rng, users[index]);
    }
  }
  if (free.Take(2, picked)) {
    for (size_t index : picked) {
      SetField(users[index].Password, "");
      MakeActive(rng, users[index]);
    }
  }
  // The odd one shares a phone with another user, so its bytes reach the report as well.
  if (free.Take(2, picked)) {
    UserRec& other = users[picked[0]];
    UserRec& odd = users[picked[1]];
    MakeActive(rng, other);
    MakeActive(rng, odd);
    SetField(odd.Handle, "\x1B[1;31mRED\x1B[0m Baron");
    std::string name = TrimRight(FieldBytes(odd.RealName));
    std::memset(odd.RealName, 0, sizeof odd.RealName);
    std::memcpy(odd.RealName, name.data(), name.size());
    std::memcpy(odd.Phone1, other.Phone1, sizeof odd.Phone1);
    odd.Password[0] = '\x07';
  }
}

/// Users who took one of the common password words as it is, in any letter case: each matches
/// every other user who took the same word.
void PlantCommonPasswords(Rng& rng, std::vector<UserRec>& users, FreeUsers& free, size_t count) {
  size_t picked;
  for (size_t i = 0; i < count && free.Take(1, &picked); ++i) {
    UserRec& user = users[picked];
    MakeActive(rng, user);
    std::string word(Pick(rng, kPasswordWords));
    SetField(user.Password, Chance(rng, 70) ? word : OtherCase(rng, word));
  }
}

/// Plants duplicates among the users: each scaled kind once per round, the fixed ones after the
/// first round. By default about one round per 200 users keeps the changed users near 5% of a
/// large file, while a small sample still shows every kind. With a percentage, half of the
/// duplicates come in rounds of pairs and half share common passwords.
void PlantDuplicates(Rng& rng, Taken& taken, std::vector<UserRec>& users,
                     int32_t duplicates_percent) {
  // --duplicates 0: none at all, not even the fixed ones.
  if (duplicates_percent == 0) return;
  FreeUsers free = ShuffledUsers(rng, users.size());
  size_t rounds = std::max<size_t>(1, users.size() / 200);
  size_t common_passwords = 0;
  if (duplicates_percent >= 0) {
    size_t duplicates = users.size() * static_cast<size_t>(duplicates_percent) / 100;
    constexpr size_t kTargetsPerRound = std::size(kScaledPlants);
    rounds = std::max<size_t>(1, duplicates / 2 / kTargetsPerRound);
    common_passwords = duplicates - std::min(duplicates, rounds * kTargetsPerRound);
  }
  for (size_t round = 0; round < rounds; ++round) {
    for (Plant plant : kScaledPlants) {
      if (!PlantPair(rng, taken, users, free, plant)) return;
    }
    if (round == 0) PlantFixedOnes(rng, users, free);
  }
  PlantCommonPasswords(rng, users, free, common_passwords);
}

std::vector<UserRec> MakeUsers(uint64_t seed, int32_t count, int32_t duplicates_percent) {
  Rng rng{seed};
  Taken taken;
  std::vector<UserRec> users;
  users.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) users.push_back(MakeBaseUser(rng, taken));
  if (!users.empty()) users[0].ActiveLevel = 255;
  PlantDuplicates(rng, taken, users, duplicates_percent);
  return users;
}

// --- The BBS files -------------------------------------------------------------------------------

/// The BBS's main directory as a DOS path: the data directory's parent, with a trailing "\".
std::string MainDirOf(std::string data_dir) {
  while (!data_dir.empty() && data_dir.back() == '\\') data_dir.pop_back();
  size_t slash = data_dir.rfind('\\');
  if (slash == std::string::npos) return "C:\\BBS\\";
  return data_dir.substr(0, slash + 1);
}

/// SYSPATHS.CFG: the paths record with every path set as the BBS's setup writes them, then the
/// few bytes of node settings that follow it in the real file and that the program never reads.
std::string SysPathsBytes(const std::string& data_dir) {
  SysPathsRec paths;
  std::string main_dir = MainDirOf(data_dir);
  SetField(paths.Unused1, 40, main_dir);
  SetField(paths.Unused1 + 40, 40, main_dir + "MSGS\\");
  SetField(paths.DataDir, data_dir);
  static constexpr std::string_view kOtherDirs[] = {"FILES\\", "TEXT\\", "MENUS\\",
                                                    "DOORS\\", "TEMP\\", "LOGS\\"};
  for (size_t i = 0; i < 6; ++i)
    SetField(paths.Unused2 + 40 * i, 40, main_dir + std::string(kOtherDirs[i]));
  std::string bytes(reinterpret_cast<const char*>(&paths), kSysPathsSize);
  std::string node_settings(40, '\0');
  node_settings[0] = 1;                        // node number
  node_settings[2] = static_cast<char>(0x80);  // 38400 baud, low byte first
  node_settings[3] = static_cast<char>(0x25);
  return bytes + node_settings;
}

std::string UserFileBytes(const std::vector<UserRec>& users) {
  return std::string(reinterpret_cast<const char*>(users.data()), users.size() * kUserRecSize);
}

constexpr std::string_view kDefaultOptions =
    "; TESSIVAR.CFG - options of the duplicate account checker\r\n"
    "; Set a check to NO to switch it off. RESTRICT= is the phone match total that restricts.\r\n"
    "HANDLES=YES\r\n"
    "NAMES=YES\r\n"
    "PHONE=YES\r\n"
    "PASSWORDS=YES\r\n"
    "RESTRICT=3\r\n";

/// The options text as given, with each line end ("\n" typed as two characters, or a real LF
/// not already after a CR) made CR LF, the line end the program expects.
std::string OptionsBytes(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      bytes += "\r\n";
      ++i;
    } else if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      bytes += "\r\n";
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ToolError("mkbbs: cannot write " + path.string(), 1);
}

void MakeDirectories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw ToolError("mkbbs: cannot create " + path.string() + ": " + error.message(), 1);
}

// --- Arguments -----------------------------------------------------------------------------------

template <typename Number>
Number ParseNumber(const std::string& option, const std::string& text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw ToolError("mkbbs: " + option + " wants a number, not '" + text + "'", 2);
  }
  return value;
}

Arguments ParseArguments(int argc, char** argv) {
  Arguments arguments;
  bool has_users = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Asked for, the help is no error: standard output and exit code 0.
    if (option == "--help" || option == "-h")
      throw ToolError(std::string(kUsage) + "\n" + kHelp, 0);
    if (i + 1 >= argc) throw ToolError("mkbbs: " + option + " needs a value\n" + kUsage, 2);
    std::string value = argv[++i];
    if (option == "--out") {
      arguments.out_dir = value;
    } else if (option == "--users") {
      arguments.users = ParseNumber<int32_t>(option, value);
      has_users = true;
    } else if (option == "--seed") {
      arguments.seed = ParseNumber<uint64_t>(option, value);
    } else if (option == "--data-dir") {
      arguments.data_dir = value;
    } else if (option == "--data-host") {
      arguments.data_host = value;
    } else if (option == "--options") {
      arguments.has_options = true;
      arguments.options = value;
    } else if (option == "--duplicates") {
      arguments.duplicates_percent = ParseNumber<int32_t>(option, value);
      // Each pair takes two users and each common password one, so beyond half too few are left.
      if (arguments.duplicates_percent < 0 || arguments.duplicates_percent > 45) {
        throw ToolError("mkbbs: --duplicates must lie in 0..45", 2);
      }
    } else {
      throw ToolError("mkbbs: unknown option " + option + "\n" + kUsage, 2);
    }
  }
  if (arguments.out_dir.empty())
    throw ToolError("mkbbs: --out is missing\n" + std::string(kUsage), 2);
  if (!has_users) throw ToolError("mkbbs: --users is missing\n" + std::string(kUsage), 2);
  if (arguments.users < 0 || arguments.users > kMaxUsers) {
    throw ToolError("mkbbs: --users must lie in 0.." + std::to_string(kMaxUsers), 2);
  }
  if (arguments.data_dir.size() > sizeof(SysPathsRec::DataDir)) {
    throw ToolError("mkbbs: --data-dir holds at most 40 characters", 2);
  }
  if (arguments.data_host.empty()) throw ToolError("mkbbs: --data-host is empty", 2);
  return arguments;
}

void MakeBbs(const Arguments& arguments) {
  std::filesystem::path out(arguments.out_dir);
  std::filesystem::path data = out / arguments.data_host;
  MakeDirectories(out);
  MakeDirectories(data);
  WriteHostFile(out / "SYSPATHS.CFG", SysPathsBytes(arguments.data_dir));
  WriteHostFile(data / "USERFILE.DAT", UserFileBytes(MakeUsers(arguments.seed, arguments.users,
                                                               arguments.duplicates_percent)));
  WriteHostFile(out / "TESSIVAR.CFG", arguments.has_options ? OptionsBytes(arguments.options)
                                                            : std::string(kDefaultOptions));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    MakeBbs(ParseArguments(argc, argv));
    return 0;
  } catch (const ToolError& error) {
    (error.exit_code == 0 ? std::cout : std::cerr) << error.what() << "\n";
    return error.exit_code;
  } catch (const std::exception& error) {
    std::cerr << "mkbbs: " << error.what() << "\n";
    return 1;
  }
}
