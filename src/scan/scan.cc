#include "scan/scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "console/status_screen.h"
#include "hostdata/readers.h"
#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "platform/process/signals.h"
#include "platform/run_end.h"
#include "state/run_state.h"
#include "util/paths.h"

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

/// Appends the node to MatchList and counts it. The count is shown when the terminal is due a
/// frame, and at the end of the pass: drawn for each of a million matches it would cost more
/// than finding them, and no one could see the counts in between. Each count covers the one
/// before it (it only grows), so the screen ends as if each had been drawn. Kept out of the loop
/// over the candidates, which nearly always passes by.
[[gnu::noinline]] void AddMatch(RunState& state, const MatchNode& node) {
  state.MatchList.push_back(node);
  ++state.UserMatchCount;
  if (FrameDue(state.console)) ShowDuplicatesFound(state.console, state.UserMatchCount);
}

/// The count as the pass left it, on the screen.
void ShowFinalCount(RunState& state) {
  if (state.UserMatchCount > 0) ShowDuplicatesFound(state.console, state.UserMatchCount);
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

// --- The index -----------------------------------------------------------------------------------
//
// A proven copy of the file is indexed once (and again whenever a new copy is taken), so that a
// pass asks the index for the records that share a value with the examined user and compares only
// those. The comparison of each is the one above, in record order, so the matches, their flags and
// the phone-match count are those of the whole pass.

/// Mixes the bits of a word well enough that keys of different values rarely meet.
uint64_t MixWord(uint64_t word) {
  word ^= word >> 33;
  word *= 0xFF51AFD7ED558CCDull;
  word ^= word >> 33;
  word *= 0xC4CEB9FE1A85EC53ull;
  return word ^ (word >> 33);
}

uint64_t NameKey(const FoldedName& folded) {
  uint64_t key = 0;
  for (uint64_t word : folded.words) key = MixWord(key ^ word);
  return key;
}

uint64_t PhoneKey(const PhoneWords& phone) {
  return MixWord(phone.head ^ MixWord(phone.tail));
}

void SortEntries(std::vector<CandidateIndexRec::Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.key != b.key ? a.key < b.key : a.number < b.number;
  });
}

void BuildIndex(CandidateIndexRec& index, const std::vector<UserRec>& records,
                uint64_t generation) {
  index = CandidateIndexRec();
  // Room for every entry at once: the index stays as small as its entries (16 bytes for each
  // value of a possible candidate, five values at most to a 1,048-byte record).
  for (auto* entries : {&index.handles, &index.names, &index.passwords}) {
    entries->reserve(records.size());
  }
  index.phones.reserve(2 * records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const UserRec& user = records[i];
    if (user.ActiveLevel <= 0) continue;  // never a candidate
    int32_t number = static_cast<int32_t>(i + 1);
    index.handles.push_back({NameKey(FoldName(user.Handle)), number});
    index.names.push_back({NameKey(FoldName(user.RealName)), number});
    PhoneWords phone1 = LoadPhone(user.Phone1);
    PhoneWords phone2 = LoadPhone(user.Phone2);
    if (!(phone1 == kBlankPhone)) index.phones.push_back({PhoneKey(phone1), number});
    if (!(phone2 == kBlankPhone) && !(phone2 == phone1)) {
      index.phones.push_back({PhoneKey(phone2), number});
    }
    // Eight folded bytes are their own key.
    index.passwords.push_back({FoldWord(LoadWord(user.Password)), number});
  }
  for (auto* entries : {&index.handles, &index.names, &index.phones, &index.passwords}) {
    SortEntries(*entries);
  }
  index.generation = generation;
}

/// Adds the numbers of the records whose entry has `key`.
void AddHolders(const std::vector<CandidateIndexRec::Entry>& entries, uint64_t key,
                std::vector<int32_t>& numbers) {
  auto first = std::lower_bound(entries.begin(), entries.end(), key,
                                [](const auto& entry, uint64_t k) { return entry.key < k; });
  for (auto it = first; it != entries.end() && it->key == key; ++it) numbers.push_back(it->number);
}

