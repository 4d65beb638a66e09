#include "options/known.h"

#include <algorithm>
#include <cstdio>

#include "console/writer.h"
#include "hostdata/readers.h"
#include "options/plain_text.h"
#include "platform/files/files.h"
#include "state/run_state.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

namespace {

/// A file far larger than any list of judged accounts is refused rather than read.
constexpr int64_t kLargestKnownFile = 1 << 20;

/// A phone number's digits, as the look-alike comparison takes them.
std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

/// The digits that every phone alike another shares with it.
constexpr size_t kLocalDigits = 7;

bool SameNumber(std::string_view field_digits, std::string_view known_digits) {
  if (field_digits.empty()) return false;
  if (field_digits == known_digits) return true;
  // A local number of seven digits is the last seven of a full one, either way round.
  if (field_digits.size() == kLocalDigits && known_digits.size() > kLocalDigits) {
    return known_digits.ends_with(field_digits);
  }
  if (known_digits.size() == kLocalDigits && field_digits.size() > kLocalDigits) {
    return field_digits.ends_with(known_digits);
  }
  return false;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

/// "#" and a record number from 1 to 2147483647; 0 when `word` is none.
int32_t RecordNumber(std::string_view word) {
  if (word.size() < 2 || word[0] != '#') return 0;
  int64_t n = 0;
  for (char c : word.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(n);
}

/// "@" and eight hexadecimal digits.
bool ReadFingerprint(std::string_view word, uint32_t& fingerprint) {
  constexpr size_t kHexDigits = 8;
  if (word.size() != kHexDigits + 1 || word[0] != '@') return false;
  fingerprint = 0;
  for (char c : word.substr(1)) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    fingerprint = fingerprint * 16 + static_cast<uint32_t>(digit);
  }
  return true;
}

KnownLineRead Unreadable(KnownLineRead read, std::string why) {
  read.kind = KnownLineRead::kUnreadable;
  read.records.clear();
  read.why = std::move(why);
  return read;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string NumbersText(const std::vector<int32_t>& records) {
  std::string text;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) text += i + 1 == records.size() ? " and " : ", ";
    text += "#" + LongToStr(records[i]);
  }
  return text;
}

std::string FingerprintText(uint32_t fingerprint) {
  char text[16];
  std::snprintf(text, sizeof text, "@%08x", fingerprint);
  return text;
}

std::string KnownFileName(const KnownRec& known) {
  return known.dos_path + " (" + known.host_path + ")";
}

uint64_t PairKey(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

}  // namespace

KnownLineRead ReadKnownLine(std::string_view line) {
  KnownLineRead read;
  if (size_t semicolon = line.find(';'); semicolon != std::string_view::npos) {
    read.comment = true;
    line = line.substr(0, semicolon);
  }
  std::vector<std::string_view> words = Words(line);
  if (words.empty()) return read;
  if (UpperStr(words[0]) == "PHONE") {
    std::string_view number = line.substr(line.find(words[0]) + words[0].size());
    size_t first = number.find_first_not_of(" \t");
    number = first == std::string_view::npos ? std::string_view() : number.substr(first);
    read.phone = std::string(number.substr(0, number.find_last_not_of(" \t") + 1));
    read.phone_digits = DigitsOf(read.phone);
    if (read.phone.empty()) return Unreadable(read, "PHONE without a number after it");
    if (read.phone_digits.size() < kLocalDigits) {
      return Unreadable(read, "the number " + Quoted(read.phone) + " has " +
                                  LongToStr(static_cast<int32_t>(read.phone_digits.size())) +
                                  " digits; a phone number has seven or more");
    }
    read.kind = KnownLineRead::kPhone;
    return read;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word.starts_with('@')) {
      if (i + 1 != words.size()) return Unreadable(read, "the fingerprint must come last");
      if (!ReadFingerprint(word, read.fingerprint)) {
        return Unreadable(read,
                          Quoted(word) + " is no fingerprint (\"@\" and eight hexadecimal digits)");
      }
      read.fingerprinted = true;
      continue;
    }
    int32_t number = RecordNumber(word);
    if (number == 0) {
      return Unreadable(read, Quoted(word) +
                                  " is no record number (\"#\" and the number the report shows, "
                                  "from 1)");
    }
    if (std::find(read.records.begin(), read.records.end(), number) != read.records.end()) {
      return Unreadable(read, "#" + LongToStr(number) + " is named twice");
    }
    read.records.push_back(number);
  }
  if (read.records.size() < 2) {
    return Unreadable(read, "a line of known accounts names two record numbers or more");
  }
  read.kind = KnownLineRead::kRecords;
  return read;
}

