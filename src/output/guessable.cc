#include "output/guessable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "compare/alike.h"
#include "hostdata/readers.h"
#include "platform/files/files.h"
#include "platform/process/program_data.h"
#include "state/run_state.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

namespace {

constexpr size_t kPasswordWidth = sizeof UserRec::Password;
static_assert(kPasswordWidth == 8, "a password is one 64-bit number");

/// A password's text (at most 8 bytes) as the field holds it, filled out with spaces, in
/// capitals: one number, so that a list is a sorted vector of numbers.
uint64_t PasswordWord(std::string_view text) {
  std::array<char, kPasswordWidth> bytes;
  bytes.fill(' ');
  std::string upper = UpperStr(text.substr(0, kPasswordWidth));
  std::memcpy(bytes.data(), upper.data(), upper.size());
  uint64_t word;
  std::memcpy(&word, bytes.data(), sizeof word);
  return word;
}

bool IsNameWordSeparator(char c) {
  return c == ' ' || c == ',' || c == '.' || c == '-';
}

/// The digits of a phone field, in order.
std::string PhoneDigits(const char* field) {
  std::string digits;
  for (size_t i = 0; i < sizeof UserRec::Phone1; ++i) {
    if (field[i] >= '0' && field[i] <= '9') digits += field[i];
  }
  return digits;
}

/// One more than `before` on a run up: the next byte, and 0 after 9, as on a keypad's row.
bool NextUp(unsigned char before, unsigned char byte) {
  return byte == before + 1 || (before == '9' && byte == '0');
}

/// One byte repeated, or each byte one more than the one before (12345678, ABCDEFGH), or each
/// one less.
bool IsRepeatOrRun(std::string_view text) {
  bool same = true, up = true, down = true;
  for (size_t i = 1; i < text.size(); ++i) {
    unsigned char before = static_cast<unsigned char>(text[i - 1]);
    unsigned char byte = static_cast<unsigned char>(text[i]);
    same = same && byte == before;
    up = up && NextUp(before, byte);
    down = down && NextUp(byte, before);
  }
  return same || up || down;
}

/// Fewer bytes than this in the password or the handle and neither holding the other tells
/// nothing: every handle holds some letter.
constexpr size_t kFewestHeldBytes = 4;

/// The password (in capitals, trailing spaces removed, not empty) from what the account shows.
bool FromWhatTheAccountShows(std::string_view password, const UserRec& user) {
  std::string handle = UpperStr(FieldView(user.Handle, sizeof user.Handle));
  if (password == handle) return true;
  AlikeNameRec handle_form, password_form;
  MakeHandleSkeleton(user.Handle, handle_form);
  std::array<char, sizeof user.Handle> as_handle;
  as_handle.fill(' ');
  std::memcpy(as_handle.data(), password.data(), password.size());
  MakeHandleSkeleton(as_handle.data(), password_form);
  if (!handle_form.skeleton.empty() && password_form.skeleton == handle_form.skeleton) return true;
  if (password.size() >= kFewestHeldBytes && handle.size() >= kFewestHeldBytes &&
      (password.find(handle) != std::string_view::npos ||
       handle.find(password) != std::string::npos)) {
    return true;
  }

  std::string name = UpperStr(FieldView(user.RealName, sizeof user.RealName));
  std::string without_spaces;
  std::string word;
  for (char c : name) {
    if (c != ' ') without_spaces += c;
    if (!IsNameWordSeparator(c)) {
      word += c;
      continue;
    }
    if (word == password) return true;
    word.clear();
  }
  if (word == password || without_spaces == password) return true;

  for (const char* phone : {user.Phone1, user.Phone2}) {
    std::string digits = PhoneDigits(phone);
    if (digits.empty()) continue;
    if (password == digits) return true;
    for (size_t last = 4; last <= kPasswordWidth && last <= digits.size(); ++last) {
      if (password == std::string_view(digits).substr(digits.size() - last)) return true;
    }
  }
  return IsRepeatOrRun(password);
}

/// Reads the whole of an open list file and adds its passwords.
void AddListFile(std::vector<uint64_t>& common, OpenFile& file) {
  std::string bytes(static_cast<size_t>(FileSize(file)), '\0');
  ReadExactly(file, 0, bytes.data(), bytes.size(), "file became shorter while it was read");
  CloseFile(file);
  AddPasswordList(common, bytes);
}

std::string_view ReasonText(PasswordGuess guess) {
  switch (guess) {
    case PasswordGuess::kBlank:
      return "the password is blank";
    case PasswordGuess::kFromAccount:
      return "the password can be guessed from what the account shows";
    case PasswordGuess::kCommon:
      return "the password is a common password";
    case PasswordGuess::kNone:
      break;
  }
  return "";
}

}  // namespace

