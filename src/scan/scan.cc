#include "scan/scan.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "console/status_screen.h"
#include "hostdata/readers.h"
#include "platform/dos_fs.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "state/run_state.h"

namespace tessivar {

namespace {

constexpr size_t kBlockBytes = kRecordsPerBlock * kUserRecSize;

// --- Fields as words -----------------------------------------------------------------------------
//
// The fields are compared eight bytes at a time. Nearly every candidate differs from the
// examined user in the first word of each field, so it is rejected after one load and one
// comparison per field.

uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);  // fields lie at any offset
  return word;
}

uint32_t LoadHalfWord(const char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// The scan's folding of eight bytes at once: each of a-z becomes its capital; every other byte,
/// those above 127 included, stays as it is.
uint64_t FoldWord(uint64_t word) {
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

constexpr size_t kNameWords = sizeof UserRec::Handle / 8;
static_assert(sizeof UserRec::Handle == 8 * kNameWords);
static_assert(sizeof UserRec::RealName == 8 * kNameWords);
static_assert(sizeof UserRec::Password == 8);
static_assert(sizeof UserRec::Phone1 == 12 && sizeof UserRec::Phone2 == 12);

/// A 40-byte field in capitals, as words.
struct FoldedName {
  uint64_t words[kNameWords];
};

FoldedName FoldName(const char* field) {
  FoldedName folded;
  for (size_t i = 0; i < kNameWords; ++i) folded.words[i] = FoldWord(LoadWord(field + 8 * i));
  return folded;
}

/// Bytes that differ in more than the bit 0x20, the one that folding changes, differ after
/// folding too: a cheap test that rejects nearly every candidate word before it is folded.
bool DifferBeyondCase(uint64_t word, uint64_t folded) {
  constexpr uint64_t kCaseBits = 0x2020202020202020;
  return ((word ^ folded) & ~kCaseBits) != 0;
}

/// FoldWord(word) == folded.
bool FoldedWordEquals(uint64_t word, uint64_t folded) {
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

PhoneWords LoadPhone(const char* field) {
  return PhoneWords{LoadWord(field), LoadHalfWord(field + 8)};
}

/// A phone field of twelve spaces: TrimRight of it is empty.
constexpr PhoneWords kBlankPhone{0x2020202020202020, 0x20202020};

// --- The comparisons -----------------------------------------------------------------------------

/// The examined user's fields as every candidate is compared with them, prepared once per scan:
/// handle, real name and password in capitals, the phones as stored. All keep their fill.
struct ExaminedFields {
  FoldedName Handle;
  FoldedName RealName;
  PhoneWords Phone1;
  PhoneWords Phone2;
  uint64_t Password;
};

ExaminedFields PrepareExamined(const UserRec& user) {
  return ExaminedFields{
      FoldName(user.Handle),  FoldName(user.RealName),           LoadPhone(user.Phone1),
      LoadPhone(user.Phone2), FoldWord(LoadWord(user.Password)),
  };
}

/// A candidate phone matches when it equals either of the examined user's phones; a blank one
/// never does, or every two users without a phone number would be reported.
bool PhoneFieldMatches(const char* phone, const ExaminedFields& examined) {
  PhoneWords candidate = LoadPhone(phone);
  return (candidate == examined.Phone1 || candidate == examined.Phone2) &&
         !(candidate == kBlankPhone);
}

/// Appends the candidate's `node` to MatchList and shows the new count. Kept out of the loop over
/// the candidates, which nearly always passes by.
[[gnu::noinline]] void AddMatch(RunState& state, const MatchNode& node) {
  state.MatchList.push_back(node);
  ++state.UserMatchCount;
  ShowDuplicatesFound(state.console, state.UserMatchCount);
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

  if (state.CheckHandles && FoldedNameEquals(candidate.Handle, examined.Handle)) {
    node.HandleMatch = true;
    found = true;
  }
  if (state.CheckNames && FoldedNameEquals(candidate.RealName, examined.RealName)) {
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
  if (state.CheckPasswords && FoldedWordEquals(LoadWord(candidate.Password), examined.Password)) {
    node.PasswordMatch = true;
    found = true;
  }

  if (found) AddMatch(state, node);
}

}  // namespace

void ScanForMatches(RunState& state) {
  state.MatchList = MatchListRec();
  state.UserMatchCount = 0;

  // ReadUser has just found the file; should it have gone since, that is an open that fails.
  std::string path = FindUserFile(state);
  if (path.empty()) {
    std::string expected = ExpandDosPath(state.fs, DataDirectory(state) + "\\USERFILE.DAT");
    std::string host = ResolveDosPath(state.fs, expected).path;
    throw IoFailure{"cannot open " + expected + ": No such file or directory",
                    "cannot open " + expected + " (" + host + "): No such file or directory"};
  }
  OpenFile file = OpenForReading(state.fs, path);

  ShowTotalProcessed(state.console, state.CurrentUser, state.UserCount);

  const ExaminedFields examined = PrepareExamined(state.examined);
  auto block = std::make_unique_for_overwrite<UserRec[]>(kRecordsPerBlock);
  int64_t offset = 0;
  int32_t k = 0;  // the number of the record last read: its place in the file
  bool more = true;
  // The file is read until a read comes back short, so records appended while the scan runs are
  // seen when they are there before the scan reaches the end.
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