std::vector<std::string> CutKnownLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < bytes.size()) {
    size_t lf = bytes.find('\n', begin);
    std::string_view line = bytes.substr(begin, lf == std::string_view::npos ? lf : lf - begin);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    begin = lf + 1;
  }
  return lines;
}

std::vector<std::string> ExplainKnownLine(const KnownLineRead& read) {
  std::vector<std::string> lines;
  switch (read.kind) {
    case KnownLineRead::kNothing:
      return {read.comment ? "a comment" : "no effect: an empty line"};
    case KnownLineRead::kUnreadable:
      return {"cannot be read: " + read.why + "; a run leaves it out"};
    case KnownLineRead::kPhone:
      lines.push_back("known number " + Quoted(read.phone) + ": a phone with the digits " +
                      read.phone_digits + " matches nothing and is never added to RESTRICT.CBV");
      break;
    case KnownLineRead::kRecords:
      lines.push_back("known accounts " + NumbersText(read.records) +
                      (read.records.size() == 2 ? ": no Dupe line between the two"
                                                : ": no Dupe line between any two of them"));
      lines.push_back(read.fingerprinted
                          ? "fingerprint " + FingerprintText(read.fingerprint) +
                                ": holds while their handles, real names and phones give it"
                          : "no fingerprint: holds whatever the records hold");
      break;
  }
  if (read.comment) lines.push_back("and a comment");
  return lines;
}

uint32_t KnownFingerprint(const std::vector<UserRec>& records) {
  constexpr uint32_t kOffsetBasis = 2166136261u;
  constexpr uint32_t kPrime = 16777619u;
  uint32_t hash = kOffsetBasis;
  auto add = [&hash](const char* field, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      hash ^= static_cast<unsigned char>(field[i]);
      hash *= kPrime;
    }
  };
  for (const UserRec& user : records) {
    add(user.Handle, sizeof user.Handle);
    add(user.RealName, sizeof user.RealName);
    add(user.Phone1, sizeof user.Phone1);
    add(user.Phone2, sizeof user.Phone2);
  }
  return hash;
}

std::string KnownLineText(const std::vector<int32_t>& numbers, uint32_t fingerprint) {
  std::string text;
  for (int32_t number : numbers) text += "#" + LongToStr(number) + " ";
  return text + FingerprintText(fingerprint);
}

bool FindKnownFile(RunState& state, RunResources& resources, FoundFile& found) {
  return FindFile(resources.fs, kKnownName, PathSearchList(state.path_variable), found);
}

