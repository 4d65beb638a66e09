// The scan against the comparison rules written out literally (whole fields as strings, folded
// with UpperStr, blanks found with TrimRight), on random files whose fields are drawn from bytes
// that sit at the edges of the folding: the letters and their neighbours '@' '[' '`' '{', bytes
// above 127 that differ from each other only where a small letter differs from its capital, NUL
// and the blank. Many fields repeat, in other letter cases, so that matches of every kind occur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostdata/readers.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/fake_times.h"
#include "support/syscalls_guard.h"
#include "support/user_file_calls.h"
#include "user_file_cache/read_user.h"
#include "user_file_cache/user_file_cache.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::UserFileBytes;

struct Random {
  uint64_t state;
  uint32_t Below(uint32_t n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>((state >> 33) % n);
  }
};

const std::string kEdgeBytes =
    std::string("aAzZmM@[`{ -5", 13) + std::string("\0\xC1\xE1\x81\xA1", 5);

/// A field of `width` bytes: a short run of edge bytes, then blanks (sometimes another byte).
void RandomField(Random& random, char* field, size_t width) {
  size_t length = random.Below(4);
  for (size_t i = 0; i < width; ++i) {
    field[i] =
        i < length ? kEdgeBytes[random.Below(static_cast<uint32_t>(kEdgeBytes.size()))] : ' ';
  }
  if (random.Below(8) == 0) field[width - 1] = kEdgeBytes[random.Below(4)];
}

/// A copy of `from` with the case of its letters flipped here and there.
void EchoField(Random& random, char* field, const char* from, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    char c = from[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    field[i] = letter && random.Below(2) == 0 ? static_cast<char>(c ^ 0x20) : c;
  }
}

void FillField(Random& random, const std::vector<UserRec>& earlier, char* field, size_t offset,
               size_t width) {
  if (!earlier.empty() && random.Below(3) == 0) {
    const UserRec& from = earlier[random.Below(static_cast<uint32_t>(earlier.size()))];
    EchoField(random, field, reinterpret_cast<const char*>(&from) + offset, width);
  } else {
    RandomField(random, field, width);
  }
}

// For the alike comparisons, handles and real names are drawn from letters, the signs that look
// like them, digits, the separators of numbers and words, and CP437 letters with marks; an echo
// of an earlier one swaps letters for their look-alikes, changes the number at its end and turns
// a name's words round. Phones are digits in several formats; an echo has the same digits in
// another format, loses its area code, or is a placeholder.
const std::string kAlikeBytes = std::string("aAlLoOeEsStTbBiI|!10345@$78 -_.,&2", 34) +
                                std::string("\x84\x8e\x91\xe1\x94\0\x1b", 7);

void PutText(char* field, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) field[i] = i < text.size() ? text[i] : ' ';
}

std::string RandomDigits(Random& random, size_t count) {
  std::string digits;
  for (size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + random.Below(10));
  return digits;
}

std::string RandomNumberEnd(Random& random) {
  const char* separators[] = {"", " ", "-", "_", ".", " - "};
  return std::string(separators[random.Below(6)]) + RandomDigits(random, 1 + random.Below(3));
}

std::string LookAlikeName(Random& random) {
  // Now and then words of plain letters, as real names are, for the one-typo rule.
  if (random.Below(3) == 0) {
    std::string text;
    for (size_t w = 0, words = 2 + random.Below(2); w < words; ++w) {
      if (w > 0) text += random.Below(4) == 0 ? ", " : " ";
      for (size_t i = 0, length = 3 + random.Below(4); i < length; ++i) {
        text += "aeiourstnm"[random.Below(10)];
      }
    }
    return text;
  }
  std::string text;
  size_t length = 2 + random.Below(6);
  for (size_t i = 0; i < length; ++i) {
    text += kAlikeBytes[random.Below(static_cast<uint32_t>(kAlikeBytes.size()))];
  }
  if (random.Below(3) == 0) text += RandomNumberEnd(random);
  return text;
}

