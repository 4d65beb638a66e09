#include "scan/scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "compare/alike.h"
#include "compare/comparisons.h"
#include "console/status_screen.h"
#include "hostdata/readers.h"
#include "options/known.h"
#include "platform/process/signals.h"
#include "state/run_state.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {

namespace {

/// Appends the node to MatchList and counts it. The count is shown when the terminal is due a
/// frame, and at the end of the pass: drawn for each of a million matches it would cost more
/// than finding them, and no one could see the counts in between. Each count covers the one
/// before it (it only grows), so the screen ends as if each had been drawn. Kept out of the loop
/// over the candidates, which nearly always passes by.
[[gnu::noinline]] void AddMatch(RunState& state, Console& console, const MatchNode& node) {
  state.MatchList.push_back(node);
  ++state.UserMatchCount;
  if (FrameDue(console)) ShowDuplicatesFound(console, state.UserMatchCount);
}

/// AddMatch of each of `count` matches that the index's runs decided alone (records.matches), but
/// for the examined user himself, all at once; the count is shown as AddMatch shows it.
void AddDecidedMatches(RunState& state, Console& console, const MatchNode* matches, size_t count) {
  const MatchNode* const end = matches + count;
  // He is among them, at most once: never compared with himself.
  const MatchNode* own =
      std::lower_bound(matches, end, state.CurrentUser,
                       [](const MatchNode& node, int32_t number) { return node.Number < number; });
  const MatchNode* after = own != end && own->Number == state.CurrentUser ? own + 1 : own;
  int64_t phones = 0;
  for (const MatchNode* node = matches; node != end; ++node) phones += node->PhoneMatch ? 1 : 0;
  if (after != own && own->PhoneMatch) --phones;
  state.PhoneMatches += phones;
  state.MatchList.insert(state.MatchList.end(), matches, own);
  state.MatchList.insert(state.MatchList.end(), after, end);
  const int32_t added = static_cast<int32_t>(count - static_cast<size_t>(after - own));
  state.UserMatchCount += added;
  if (added > 0 && FrameDue(console)) ShowDuplicatesFound(console, state.UserMatchCount);
}

/// The count as the pass left it, on the screen.
void ShowFinalCount(RunState& state, Console& console) {
  if (state.UserMatchCount > 0) ShowDuplicatesFound(console, state.UserMatchCount);
}

// The alike comparisons of a candidate the exact ones have been made for: each field that its
// exact comparison did not match is compared alike, where that is switched on; either phone of
// the candidate against either phone of the examined user, as for the exact comparison. An alike
// phone is not counted in PhoneMatches: alike matches never restrict.

/// What both kinds of rule look at first in a candidate, as the comparisons switched on need it.
CandidateFirstLookRec FirstLook(const ExaminedFields& examined, const UserRec& candidate) {
  CandidateFirstLookRec look;
  if (examined.compare.alike_names) look.letters = NameLetters(candidate.RealName);
  if (examined.compare.alike_phones) {
    look.phone1 = PackPhoneDigits(candidate.Phone1);
    look.phone2 = PackPhoneDigits(candidate.Phone2);
  }
  return look;
}

/// What the index tells of the examined user's skeletons, where it holds his own record: his
/// numbers' tags, and whether the runs of his skeletons hold his skeleton alone (a record with
/// his key then has his skeleton).
struct OwnSkeletonRuns {
  bool handles_exact = false;
  bool names_exact = false;
  uint32_t handle_tag = 0;
  uint32_t name_tag = 0;
};

/// Two equal skeletons are alike unless their numbers tell them apart (NamesAlike), told by
/// their tags where the index has proven that they tell numbers apart.
bool TagsAgree(uint32_t a, uint32_t b) {
  return a == 0 || b == 0 || a == b;
}

/// A candidate's keys come from the index where it is at hand (`theirs`), else from a first
/// look (a first letter, a sum of letters, a last digit) and then the field itself; either way a
/// form (into `made`, reused from record to record) is made only where a key is the examined
/// user's and the index has not proven the skeletons equal, and the same rules decide.
bool CompareAlike(const ExaminedFields& examined, const UserRec& candidate,
                  const CandidateIndexRec::AlikeKeys* theirs, const OwnSkeletonRuns& runs,
                  const CandidateFirstLookRec& look, AlikeFieldsRec& made, MatchNode& node) {
  const AlikeFieldsRec& own = examined.alike;
  const ExaminedFields::AlikeKeys& keys = examined.keys;
  if (examined.compare.alike_handles && !node.HandleMatch && keys.handle != 0 &&
      (theirs != nullptr ? theirs->handle == keys.handle
                         : FirstSkeletonLetter(candidate.Handle) == keys.handle_first &&
                               AlikeHandleKey(candidate.Handle) == keys.handle)) {
    if (theirs != nullptr && runs.handles_exact) {
      node.HandleAlike = TagsAgree(theirs->handle_tag, runs.handle_tag);
    } else {
      MakeHandleSkeleton(candidate.Handle, made.handle);
      node.HandleAlike = NamesAlike(made.handle, own.handle);
    }
  }
  if (examined.compare.alike_names && !node.NameMatch && keys.name != 0 &&
      (theirs != nullptr
           ? theirs->name == keys.name
           : look.letters.sum == keys.name_sum && AlikeNameKey(candidate.RealName) == keys.name)) {
    if (theirs != nullptr && runs.names_exact) {
      node.NameAlike = TagsAgree(theirs->name_tag, runs.name_tag);
    } else {
      MakeNameSkeleton(candidate.RealName, made.real_name);
      node.NameAlike = NamesAlike(made.real_name, own.real_name);
    }
  }
  if (examined.compare.alike_phones && !node.PhoneMatch && (keys.phone1 != 0 || keys.phone2 != 0)) {
    // A placeholder has no key, and is alike nothing.
    for (int second = 0; second < 2; ++second) {
      const auto& field = second == 0 ? candidate.Phone1 : candidate.Phone2;
      uint64_t key = 0;
      if (theirs != nullptr) {
        key = second == 0 ? theirs->phone1 : theirs->phone2;
      } else {
        const PackedDigits& packed = second == 0 ? look.phone1 : look.phone2;
        char last = packed.count == 0 ? 0 : static_cast<char>('0' + (packed.digits & 15));
        if (last == 0 || (last != keys.phone1_last && last != keys.phone2_last)) continue;
        key = PackedPhoneKey(packed);
      }
      if (key == 0 || (key != keys.phone1 && key != keys.phone2)) continue;
      PhoneDigitsRec phone = MakePhoneDigits(field);
      if (PhonesAlike(phone, own.phone1) || PhonesAlike(phone, own.phone2)) node.PhoneAlike = true;
    }
  }
  return node.HandleAlike || node.NameAlike || node.PhoneAlike;
}

/// A user (the examined one, or a candidate for the one-typo rule) with each phone that
/// TESSIVAR.OK names blank: a blank phone matches nothing.
UserRec WithoutKnownPhones(const KnownRec& known, const UserRec& user) {
  UserRec own = user;
  for (char* field : {own.Phone1, own.Phone2}) {
    if (IsKnownPhone(known, field)) std::memset(field, ' ', sizeof own.Phone1);
  }
  return own;
}

/// Whether a phone of the candidate's that TESSIVAR.OK does not name is alike a phone of the
/// examined user's (whose own known ones are blank by now).
bool PhoneAlikeUnlessKnown(const KnownRec& known, const ExaminedFields& examined,
                           const UserRec& candidate) {
  for (const char* field : {candidate.Phone1, candidate.Phone2}) {
    if (IsKnownPhone(known, field)) continue;
    PhoneDigitsRec phone = MakePhoneDigits(field);
    if (PhonesAlike(phone, examined.alike.phone1) || PhonesAlike(phone, examined.alike.phone2)) {
      return true;
    }
  }
  return false;
}

/// Compares candidate `k` with the examined user and appends it to MatchList when anything
/// that is switched on matched. `maybe_typo`: the one-typo rules may hold (false where the index
/// knows they cannot). `theirs`: the candidate's alike keys where the index holds them, or null.
void CompareCandidate(RunState& state, Console& console, const ExaminedFields& examined,
                      const UserRec& candidate, int32_t k, AlikeFieldsRec& made, bool maybe_typo,
                      const CandidateIndexRec::AlikeKeys* theirs, const OwnSkeletonRuns& runs) {
  if (k == state.CurrentUser) return;  // a user is never compared with himself
  // Only accounts above level 0 are candidates, while the driver scans any examined user whose
  // level is not 0; INACTIVE=YES compares the closed accounts too.
  bool closed = candidate.ActiveLevel <= 0;
  if (closed && !state.check_inactive) return;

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
    // What both kinds of rule look at first, made once; through the index, the keys are there
    // and the one-typo rules alone want it, for the few records one typo away.
    const bool typos = maybe_typo && (examined.typo.names || examined.typo.phones);
    CandidateFirstLookRec look;
    if (theirs == nullptr || typos) look = FirstLook(examined, candidate);
    bool alike = CompareAlike(examined, candidate, theirs, runs, look, made, node);
    // A candidate's phone that TESSIVAR.OK names is alike nothing either.
    const bool known_phones = state.read_known && !state.week.known.phones.empty();
    if (alike && node.PhoneAlike && known_phones) {
      node.PhoneAlike = PhoneAlikeUnlessKnown(state.week.known, examined, candidate);
    }
    // One typo: a real name with one word typed wrong, a phone one digit off.
    if (typos) {
      bool phone_alike = node.PhoneAlike;
      CompareTypos(examined.typo, candidate, look, made, node);
      if (node.PhoneAlike && !phone_alike && known_phones) {
        // Tried again with the candidate's known phones blank, which match nothing.
        MatchNode again = node;
        again.PhoneAlike = false;
        UserRec without = WithoutKnownPhones(state.week.known, candidate);
        CandidateFirstLookRec look_without = look;
        look_without.phone1 = PackPhoneDigits(without.Phone1);
        look_without.phone2 = PackPhoneDigits(without.Phone2);
        CompareTypos(examined.typo, without, look_without, made, again);
        node.PhoneAlike = again.PhoneAlike;
      }
    }
    if (node.HandleAlike || node.NameAlike || node.PhoneAlike) found = true;
  }