std::string ReadKnownBytes(RunState& state, RunResources& resources, const FoundFile& found,
                           bool* utf8_mark) {
  KnownRec& known = state.week.known;
  OpenFile file = OpenForReading(resources.fs, found.dos_path);
  NoteHostFile(resources.host_files, file);
  known.dos_path = file.dos_path;
  known.host_path = file.host_path;
  int64_t size = FileSize(file);
  if (size > kLargestKnownFile) {
    FatalError(resources.console, "TESSIVAR.OK too large!",
               "TESSIVAR.OK too large! " + KnownFileName(known) + " has " + std::to_string(size) +
                   " bytes, more than the " + std::to_string(kLargestKnownFile) + " it may have");
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  ReadExactly(file, 0, bytes.data(), bytes.size(), "file became shorter while it was read");
  CloseFile(file);
  bool mark = ReadAsPlainText(resources.console, kKnownName, KnownFileName(known), bytes);
  if (utf8_mark != nullptr) *utf8_mark = mark;
  return bytes;
}

void ReadKnownFile(RunState& state, RunResources& resources, const FoundFile& found) {
  KnownRec& known = state.week.known;
  std::string bytes = ReadKnownBytes(state, resources, found, nullptr);
  std::vector<std::string> lines = CutKnownLines(bytes);
  for (size_t i = 0; i < lines.size(); ++i) {
    int number = static_cast<int>(i) + 1;
    KnownLineRead read = ReadKnownLine(lines[i]);
    if (read.kind == KnownLineRead::kRecords) {
      known.record_lines.push_back(
          KnownRecordsLineRec{number, read.records, read.fingerprinted, read.fingerprint});
    } else if (read.kind == KnownLineRead::kPhone) {
      known.phones.push_back(read.phone_digits);
    } else if (read.kind == KnownLineRead::kUnreadable) {
      state.error_lines.push_back("line " + std::to_string(number) + " of " + KnownFileName(known) +
                                  " cannot be read: " + read.why + "; it is left out");
    }
  }
}

void CheckKnownRecords(RunState& state, RunResources& resources) {
  KnownRec& known = state.week.known;
  if (known.record_lines.empty()) return;
  FoundFile found;
  if (!FindUserFile(state, resources, found)) UserFileMissing(state, resources);
  OpenFile file = OpenFoundForReading(found);
  NoteHostFile(resources.host_files, file);
  const int64_t count = FileSize(file) / static_cast<int64_t>(kUserRecSize);
  for (uint32_t index = 0; index < known.record_lines.size(); ++index) {
    const KnownRecordsLineRec& line = known.record_lines[index];
    std::string where = "line " + std::to_string(line.line) + " of " + KnownFileName(known);
    std::vector<int32_t> missing;
    std::vector<UserRec> records;
    for (int32_t n : line.records) {
      if (n > count) {
        missing.push_back(n);
        continue;
      }
      UserRec user{};
      ReadExactly(file, (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(kUserRecSize), &user,
                  sizeof user, "file became shorter while it was read");
      records.push_back(user);
    }
    bool holds = true;
    if (!missing.empty()) {
      holds = !line.fingerprinted;
      state.error_lines.push_back(
          where + ": " + found.full_path + " holds no record " + NumbersText(missing) +
          " (it has " + std::to_string(count) + ")" +
          (holds ? "; the line holds for the others" : ": the line no longer holds"));
    } else if (line.fingerprinted && KnownFingerprint(records) != line.fingerprint) {
      holds = false;
      state.error_lines.push_back(where + ": " + NumbersText(line.records) +
                                  " no longer give the fingerprint " +
                                  FingerprintText(line.fingerprint) +
                                  " (a record was changed or given to someone else): they are "
                                  "reported again");
    }
    if (!holds) continue;
    for (int32_t n : line.records) known.lines_of[n].push_back(index);
  }
  CloseFile(file);
}

bool IsKnownPhone(const KnownRec& known, const char* field) {
  if (known.phones.empty()) return false;
  std::string digits = DigitsOf(std::string_view(field, sizeof UserRec::Phone1));
  for (const std::string& phone : known.phones) {
    if (SameNumber(digits, phone)) return true;
  }
  return false;
}

bool IsKnownPair(const KnownRec& known, int32_t a, int32_t b) {
  auto of_a = known.lines_of.find(a);
  if (of_a == known.lines_of.end()) return false;
  auto of_b = known.lines_of.find(b);
  if (of_b == known.lines_of.end()) return false;
  // Each record's lines are in ascending order, and few.
  const std::vector<uint32_t>& x = of_a->second;
  const std::vector<uint32_t>& y = of_b->second;
  for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
    if (x[i] == y[j]) return true;
    x[i] < y[j] ? ++i : ++j;
  }
  return false;
}

void LeaveOutKnownPairs(RunState& state) {
  KnownRec& known = state.week.known;
  if (known.lines_of.find(state.CurrentUser) == known.lines_of.end()) return;
  auto left_out = [&](const MatchNode& node) {
    if (!IsKnownPair(known, state.CurrentUser, node.Number)) return false;
    // The scan counted a candidate with a phone match once towards the run's total (a closed
    // account's never).
    if (node.PhoneMatch && !node.Closed) --state.PhoneMatches;
    known.pairs_left_out.insert(PairKey(state.CurrentUser, node.Number));
    return true;
  };
  std::erase_if(state.MatchList, left_out);
  state.UserMatchCount = static_cast<int32_t>(state.MatchList.size());
}

}  // namespace tessivar