std::string LookAlikeEcho(Random& random, std::string text) {
  const std::string plain = "aoelstbAOELSTB";
  const std::string signs = "40315784@0!$78";
  for (char& c : text) {
    size_t at = plain.find(c);
    if (at != std::string::npos && random.Below(3) == 0) {
      c = signs[at];
    } else if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random.Below(2) == 0) {
      c = static_cast<char>(c ^ 0x20);
    }
  }
  switch (random.Below(5)) {
    case 0:
      text += RandomNumberEnd(random);
      break;
    case 2: {  // one typo: a letter replaced, left out or added, or two neighbours swapped
      if (text.size() < 2) break;
      size_t at = random.Below(static_cast<uint32_t>(text.size() - 1));
      char letter = static_cast<char>('a' + random.Below(26));
      switch (random.Below(4)) {
        case 0:
          text[at] = letter;
          break;
        case 1:
          text.erase(at, 1);
          break;
        case 2:
          text.insert(at, 1, letter);
          break;
        default:
          std::swap(text[at], text[at + 1]);
          break;
      }
      break;
    }
    case 1: {  // the words turned round
      size_t space = text.find(' ');
      if (space != std::string::npos) text = text.substr(space + 1) + ", " + text.substr(0, space);
      break;
    }
    default:
      break;
  }
  return text;
}

std::string RandomPhone(Random& random) {
  std::string digits =
      random.Below(4) == 0 ? RandomDigits(random, 7) : "55" + RandomDigits(random, 8);
  if (random.Below(8) == 0) digits = "1234567890";
  if (random.Below(8) == 0) digits = std::string(7 + random.Below(4), '5');
  return digits;
}

std::string FormatPhone(Random& random, const std::string& digits) {
  if (digits.size() < 7) return digits;
  if (digits.size() != 10) {
    return random.Below(2) == 0 ? digits : digits.substr(0, 3) + "-" + digits.substr(3);
  }
  switch (random.Below(4)) {
    case 0:
      return digits;
    case 1:
      return "(" + digits.substr(0, 3) + ")" + digits.substr(3);
    case 2:
      return digits.substr(0, 3) + "." + digits.substr(3, 3) + "." + digits.substr(6);
    default:
      return digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6);
  }
}

std::string DigitsOf(const char* field, size_t width) {
  std::string digits;
  for (size_t i = 0; i < width; ++i) {
    if (field[i] >= '0' && field[i] <= '9') digits += field[i];
  }
  return digits;
}

void FillLookAlikeName(Random& random, const std::vector<UserRec>& earlier, char* field,
                       size_t offset) {
  if (!earlier.empty() && random.Below(2) == 0) {
    const UserRec& from = earlier[random.Below(static_cast<uint32_t>(earlier.size()))];
    PutText(field, 40,
            LookAlikeEcho(
                random, TrimRight(FieldToStr(reinterpret_cast<const char*>(&from) + offset, 40))));
  } else {
    PutText(field, 40, LookAlikeName(random));
  }
}

void FillLookAlikePhone(Random& random, const std::vector<UserRec>& earlier, char* field) {
  std::string digits = RandomPhone(random);
  if (!earlier.empty() && random.Below(2) == 0) {
    const UserRec& from = earlier[random.Below(static_cast<uint32_t>(earlier.size()))];
    digits = DigitsOf(random.Below(2) == 0 ? from.Phone1 : from.Phone2, 12);
    if (digits.size() > 7 && random.Below(3) == 0) digits = digits.substr(digits.size() - 7);
    // One digit off: replaced, or two neighbours swapped.
    if (digits.size() >= 2 && random.Below(3) == 0) {
      size_t at = random.Below(static_cast<uint32_t>(digits.size() - 1));
      if (random.Below(2) == 0) {
        digits[at] = static_cast<char>('0' + random.Below(10));
      } else {
        std::swap(digits[at], digits[at + 1]);
      }
    }
  }
  PutText(field, 12, random.Below(10) == 0 ? "" : FormatPhone(random, digits));
}