/// The records that may match the examined user under the comparisons switched on, in record
/// order, each once.
std::vector<int32_t> Candidates(const RunState& state, const CandidateIndexRec& index,
                                const ExaminedFields& examined) {
  std::vector<int32_t> numbers;
  if (state.CheckHandles) AddHolders(index.handles, NameKey(examined.Handle), numbers);
  if (state.CheckNames) AddHolders(index.names, NameKey(examined.RealName), numbers);
  if (state.CheckPhones) {
    // A candidate's phone matches one of the examined user's; a blank one matches nothing.
    if (!(examined.Phone1 == kBlankPhone)) {
      AddHolders(index.phones, PhoneKey(examined.Phone1), numbers);
    }
    if (!(examined.Phone2 == kBlankPhone) && !(examined.Phone2 == examined.Phone1)) {
      AddHolders(index.phones, PhoneKey(examined.Phone2), numbers);
    }
  }
  if (state.CheckPasswords) AddHolders(index.passwords, examined.Password, numbers);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// --- The passes ----------------------------------------------------------------------------------

/// The pass over a copy that stands for the file: the index names the candidates.
void IndexedPass(RunState& state, const ExaminedFields& examined,
                 const std::vector<UserRec>& records) {
  if (state.candidate_index.generation != state.user_file.generation) {
    BuildIndex(state.candidate_index, records, state.user_file.generation);
  }
  for (int32_t k : Candidates(state, state.candidate_index, examined)) {
    CompareCandidate(state, examined, records[static_cast<size_t>(k) - 1], k);
  }
}

/// The pass over a copy just read that changed while it was read: every record in turn.
void CopyPass(RunState& state, const ExaminedFields& examined,
              const std::vector<UserRec>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    CompareCandidate(state, examined, records[i], static_cast<int32_t>(i + 1));
  }
}

/// The pass that reads the file in blocks, as it is while the pass runs.
void BlockPass(RunState& state, const ExaminedFields& examined, const OpenFile& file) {
  auto block = std::make_unique_for_overwrite<UserRec[]>(kRecordsPerBlock);
  int64_t offset = 0;
  int32_t k = 0;  // the number of the record last read: its place in the file
  bool more = true;
  // The file is read until a read comes back short, so records appended while the scan runs are
  // seen when they are there before the scan reaches the end.
  while (more) {
    // A long scan is where a signal finds the run; nothing of this user's entry is written yet.
    PollSignals(state.console);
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
    // A pass over a large file takes long enough for the terminal to fall behind.
    FlushWhenDue(state.console);
  }
}

}  // namespace

void ScanForMatches(RunState& state) {
  state.MatchList = MatchListRec();
  state.UserMatchCount = 0;

  // ReadUser has just found the file; should it have gone since, that is an open that fails.
  FoundFile found;
  if (!LocateUserFile(state, found)) {
    std::string expected = ExpandDosPath(state.fs, DataDirectory(state) + "\\USERFILE.DAT");
    FailOnFile("open", expected, ResolveDosPath(state.fs, expected).path,
               "No such file or directory");
  }
  const std::vector<UserRec>* copy = StandingCopy(state.user_file, found);
  OpenFile file;
  if (copy == nullptr) file = OpenFoundForReading(found);

  ShowTotalProcessed(state.console, state.CurrentUser, state.UserCount);

  const ExaminedFields examined = PrepareExamined(state.examined);
  try {
    if (copy != nullptr) {
      IndexedPass(state, examined, *copy);
    } else if (TakeUserFileCopy(state.user_file, found, file)) {
      copy = &state.user_file.records;
      if (state.user_file.proof.valid) {
        IndexedPass(state, examined, *copy);
      } else {
        CopyPass(state, examined, *copy);
      }
    } else {
      BlockPass(state, examined, file);
    }
  } catch (...) {
    // A pass that fails shows what it had found, as one that drew each match would.
    ShowFinalCount(state);
    throw;
  }
  ShowFinalCount(state);
  // The candidate buffer holds the last record of the file, as if each had been read into it.
  if (copy != nullptr && !copy->empty()) state.candidate = copy->back();
  CloseFile(file);
}

}  // namespace tessivar