  if (found) AddMatch(state, console, node);
}

/// Every record of `records` in turn (a block of the file, or a copy good for this pass alone)
/// compared by the exact comparisons alone: the first words of the fields rule nearly every
/// record out (MayMatchExactly) before it is compared in full. A loop of its own, so that the
/// first words stay in registers.
[[gnu::noinline]] void CompareEveryRecord(RunState& state, Console& console,
                                          const ExaminedFields& examined,
                                          const PassRecords& records, AlikeFieldsRec& made) {
  const ExactFirstWords first = FirstWordsOf(examined);
  const UserRec* const begin = records.records;
  const UserRec* const end = begin + records.count;
  for (const UserRec* candidate = begin; candidate != end; ++candidate) {
    if (!MayMatchExactly(first, *candidate)) [[likely]]
      continue;
    int32_t k = records.first_number + static_cast<int32_t>(candidate - begin);
    CompareCandidate(state, console, examined, *candidate, k, made, true, nullptr,
                     OwnSkeletonRuns());
  }
}

}  // namespace

void ScanForMatches(RunState& state, RunResources& resources) {
  state.MatchList.clear();  // its room is kept from user to user
  state.UserMatchCount = 0;

  // ReadUser has just found the file; should it have gone since, that is an open that fails.
  UserFilePass pass;
  if (!StartPass(state, resources, pass)) {
    std::string expected =
        ExpandDosPath(resources.fs, DataDirectory(state) + "\\" + std::string(kUserFileName));
    FailOnFile("open", expected, ResolveDosPath(resources.fs, expected).path,
               "No such file or directory");
  }

  ShowTotalProcessed(resources.console, state.CurrentUser, state.UserCount);

  Comparisons checks{state.CheckHandles, state.CheckNames, state.CheckPhones, state.CheckPasswords};
  checks.alike_handles = state.check_alike && state.CheckHandles;
  checks.alike_names = state.check_alike && state.CheckNames;
  checks.alike_phones = state.check_alike && state.CheckPhones;
  // KNOWN=YES: a phone of the examined user's that TESSIVAR.OK names matches nothing; a
  // candidate's equal to it is then unmatched too, as exact phones are compared.
  UserRec own;
  const bool known_phones = state.read_known && !state.week.known.phones.empty();
  if (known_phones) own = WithoutKnownPhones(state.week.known, state.examined);
  const ExaminedFields examined =
      PrepareExamined(known_phones ? own : state.examined, checks, state.blanks_match);
  AlikeFieldsRec made;
  const bool exact_only = !examined.compare.AnyAlike();
  try {
    PassRecords records;
    while (true) {
      // A long scan is where a signal finds the run; nothing of this user's entry is written yet.
      PollSignals(resources.console);
      if (!NextRecords(state, resources, pass, examined, records)) break;
      if (records.count == 0) {
        AddDecidedMatches(state, resources.console, records.matches, records.match_count);
        FlushWhenDue(resources.console);
        continue;
      }
      // Decided by the index's runs: an open account matched as each run says (a candidate
      // whose two numbers both match counts once towards the run total). A record given to be
      // compared as well is compared in full in its place, in record order.
      size_t match_at = 0;
      auto add_decided_before = [&](int32_t k) {
        for (; match_at < records.match_count && records.matches[match_at].Number <= k;
             ++match_at) {
          const MatchNode& node = records.matches[match_at];
          if (node.Number == k) continue;                  // compared below
          if (node.Number == state.CurrentUser) continue;  // never compared with himself
          if (node.PhoneMatch) ++state.PhoneMatches;
          AddMatch(state, resources.console, node);
        }
      };
      if (exact_only && records.numbers == nullptr && records.match_count == 0) {
        CompareEveryRecord(state, resources.console, examined, records, made);
        FlushWhenDue(resources.console);
        continue;
      }
      size_t typo_at = 0;
      // His own keys in the index are those of his record, which he is.
      OwnSkeletonRuns runs;
      if (records.handle_skeletons_exact || records.name_skeletons_exact) {
        const CandidateIndexRec::AlikeKeys& his = records.alike_keys[state.CurrentUser - 1];
        runs = {records.handle_skeletons_exact && his.handle == examined.keys.handle,
                records.name_skeletons_exact && his.name == examined.keys.name, his.handle_tag,
                his.name_tag};
      }
      for (size_t i = 0; i < records.count; ++i) {
        int32_t k = records.numbers != nullptr ? records.numbers[i]
                                               : records.first_number + static_cast<int32_t>(i);
        add_decided_before(k);
        const UserRec& candidate =
            records.numbers != nullptr ? records.records[k - 1] : records.records[i];
        // Both in record order: the links are passed by as the candidates are.
        while (typo_at < records.typo_count && records.typo_links[typo_at] < k) ++typo_at;
        bool maybe_typo = !records.typo_known ||
                          (typo_at < records.typo_count && records.typo_links[typo_at] == k);
        const CandidateIndexRec::AlikeKeys* theirs =
            records.alike_keys != nullptr && records.numbers != nullptr ? &records.alike_keys[k - 1]
                                                                        : nullptr;
        CompareCandidate(state, resources.console, examined, candidate, k, made, maybe_typo, theirs,
                         runs);
      }
      add_decided_before(std::numeric_limits<int32_t>::max());
      // A pass over a large file takes long enough for the terminal to fall behind.
      FlushWhenDue(resources.console);
    }
  } catch (...) {
    // A pass that fails shows what it had found, as one that drew each match would.
    ShowFinalCount(state, resources.console);
    throw;
  }
  ShowFinalCount(state, resources.console);
  EndPass(pass);
}

}  // namespace tessivar