std::vector<UserRec> RandomUsers(Random& random, size_t count, bool look_alike = false) {
  std::vector<UserRec> users;
  for (size_t k = 0; k < count; ++k) {
    UserRec user;
    std::memset(&user, 0, sizeof user);
    if (look_alike) {
      FillLookAlikeName(random, users, user.Handle, offsetof(UserRec, Handle));
      FillLookAlikeName(random, users, user.RealName, offsetof(UserRec, RealName));
      FillLookAlikePhone(random, users, user.Phone1);
      FillLookAlikePhone(random, users, user.Phone2);
    } else {
      FillField(random, users, user.Handle, offsetof(UserRec, Handle), sizeof user.Handle);
      FillField(random, users, user.RealName, offsetof(UserRec, RealName), sizeof user.RealName);
      FillField(random, users, user.Phone1, offsetof(UserRec, Phone1), sizeof user.Phone1);
      // Now and then a phone turns up in the other slot of another user.
      if (!users.empty() && random.Below(4) == 0) {
        std::memcpy(user.Phone2, users[random.Below(static_cast<uint32_t>(users.size()))].Phone1,
                    12);
      } else {
        FillField(random, users, user.Phone2, offsetof(UserRec, Phone2), sizeof user.Phone2);
      }
    }
    FillField(random, users, user.Password, offsetof(UserRec, Password), sizeof user.Password);
    const int16_t levels[] = {-1, 0, 1, 10, 255, 32767, -32768};
    user.ActiveLevel = levels[random.Below(7)];
    users.push_back(user);
  }
  return users;
}

// ---- The alike rules, written out step by step on strings ----

/// A byte in capitals, then what it stands for in a skeleton: its plain capital(s), or nothing.
std::string SkeletonLetters(char byte) {
  unsigned char c = static_cast<unsigned char>(UpperStr(std::string(1, byte))[0]);
  const std::vector<std::pair<std::string, std::string>> marked = {
      {"\x80\x87", "C"},
      {"\x81\x96\x97\x9a\xa3", "U"},
      {"\x82\x88\x89\x8a\x90", "E"},
      {"\x83\x84\x85\x86\x8e\x8f\xa0", "A"},
      {"\x8b\x8c\x8d\xa1", "I"},
      {"\x93\x94\x95\x99\xa2", "O"},
      {"\x98", "Y"},
      {"\xa4\xa5", "N"},
      {"\x91\x92", "AE"},
      {"\xe1", "SS"},
      {"0", "O"},
      {"1|!L", "I"},
      {"3", "E"},
      {"4@", "A"},
      {"5$", "S"},
      {"7", "T"},
      {"8", "B"},
  };
  for (const auto& [bytes, letters] : marked) {
    if (bytes.find(static_cast<char>(c)) != std::string::npos) return letters;
  }
  if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c));
  return "";
}

struct LiteralForm {
  std::string skeleton;  ///< "" when fewer than three letters
  std::string number;    ///< "" when none
};

