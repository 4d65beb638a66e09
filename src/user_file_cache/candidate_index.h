// The index over a proven copy of the user file (user_file_cache.h explains the scheme).
// A copy is indexed once (and again whenever a new copy is taken), so that a pass asks the index
// for the records that share a value with the examined user and compares only those. The scan
// compares each of them as a pass over every record would, in record order, so the matches, their
// flags and the phone-match count are those of the whole pass.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "compare/comparisons.h"
#include "state/match_list.h"
#include "state/records.h"
#include "state/typo_links.h"

namespace tessivar {

/// For each value that a comparison looks at, of every record that can be a candidate
/// (ActiveLevel above 0), the records that hold it. A value stands as a 64-bit key of the field
/// as its comparison sees it: handle, real name and password folded, the phones as stored (a
/// blank phone never matches, so it is left out). Two values may share a key: the index only
/// names candidates, and the comparison decides each of them.
///
/// With the alike comparisons (ALIKE=YES) the index also holds three further kinds of key: the
/// skeletons of handles and of real names (a record without one is left out), and the last seven
/// digits of each phone that is no placeholder (every phone alike another shares those).
struct CandidateIndexRec {
  struct Entry {
    uint64_t key;
    int32_t number;  ///< record number, from 1
    /// For the key of a skeleton: a tag of the number at the end of its field, 0 when it has
    /// none, so that a record whose number tells it apart is not named (Viper2 is not alike
    /// Viper7, while Viper is alike both). 0 for the other keys.
    uint32_t tag = 0;
  };
  /// The copy's generation it was built from (UserFileCacheRec); 0: built from none.
  uint64_t generation = 0;
  /// Each sorted by key, then by record number.
  std::vector<Entry> handles, names, phones, passwords;

  /// Whether the closed accounts (level 0 or below) are indexed too (INACTIVE=YES).
  bool closed_too = false;
  /// Whether the alike keys below were made.
  bool alike = false;
  /// Sorted as the exact keys.
  std::vector<Entry> handle_skeletons, name_skeletons, phone_digits;
  /// Each record's own alike keys, for record k at k - 1, as the entries above hold them (0 where
  /// it has none, a placeholder phone's included; all 0 for a record that is no candidate), so
  /// that a scan through the index compares a candidate's keys without making them again.
  struct AlikeKeys {
    uint64_t handle = 0, name = 0, phone1 = 0, phone2 = 0;
    /// NumberTag of the handle's and the real name's number (0: none), as its entries hold it.
    uint32_t handle_tag = 0, name_tag = 0;
  };
  std::vector<AlikeKeys> alike_keys;
  /// For the skeletons' entries, at each run's first entry: 1 when every entry of the run holds
  /// the same skeleton, not only its key, and two of its numbers have the same tag only where
  /// they are the same number (checked once, when the runs are noted), so that two records of
  /// the run are alike exactly when their tags agree (NamesAlike).
  std::vector<uint8_t> handle_skeletons_exact, name_skeletons_exact;
  /// The records one typo apart (user_file_cache/typo_links.h), named for each other.
  TypoLinksRec typo;

