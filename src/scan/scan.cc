#include "scan/scan.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "console/status_screen.h"
#include "driver/run_state.h"
#include "hostdata/readers.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

namespace {

// The user file is read in blocks of whole records, so that a scan costs a few large reads
// instead of one read per record; 62 records just fit in 64 KB.
constexpr size_t kRecordsPerBlock = 62;
constexpr size_t kBlockBytes = kRecordsPerBlock * kUserRecSize;

/// The examined user's fields as every candidate is compared with them, prepared once per scan:
/// handle, real name and password in capitals, the phones as stored. All keep their fill.
struct ExaminedFields {
  std::string Handle;
  std::string RealName;
  std::string Phone1;
  std::string Phone2;
  std::string Password;
};

ExaminedFields PrepareExamined(const UserRec& user) {
  return ExaminedFields{
      UpperStr(FieldToStr(user.Handle, sizeof user.Handle)),
      UpperStr(FieldToStr(user.RealName, sizeof user.RealName)),
      FieldToStr(user.Phone1, sizeof user.Phone1),
      FieldToStr(user.Phone2, sizeof user.Phone2),
      UpperStr(FieldToStr(user.Password, sizeof user.Password)),
  };
}

char FoldLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// UpperStr(FieldToStr(field, folded.size())) == folded, without building the string: the scan
/// makes this comparison for every pair of users.
bool FoldedFieldEquals(const char* field, std::string_view folded) {
  for (size_t i = 0; i < folded.size(); ++i) {
    if (FoldLetter(field[i]) != folded[i]) return false;
  }
  return true;
}

bool FieldEquals(const char* field, std::string_view value) {
  return std::memcmp(field, value.data(), value.size()) == 0;
}

/// TrimRight(FieldToStr(field, width)) is empty.
bool FieldIsBlank(const char* field, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

/// A candidate phone matches when it equals either of the examined user's phones; a blank one
/// never does, or every two users without a phone number would be reported.
bool PhoneFieldMatches(const char* phone, const ExaminedFields& examined) {
  constexpr size_t width = sizeof UserRec::Phone1;
  return (FieldEquals(phone, examined.Phone1) || FieldEquals(phone, examined.Phone2)) &&
         !FieldIsBlank(phone, width);
}

/// Compares candidate `k` with the examined user and appends it to MatchList when anything
/// that is switched on matched.
void CompareCandidate(RunState& state, const ExaminedFields& examined, const UserRec& candidate,
                      int32_t k) {
  if (k == state.CurrentUser) return;  // a user is never compared with himself
  // Only accounts above level 0 are candidates, while the driver scans any examined user whose
  // level is not 0.
  if (candidate.ActiveLevel <= 0) return;

  MatchNode node;
  node.Number = k;
  bool found = false;
  bool phone_counted = false;

  if (state.CheckHandles && FoldedFieldEquals(candidate.Handle, examined.Handle)) {
    node.HandleMatch = true;
    found = true;
  }
  if (state.CheckNames && FoldedFieldEquals(candidate.RealName, examined.RealName)) {
    node.NameMatch = true;
    found = true;
  }
  if (state.CheckPhones && PhoneFieldMatches(candidate.Phone1, examined)) {
    ++state.PhoneMatches;
    phone_counted = true;
    node.PhoneMatch = true;
    found = true;
  }
  // A candidate whose two numbers both match counts once towards the run total.
  if (state.CheckPhones && PhoneFieldMatches(candidate.Phone2, examined)) {
    if (!phone_counted) ++state.PhoneMatches;
    node.PhoneMatch = true;
    found = true;
  }
  if (state.CheckPasswords && FoldedFieldEquals(candidate.Password, examined.Password)) {
    node.PasswordMatch = true;
    found = true;
  }

  if (found) {
    state.MatchList.push_back(node);
    ++state.UserMatchCount;
    ShowDuplicatesFound(state.console, state.UserMatchCount);
  }
}

}  // namespace

void ScanForMatches(RunState& state) {
  state.MatchList = MatchListRec();
  state.UserMatchCount = 0;

  // ReadUser has just found the file; should it have gone since, that is an open that fails.
  std::string path = FindUserFile(state);
  if (path.empty()) {
    std::string expected = ExpandPath(state.fs, DataDirectory(state) + "\\USERFILE.DAT");
    throw IoFailure{"cannot open " + expected + ": No such file or directory"};
  }
  OpenFile file = OpenForReading(state.fs, ExpandPath(state.fs, path));

  ShowTotalProcessed(state.console, state.CurrentUser, state.UserCount);

  const ExaminedFields examined = PrepareExamined(state.examined);
  auto block = std::make_unique_for_overwrite<UserRec[]>(kRecordsPerBlock);
  int64_t offset = 0;
  int32_t k = 0;  // the number of the record last read: its place in the file
  bool more = true;
  while (more) {
    size_t bytes = ReadSome(file, offset, block.get(), kBlockBytes);
    more = bytes == kBlockBytes;
    // A partial record at the end of the file is not a record; nor is one whose number would
    // not fit in a record number.
    size_t records = bytes / kUserRecSize;
    size_t nameable = static_cast<size_t>(std::numeric_limits<int32_t>::max() - k);
    if (records >= nameable) {
      records = nameable;
      more = false;
    }
    for (size_t i = 0; i < records; ++i) {
      ++k;
      CompareCandidate(state, examined, block[i], k);
    }
    // The candidate buffer ends up holding the last record read, as if each had been read into
    // it; one copy per block keeps that true.
    if (records > 0) state.candidate = block[records - 1];
    offset += static_cast<int64_t>(bytes);
  }
  CloseFile(file);
}

}  // namespace tessivar