LiteralForm LiteralSkeleton(const char* field, bool real_name) {
  std::string text = TrimRight(FieldToStr(field, 40));
  LiteralForm form;
  std::string rest = text;
  size_t digits = text.find_last_not_of("0123456789") + 1;  // npos + 1 is 0
  if (digits < text.size()) {
    size_t before = text.substr(0, digits).find_last_not_of(" -_.") + 1;
    if (before > 0) {
      form.number = text.substr(digits);
      form.number.erase(0, std::min(form.number.find_first_not_of('0'), form.number.size() - 1));
      rest = text.substr(0, before);
    }
  }
  std::vector<std::string> words;
  std::string word;
  for (char c : rest + " ") {
    if (real_name && std::string(" ,.-").find(c) != std::string::npos) {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!real_name) words = {rest};
  std::vector<std::string> skeletons;
  size_t letters = 0;
  for (const std::string& w : words) {
    std::string skeleton;
    for (char c : w) skeleton += SkeletonLetters(c);
    letters += skeleton.size();
    if (!skeleton.empty()) skeletons.push_back(skeleton);
  }
  std::sort(skeletons.begin(), skeletons.end());
  for (const std::string& skeleton : skeletons) {
    form.skeleton += (form.skeleton.empty() ? "" : " ") + skeleton;
  }
  if (letters < 3) form.skeleton.clear();
  return form;
}

bool LiteralNamesAlike(const LiteralForm& a, const LiteralForm& b) {
  return !a.skeleton.empty() && a.skeleton == b.skeleton &&
         (a.number.empty() || b.number.empty() || a.number == b.number);
}

bool LiteralPlaceholder(const std::string& d) {
  if (d.size() < 7) return true;
  bool same = true, up = true, down = true;
  for (size_t i = 1; i < d.size(); ++i) {
    same = same && d[i] == d[i - 1];
    up = up && d[i] == (d[i - 1] == '9' ? '0' : d[i - 1] + 1);
    down = down && d[i] == (d[i - 1] == '0' ? '9' : d[i - 1] - 1);
  }
  return same || up || down;
}

bool LiteralPhonesAlike(const char* a_field, const char* b_field) {
  std::string a = DigitsOf(a_field, 12), b = DigitsOf(b_field, 12);
  if (LiteralPlaceholder(a) || LiteralPlaceholder(b)) return false;
  auto last_seven_of = [](const std::string& seven, const std::string& other) {
    return seven.size() == 7 && other.size() >= 7 && other.substr(other.size() - 7) == seven;
  };
  return a == b || last_seven_of(a, b) || last_seven_of(b, a);
}

/// The words of a literal form's skeleton.
std::vector<std::string> LiteralWords(const LiteralForm& form) {
  std::vector<std::string> words;
  std::string word;
  for (char c : form.skeleton + " ") {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

/// The edit distance with neighbours' swaps (optimal string alignment), in full.
size_t LiteralEdits(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

/// Two real names one typo apart: as many words (two or more), all equal as collections but
/// one of each, those of four letters or more and one edit apart; numbers that agree.
bool LiteralOneTypo(const LiteralForm& a, const LiteralForm& b) {
  if (a.skeleton.empty() || b.skeleton.empty()) return false;
  if (!a.number.empty() && !b.number.empty() && a.number != b.number) return false;
  std::vector<std::string> wa = LiteralWords(a), wb = LiteralWords(b);
  if (wa.size() < 2 || wa.size() != wb.size()) return false;
  for (size_t i = 0; i < wa.size(); ++i) {
    for (size_t j = 0; j < wb.size(); ++j) {
      std::vector<std::string> ra = wa, rb = wb;
      ra.erase(ra.begin() + static_cast<std::ptrdiff_t>(i));
      rb.erase(rb.begin() + static_cast<std::ptrdiff_t>(j));
      if (ra == rb && wa[i].size() >= 4 && wb[j].size() >= 4 && LiteralEdits(wa[i], wb[j]) == 1) {
        return true;
      }
    }
  }
  return false;
}

/// Two phones with as many digits, neither a placeholder, one place apart or two neighbours
/// swapped.
bool LiteralDigitOff(const char* a_field, const char* b_field) {
  std::string a = DigitsOf(a_field, 12), b = DigitsOf(b_field, 12);
  if (LiteralPlaceholder(a) || LiteralPlaceholder(b) || a.size() != b.size()) return false;
  std::vector<size_t> differ;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) differ.push_back(i);
  }
  return differ.size() == 1 || (differ.size() == 2 && differ[1] == differ[0] + 1 &&
                                a[differ[0]] == b[differ[1]] && a[differ[1]] == b[differ[0]]);
}

/// What a phone one digit off asks of the real names.
bool LiteralNamesInCommon(const char* a_field, const char* b_field) {
  std::string a = FieldToStr(a_field, 40), b = FieldToStr(b_field, 40);
  if (TrimRight(a).empty() || TrimRight(b).empty()) return false;
  LiteralForm fa = LiteralSkeleton(a_field, true), fb = LiteralSkeleton(b_field, true);
  if (UpperStr(a) == UpperStr(b) || LiteralNamesAlike(fa, fb) || LiteralOneTypo(fa, fb)) {
    return true;
  }
  for (const std::string& word : LiteralWords(fa)) {
    std::vector<std::string> others = LiteralWords(fb);
    if (word.size() >= 4 && std::find(others.begin(), others.end(), word) != others.end()) {
      return true;
    }
  }
  return false;
}

/// The scan's result for examined user `n`, written out from the rules field by field.
struct Expected {
  std::vector<MatchNode> matches;
  int64_t phone_matches = 0;
};

Expected LiteralScan(const RunState& state, const std::vector<UserRec>& file, int32_t n) {
  auto folded = [](const char* field, size_t width) { return UpperStr(FieldToStr(field, width)); };
  const UserRec& examined = file[static_cast<size_t>(n - 1)];
  std::string phone1 = FieldToStr(examined.Phone1, 12);
  std::string phone2 = FieldToStr(examined.Phone2, 12);
  // Under BLANKS=NO a blank handle, real name or password matches nothing.
  auto compared = [&state](const char* field, size_t width) {
    return state.blanks_match || !TrimRight(FieldToStr(field, width)).empty();
  };
  Expected expected;
  for (int32_t k = 1; k <= static_cast<int32_t>(file.size()); ++k) {
    const UserRec& candidate = file[static_cast<size_t>(k - 1)];
    // INACTIVE=YES compares the closed accounts too, and never counts them.
    if (k == n || (candidate.ActiveLevel <= 0 && !state.check_inactive)) continue;
    MatchNode node;
    node.Number = k;
    node.Closed = candidate.ActiveLevel <= 0;
    node.HandleMatch = state.CheckHandles && compared(examined.Handle, 40) &&
                       folded(candidate.Handle, 40) == folded(examined.Handle, 40);
    node.NameMatch = state.CheckNames && compared(examined.RealName, 40) &&
                     folded(candidate.RealName, 40) == folded(examined.RealName, 40);
    std::string c1 = FieldToStr(candidate.Phone1, 12);
    std::string c2 = FieldToStr(candidate.Phone2, 12);
    bool first = state.CheckPhones && (c1 == phone1 || c1 == phone2) && !TrimRight(c1).empty();
    bool second = state.CheckPhones && (c2 == phone1 || c2 == phone2) && !TrimRight(c2).empty();
    node.PhoneMatch = first || second;
    if (node.PhoneMatch && !node.Closed) ++expected.phone_matches;
    node.PasswordMatch = state.CheckPasswords && compared(examined.Password, 8) &&
                         folded(candidate.Password, 8) == folded(examined.Password, 8);
    if (state.check_alike) {
      // Alike where the exact comparison is on and did not match.
      node.HandleAlike = state.CheckHandles && !node.HandleMatch &&
                         LiteralNamesAlike(LiteralSkeleton(candidate.Handle, false),
                                           LiteralSkeleton(examined.Handle, false));
      node.NameAlike = state.CheckNames && !node.NameMatch &&
                       LiteralNamesAlike(LiteralSkeleton(candidate.RealName, true),
                                         LiteralSkeleton(examined.RealName, true));
      node.PhoneAlike = state.CheckPhones && !node.PhoneMatch &&
                        (LiteralPhonesAlike(candidate.Phone1, examined.Phone1) ||
                         LiteralPhonesAlike(candidate.Phone1, examined.Phone2) ||
                         LiteralPhonesAlike(candidate.Phone2, examined.Phone1) ||
                         LiteralPhonesAlike(candidate.Phone2, examined.Phone2));
      // One typo in a real name; one digit off in a phone, with something in common between the
      // real names, whether NAMES is on or not.
      node.NameAlike = node.NameAlike || (state.CheckNames && !node.NameMatch &&
                                          LiteralOneTypo(LiteralSkeleton(candidate.RealName, true),
                                                         LiteralSkeleton(examined.RealName, true)));
      node.PhoneAlike =
          node.PhoneAlike || (state.CheckPhones && !node.PhoneMatch &&
                              (LiteralDigitOff(candidate.Phone1, examined.Phone1) ||
                               LiteralDigitOff(candidate.Phone1, examined.Phone2) ||
                               LiteralDigitOff(candidate.Phone2, examined.Phone1) ||
                               LiteralDigitOff(candidate.Phone2, examined.Phone2)) &&
                              LiteralNamesInCommon(candidate.RealName, examined.RealName));
    }
    if (node.HandleMatch || node.NameMatch || node.PhoneMatch || node.PasswordMatch ||
        node.HandleAlike || node.NameAlike || node.PhoneAlike) {
      expected.matches.push_back(node);
    }
  }
  return expected;
}

std::string Describe(const std::vector<MatchNode>& nodes) {
  std::string text;
  for (const MatchNode& node : nodes) {
    text += LongToStr(node.Number) + ":" + (node.HandleMatch ? "H" : "-") +
            (node.NameMatch ? "R" : "-") + (node.PhoneMatch ? "#" : "-") +
            (node.PasswordMatch ? "P" : "-") + (node.HandleAlike ? "h" : "-") +
            (node.NameAlike ? "r" : "-") + (node.PhoneAlike ? "~" : "-") +
            (node.Closed ? "c" : "") + " ";
  }
  return text;
}

/// How the scan comes to its candidates: every record read in blocks, or the index over a
/// proven copy of the file naming them.
enum class Way { kBlocks, kIndex };

class ScanDifferential : public ::testing::TestWithParam<Way> {};

/// Scans every user of random files of sizes around the scan's reads and compares each scan with
/// the literal one. With `opt_in_keys` each examined user is scanned under a random setting of
/// the opt-in keys as well; without, they keep their defaults and the files are those the test
/// has always used.
void CompareWithTheRules(Way way, bool opt_in_keys) {
  testing::SysCallsGuard guard;
  Sys().file_system_name = testing::ExactTimesKind;
  Sys().realtime_ns = way == Way::kIndex ? testing::LaterClock : testing::StoppedClock;
  // Nor may a change watch prove a copy where the file is to be read in blocks.
  if (way == Way::kBlocks) testing::NoChangeWatch();
  // Sizes around the scan's reads, one file with a partial record at its end.
  constexpr size_t kBlock = kRecordsPerBlock;
  const size_t sizes[] = {1, 2, 7, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 20};
  Random random{opt_in_keys ? 19950906u : 20240601u};
  bool look_alike = false;
  for (size_t size : sizes) {
    SCOPED_TRACE("records " + std::to_string(size));
    // With the opt-in keys, every other file is drawn for the alike comparisons.
    if (opt_in_keys) look_alike = !look_alike;
    std::vector<UserRec> file = RandomUsers(random, size, look_alike);
    testing::Bbs bbs;
    std::string bytes = UserFileBytes(file);
    if (size == kBlock + 1) bytes += bytes.substr(0, 700);
    bbs.WriteUserBytes(bytes);

    RunState& state = bbs.state;
    RunResources& resources = bbs.resources;
    int64_t phone_matches = 0;
    for (int32_t n = 1; n <= static_cast<int32_t>(size); ++n) {
      // Each examined user under another set of switched-on comparisons (never none).
      uint32_t checks = 1 + random.Below(15);
      state.CheckHandles = (checks & 1) != 0;
      state.CheckNames = (checks & 2) != 0;
      state.CheckPhones = (checks & 4) != 0;
      state.CheckPasswords = (checks & 8) != 0;
      if (opt_in_keys) {
        state.blanks_match = random.Below(2) == 0;
        state.check_alike = random.Below(4) != 0;
        state.check_inactive = random.Below(3) == 0;
      }
      state.CurrentUser = n;
      ReadUser(state, resources, n, state.examined);
      testing::UserFileCallCounts pass;
      {
        testing::UserFileCalls calls;
        ScanForMatches(state, resources);
        pass = testing::user_file_calls;
      }

      Expected expected = LiteralScan(state, file, n);
      phone_matches += expected.phone_matches;
      ASSERT_EQ(Describe(state.MatchList), Describe(expected.matches)) << "examined user " << n;
      ASSERT_EQ(state.UserMatchCount, static_cast<int32_t>(expected.matches.size()));
      ASSERT_EQ(state.PhoneMatches, phone_matches);
      // The pass saw the whole file: it read it to its end, or a copy stood for it.
      ASSERT_TRUE(pass.furthest == static_cast<int64_t>(bytes.size()) ||
                  (way == Way::kIndex && pass.reads == 0));
      ASSERT_EQ(UserFileCacheOf(resources).proof.valid, way == Way::kIndex);
    }
  }
}

TEST_P(ScanDifferential, MatchesTheRulesWrittenOutOnRandomFiles) {
  CompareWithTheRules(GetParam(), false);
}

TEST_P(ScanDifferential, MatchesTheRulesWithTheOptInKeys) {
  CompareWithTheRules(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Ways, ScanDifferential, ::testing::Values(Way::kBlocks, Way::kIndex),
                         [](const auto& info) {
                           return info.param == Way::kIndex ? "Index" : "Blocks";
                         });

}  // namespace
}  // namespace tessivar