void AddPasswordList(std::vector<uint64_t>& common, std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);  // saved by Notepad
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(';')) continue;
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    // A longer word is no password of the user file, and its first 8 bytes are another word.
    if (line.empty() || line.size() > kPasswordWidth) continue;
    common.push_back(PasswordWord(line));
  }
}

void LoadPasswordLists(RunState& state, RunResources& resources, std::string_view program_path) {
  std::vector<uint64_t>& common = state.guessable.common;
  common.clear();
  std::string shipped = FindProgramData(program_path, kPasswordListName);
  if (shipped.empty()) {
    std::string places;
    for (const std::string& place : ProgramDataPlaces(program_path, kPasswordListName)) {
      places += (places.empty() ? "" : ", ") + place;
    }
    state.error_lines.push_back(
        "WEAK=YES: the list of common passwords that comes with the program was not found (" +
        (places.empty() ? std::string("the program's own place is unknown")
                        : "looked for " + places) +
        "): only blank passwords, those the account gives away and TESSIVAR.PWD were checked");
  } else {
    FoundFile found;
    found.dos_path = shipped;
    found.full_path = shipped;
    found.host_path = shipped;
    OpenFile file = OpenFoundForReading(found);
    AddListFile(common, file);
  }
  FoundFile own;
  if (FindFile(resources.fs, "TESSIVAR.PWD", PathSearchList(state.path_variable), own)) {
    OpenFile file = OpenForReading(resources.fs, own.dos_path);
    NoteHostFile(resources.host_files, file);
    AddListFile(common, file);
  }
  std::sort(common.begin(), common.end());
  common.erase(std::unique(common.begin(), common.end()), common.end());
}

PasswordGuess GuessPassword(const UserRec& user, const std::vector<uint64_t>& common) {
  std::string password = UpperStr(FieldView(user.Password, sizeof user.Password));
  if (password.empty()) return PasswordGuess::kBlank;
  if (FromWhatTheAccountShows(password, user)) return PasswordGuess::kFromAccount;
  if (std::binary_search(common.begin(), common.end(), PasswordWord(password))) {
    return PasswordGuess::kCommon;
  }
  return PasswordGuess::kNone;
}

void NoteGuessablePassword(RunState& state) {
  const UserRec& user = state.examined;
  PasswordGuess guess = GuessPassword(user, state.guessable.common);
  if (guess == PasswordGuess::kNone) return;
  // "#n handle (real name): why", the fields as the report writes them.
  std::string line = "#";
  line += Decimal(state.CurrentUser);
  line += ' ';
  AppendLineSafe(line, FieldView(user.Handle, sizeof user.Handle));
  line += " (";
  AppendLineSafe(line, FieldView(user.RealName, sizeof user.RealName));
  line += "): ";
  line += ReasonText(guess);
  state.guessable.lines.push_back(std::move(line));
}

std::vector<std::string> GuessableLines(const GuessablePasswordsRec& guessable) {
  std::vector<std::string> lines;
  size_t count = guessable.lines.size();
  if (count == 0) return lines;
  lines.push_back("Guessable passwords: " + LongToStr(static_cast<int64_t>(count)) +
                  (count == 1 ? " account" : " accounts"));
  lines.insert(lines.end(), guessable.lines.begin(), guessable.lines.end());
  lines.push_back(CharStr(80, static_cast<char>(196)));
  return lines;
}

}  // namespace tessivar
