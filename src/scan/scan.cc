#include "scan/scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "console/status_screen.h"
#include "hostdata/readers.h"
#include "hostdata/user_file_copy.h"
#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "platform/process/signals.h"
#include "scan/alike.h"
#include "scan/candidate_index.h"
#include "scan/field_words.h"
#include "state/run_state.h"
#include "util/paths.h"

namespace tessivar {

namespace {

constexpr size_t kBlockBytes = kRecordsPerBlock * kUserRecSize;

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

/// Where a pass finds a candidate's alike forms: those the index made once for the kept copy,
/// or, reading the file, made from each record as it is read, where its keys ask for them.
struct CandidateForms {
  const std::vector<AlikeFieldsRec>* kept = nullptr;  ///< record k's at k - 1
  AlikeFieldsRec made;                                ///< reused from record to record
};

// The alike comparisons of a candidate the exact ones have been made for: each field that its
// exact comparison did not match is compared alike, where that is switched on; either phone of
// the candidate against either phone of the examined user, as for the exact comparison. An alike
// phone is not counted in PhoneMatches: alike matches never restrict.

/// With the forms the index made for the kept copy, their keys first.
bool CompareAlikeForms(const ExaminedFields& examined, const AlikeFieldsRec& candidate,
                       MatchNode& node) {
  const AlikeFieldsRec& own = examined.alike;
  if (examined.compare.alike_handles && !node.HandleMatch &&
      candidate.handle.key == examined.keys.handle && NamesAlike(candidate.handle, own.handle)) {
    node.HandleAlike = true;
  }
  if (examined.compare.alike_names && !node.NameMatch &&
      candidate.real_name.key == examined.keys.name &&
      NamesAlike(candidate.real_name, own.real_name)) {
    node.NameAlike = true;
  }
  if (examined.compare.alike_phones && !node.PhoneMatch) {
    for (const PhoneDigitsRec* phone : {&candidate.phone1, &candidate.phone2}) {
      if (PhonesAlike(*phone, own.phone1) || PhonesAlike(*phone, own.phone2)) {
        node.PhoneAlike = true;
      }
    }
  }
  return node.HandleAlike || node.NameAlike || node.PhoneAlike;
}

/// With the record as a pass read it: a first letter, a sum of letters or a last digit first,
/// then its keys, and a form (into `made`) only where a key is the examined user's.
bool CompareAlikeRecord(const ExaminedFields& examined, const UserRec& candidate,
                        AlikeFieldsRec& made, MatchNode& node) {
  const AlikeFieldsRec& own = examined.alike;
  const ExaminedFields::AlikeKeys& keys = examined.keys;
  if (examined.compare.alike_handles && !node.HandleMatch && keys.handle != 0 &&
      FirstSkeletonLetter(candidate.Handle) == keys.handle_first &&
      AlikeHandleKey(candidate.Handle) == keys.handle) {
    MakeHandleSkeleton(candidate.Handle, made.handle);
    node.HandleAlike = NamesAlike(made.handle, own.handle);
  }
  if (examined.compare.alike_names && !node.NameMatch && keys.name != 0 &&
      NameLetterSum(candidate.RealName) == keys.name_sum &&
      AlikeNameKey(candidate.RealName) == keys.name) {
    MakeNameSkeleton(candidate.RealName, made.real_name);
    node.NameAlike = NamesAlike(made.real_name, own.real_name);
  }
  if (examined.compare.alike_phones && !node.PhoneMatch && (keys.phone1 != 0 || keys.phone2 != 0)) {
    for (const char* field : {candidate.Phone1, candidate.Phone2}) {
      char last = LastDigit(field);
      if (last == 0 || (last != keys.phone1_last && last != keys.phone2_last)) continue;
      uint64_t key = AlikePhoneKey(field);
      if (key == 0 || (key != keys.phone1 && key != keys.phone2)) continue;
      PhoneDigitsRec phone = MakePhoneDigits(field);
      if (PhonesAlike(phone, own.phone1) || PhonesAlike(phone, own.phone2)) node.PhoneAlike = true;
    }
  }
  return node.HandleAlike || node.NameAlike || node.PhoneAlike;
}

/// Compares candidate `k` with the examined user and appends it to MatchList when anything
/// that is switched on matched.
void CompareCandidate(RunState& state, const ExaminedFields& examined, const UserRec& candidate,
                      int32_t k, CandidateForms& forms) {
  if (k == state.CurrentUser) return;  // a user is never compared with himself
  // Only accounts above level 0 are candidates, while the driver scans any examined user whose
  // level is not 0; INACTIVE=YES compares the closed accounts too.
  bool closed = candidate.ActiveLevel <= 0;
  if (closed && !state.CheckInactive) return;

  MatchNode node;
  node.Number = k;
  node.Closed = closed;
  bool found = false;
  bool phone_counted = false;

  if (examined.compare.handles && FoldedNameEquals(candidate.Handle, examined.Handle)) {
    node.HandleMatch = true;
    found = true;
  }
  if (examined.compare.names && FoldedNameEquals(candidate.RealName, examined.RealName)) {
    node.NameMatch = true;
    found = true;
  }
  // A match with a closed account never counts towards restricting.
  if (examined.compare.phones && PhoneFieldMatches(candidate.Phone1, examined)) {
    if (!closed) ++state.PhoneMatches;
    phone_counted = true;
    node.PhoneMatch = true;
    found = true;
  }
  // A candidate whose two numbers both match counts once towards the run total.
  if (examined.compare.phones && PhoneFieldMatches(candidate.Phone2, examined)) {
    if (!phone_counted && !closed) ++state.PhoneMatches;
    node.PhoneMatch = true;
    found = true;
  }
  if (examined.compare.passwords &&
      FoldedWordEquals(LoadWord(candidate.Password), examined.Password)) {
    node.PasswordMatch = true;
    found = true;
  }
  if (examined.compare.AnyAlike()) {
    bool alike = forms.kept != nullptr
                     ? CompareAlikeForms(examined, (*forms.kept)[static_cast<size_t>(k) - 1], node)
                     : CompareAlikeRecord(examined, candidate, forms.made, node);
    if (alike) found = true;
    // One typo: a real name with one word typed wrong, a phone one digit off.
    if ((examined.typo.names || examined.typo.phones) &&
        CompareTypos(examined.typo, candidate, forms.made, node)) {
      found = true;
    }
  }

  if (found) AddMatch(state, node);
}

// --- The passes ----------------------------------------------------------------------------------

/// The pass over a copy that stands for the file: the index names the candidates.
void IndexedPass(RunState& state, const ExaminedFields& examined,
                 const std::vector<UserRec>& records) {
  CandidateIndexRec& index = state.candidate_index;
  bool alike = examined.compare.AnyAlike();
  if (index.generation != state.user_file.generation || (alike && !index.alike) ||
      index.closed_too != state.CheckInactive) {
    BuildIndex(index, records, state.user_file.generation, alike, state.CheckInactive);
  }
  CandidateForms forms{&index.forms, {}};
  // The examined user is mostly the copy's record of his number, as ReadUser took him from it.
  size_t n = static_cast<size_t>(state.CurrentUser);
  bool own = n >= 1 && n <= records.size() &&
             std::memcmp(&records[n - 1], &state.examined, sizeof(UserRec)) == 0;
  Candidates(index, examined, own ? state.CurrentUser : 0, state.candidates);
  for (int32_t k : state.candidates) {
    CompareCandidate(state, examined, records[static_cast<size_t>(k) - 1], k, forms);
  }
}

/// The pass over a copy just read that changed while it was read: every record in turn.
void CopyPass(RunState& state, const ExaminedFields& examined,
              const std::vector<UserRec>& records) {
  CandidateForms forms;
  for (size_t i = 0; i < records.size(); ++i) {
    CompareCandidate(state, examined, records[i], static_cast<int32_t>(i + 1), forms);
  }
}

/// The pass that reads the file in blocks, as it is while the pass runs, into the block the run
/// keeps for it.
void BlockPass(RunState& state, const ExaminedFields& examined, const OpenFile& file) {
  std::vector<UserRec>& block = state.scan_block;
  if (block.size() < kRecordsPerBlock) block.resize(kRecordsPerBlock);
  CandidateForms forms;
  int64_t offset = 0;
  int32_t k = 0;  // the number of the record last read: its place in the file
  bool more = true;
  // The file is read until a read comes back short, so records appended while the scan runs are
  // seen when they are there before the scan reaches the end.
  while (more) {
    // A long scan is where a signal finds the run; nothing of this user's entry is written yet.
    PollSignals(state.console);
    size_t bytes = ReadSome(file, offset, block.data(), kBlockBytes);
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
      CompareCandidate(state, examined, block[i], k, forms);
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
  const std::vector<UserRec>* copy = nullptr;
  OpenFile file;
  FileStatus opened;
  if (!FindAndOpenUserFile(state, found, copy, file, opened)) {
    std::string expected = ExpandDosPath(state.fs, DataDirectory(state) + "\\USERFILE.DAT");
    FailOnFile("open", expected, ResolveDosPath(state.fs, expected).path,
               "No such file or directory");
  }

  ShowTotalProcessed(state.console, state.CurrentUser, state.UserCount);

  Comparisons checks{state.CheckHandles, state.CheckNames, state.CheckPhones, state.CheckPasswords};
  checks.alike_handles = state.CheckAlike && state.CheckHandles;
  checks.alike_names = state.CheckAlike && state.CheckNames;
  checks.alike_phones = state.CheckAlike && state.CheckPhones;
  const ExaminedFields examined = PrepareExamined(state.examined, checks, state.BlanksMatch);
  try {
    if (copy != nullptr) {
      IndexedPass(state, examined, *copy);
    } else if (TakeUserFileCopy(state, found, file)) {
      copy = &state.user_file.records;
      if (CopyProven(state.user_file)) {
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