  /// Where each record's own values stand among the entries: for record k at k - 1, the run
  /// [begin, end) of the entries that share the key of each of its values (end 0: it has no such
  /// entry). The candidates of a user who is himself a record of the copy are then these runs,
  /// found without a search. A record has up to two phone entries and two of phone digits.
  struct Run {
    uint32_t begin = 0;
    uint32_t end = 0;
  };
  enum RunKind {
    kHandleRun,
    kNameRun,
    kPhoneRun,
    kSecondPhoneRun,
    kPasswordRun,
    kHandleSkeletonRun,
    kNameSkeletonRun,
    kDigitsRun,
    kSecondDigitsRun,
    kRunKinds
  };
  std::vector<std::array<Run, kRunKinds>> runs;
  /// For each kind of exact entry, at each run's first entry: 1 when every entry of the run holds
  /// the same value, not only the same key (checked once, when the runs are noted), so that a
  /// record's being in the run is its match.
  std::vector<uint8_t> handles_exact, names_exact, phones_exact;
  /// The same for each record's own runs, for record k at k - 1: bit 1 << kind set where its run
  /// of that kind (handle, real name, either phone) holds one value alone, so that a merge of his
  /// runs looks at nothing more of the index than the runs.
  std::vector<uint8_t> own_runs_exact;
  /// The record numbers of the exact entries, in their order (entry i's at i): a merge of runs
  /// reads these alone, a quarter of the entries' bytes.
  std::vector<int32_t> handle_numbers, name_numbers, phone_numbers, password_numbers;
};

/// Builds the index over the copy `records` of generation `generation`, replacing what it held;
/// with `alike`, also the records' alike keys and the records one typo apart; with `closed_too`
/// (INACTIVE=YES), the closed accounts as well.
void BuildIndex(CandidateIndexRec& index, const std::vector<UserRec>& records, uint64_t generation,
                bool alike, bool closed_too = false);

/// The records one typo away from record `own_record` of the indexed copy, in record order:
/// sets `links` and `count`; false when there are no links for it (no record of that number).
bool TypoLinksOf(const TypoLinksRec& typo, int32_t own_record, const int32_t*& links,
                 size_t& count);

/// Brings the index of a copy up to generation `generation` after the copy was read again in
/// place (`records`): `changed` are the numbers (ascending) of the records whose bytes changed or
/// are new, `indexed_count` the records the indexed copy had. Every other record's entries stay,
/// the changed ones' are made again, and each kind of entry is merged in one pass, with no sort
/// of the whole. False, with the index as it was, where it cannot be (the alike keys are made by
/// BuildIndex alone).
bool UpdateIndex(CandidateIndexRec& index, const std::vector<UserRec>& records,
                 const std::vector<int32_t>& changed, size_t indexed_count, uint64_t generation);

/// For an examined user who is record `own_record` of the indexed copy `records`, byte for byte,
/// and whose runs each hold one value alone: his matches under the exact comparisons, in record
/// order (himself among them, for the caller to pass by), each with the comparisons it matched,
/// from the runs alone, no candidate's record read. False, with nothing decided, where that is not
/// so: alike comparisons (unless `alike_apart`, where the caller compares AlikeCandidates for
/// them), closed accounts compared, fields other than his record's (KNOWN=YES), or a run whose
/// entries share a key but not a value.
bool ExactMatches(const CandidateIndexRec& index, const std::vector<UserRec>& records,
                  const ExaminedFields& examined, int32_t own_record,
                  std::vector<MatchNode>& matches, bool alike_apart = false);

/// Whether the run of record `own_record`'s handle skeleton (`handles`) or real name skeleton
/// holds one skeleton alone (CandidateIndexRec::handle_skeletons_exact): a record whose alike key
/// of that kind is his is then alike him exactly when their numbers' tags agree. False where he
/// has no such run.
bool OwnSkeletonRunExact(const CandidateIndexRec& index, int32_t own_record, bool handles);

/// For the examined user whose exact matches ExactMatches gave: the records that may match him
/// under the alike comparisons switched on (examined.compare), in record order, each once. Every
/// record alike him shares a key with him or is linked to him one typo away; a record that is
/// not among these matches him by the exact comparisons or not at all.
void AlikeCandidates(const CandidateIndexRec& index, const ExaminedFields& examined,
                     int32_t own_record, std::vector<int32_t>& numbers);

/// Sets `numbers` to the records that may match the examined user under the comparisons that
/// apply to him (examined.compare), in record order, each once; its room is kept from user to
/// user. `own_record` is the examined user's number when his record is byte for byte record
/// `own_record` of the indexed copy, so that his values' runs stand for a search; 0 when it is
/// not, or not known.
void Candidates(const CandidateIndexRec& index, const ExaminedFields& examined, int32_t own_record,
                std::vector<int32_t>& numbers);

}  // namespace tessivar
