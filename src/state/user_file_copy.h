// The kept copy of the user file: what the passes over it and the re-reads of its records may
// keep between calls, and the index over it. This header explains the whole scheme; the code
// that carries it out points here.
//
// Every pass of the scan and every re-read of a record for a Dupe line must see the user file as
// reading it would: as it is at that moment. The run may still keep four things between calls:
//
// 1. The lookup (platform/files/dos_fs.h, LookupMemo): the host form of each DOS path, which
//    depends only on the drive table, and each directory's listing, while the directory's status
//    proves that no name in it was added, removed or renamed since it was listed.
// 2. The proof, of one of two kinds. The status (platform/files/unchanged.h): a file's device,
//    inode, kind, mode, size and both times taken before it was read, with the racy rule, the
//    whole-second rule and the file systems whose times can be trusted; while a later lookup and
//    stat find the same status, the bytes are the same. The watch (platform/files/change_watch.h):
//    armed on the file and on the names its lookup looks up before the copy is read, it tells in
//    one system call that nothing has changed since, where the kernel reports every change; the
//    status decides wherever it cannot be armed or has seen a change.
// 3. The copy (hostdata/user_file_copy.h, UserFileKeptRec below): the whole file's records, taken
//    by a pass whose file has a status that can prove it; each later pass and re-read finds the
//    file afresh and uses the copy only while the status of what it found is the copy's. A file
//    that keeps changing is read as before, pass by pass in blocks; a file too large to keep
//    always is.
// 4. The index (scan/candidate_index.h, CandidateIndexRec below): for each proven copy, the
//    records that hold each value the comparisons look at, so that a pass over the copy compares
//    the examined user only with the records that share a value with him.
//
// The same watch also counts the names that the run's targets are checked against (the host
// files, each place of the report, the restrict list and the CSV), where it watches their
// directories already: while it stands, the restrict list's lookup and each target's checks are
// answered from memory (LookupMemo::watch), and an append asks the file system only for its open.
// The run's own creation of the list is no change of it (NoteOwnCreation).
//
// The scan (scan/scan.cc) thus makes one of three passes: over a standing copy through the index;
// over a copy just taken that changed while it was read, every record in turn; or over the file
// in blocks, as it is while the pass runs. TESSIVAR_REREAD=1 keeps none of this.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/files/change_watch.h"
#include "platform/files/dos_fs.h"
#include "platform/files/unchanged.h"
#include "state/alike_fields.h"
#include "state/records.h"
#include "state/typo_links.h"

namespace tessivar {

/// Above this size the user file is never copied: every pass reads it in blocks, as it would
/// without a copy, and memory stays small.
inline constexpr int64_t kMaxCopiedUserFileBytes = int64_t{256} << 20;

struct UserFileKeptRec {
  /// False (TESSIVAR_REREAD=1): nothing is kept, every pass and re-read reads the file.
  bool keep = true;
  LookupMemo lookup;
  ReadProof proof;               ///< of the copy; invalid: no copy stands
  std::vector<UserRec> records;  ///< the copy's whole records, in file order
  /// Counts the copies taken, so that what is built on a copy knows whether it is still its own.
  uint64_t generation = 0;

  /// Armed on the file and its lookup's names before the copy was read; while it tells of no
  /// change the copy stands without a lookup or a stat.
  ChangeWatch watch;
  /// The copy was read under the watch, and the file did not change while it was read.
  bool watched = false;
  /// The file as its lookup found it when the copy was read under the watch.
  FoundFile watched_found;
  /// How often the watch of this copy has seen a change, and how many uses by the status are
  /// left before it is armed again: each change doubles the wait (to 4,096 uses at most), so that
  /// a directory that changes all the time costs no arming at every use.
  int64_t watch_drops = 0;
  int64_t uses_before_rearming = 0;
  /// The passes and re-reads that the copy stood for, by the proof that let it: for tests and
  /// the benchmark, which must know which proof ran.
  int64_t stood_by_watch = 0;
  int64_t stood_by_status = 0;
};

/// For each value that a comparison looks at, of every record that can be a candidate
/// (ActiveLevel above 0), the records that hold it. A value stands as a 64-bit key of the field
/// as its comparison sees it: handle, real name and password folded, the phones as stored (a
/// blank phone never matches, so it is left out). Two values may share a key: the index only
/// names candidates, and the comparison decides each of them.
///
/// With the alike comparisons (ALIKE=YES) the index also holds each candidate record's alike
/// forms, made once per copy, and three further kinds of key: the skeletons of handles and of
/// real names (a record without one is left out), and the last seven digits of each phone that
/// is no placeholder (every phone alike another shares those).
struct CandidateIndexRec {
  struct Entry {
    uint64_t key;
    int32_t number;  ///< record number, from 1
    /// For the key of a skeleton: a tag of the number at the end of its field, 0 when it has
    /// none, so that a record whose number tells it apart is not named (Viper2 is not alike
    /// Viper7, while Viper is alike both). 0 for the other keys.
    uint32_t tag = 0;
  };
  /// The copy's generation it was built from (UserFileKeptRec); 0: built from none.
  uint64_t generation = 0;
  /// Each sorted by key, then by record number.
  std::vector<Entry> handles, names, phones, passwords;

  /// Whether the closed accounts (level 0 or below) are indexed too (INACTIVE=YES).
  bool closed_too = false;
  /// Whether the alike forms and keys below were made.
  bool alike = false;
  /// Sorted as the exact keys.
  std::vector<Entry> handle_skeletons, name_skeletons, phone_digits;
  /// The alike forms of record k at k - 1; default (matching nothing) for a record that is no
  /// candidate.
  std::vector<AlikeFieldsRec> forms;
  /// The records one typo apart (scan/typo_links.h), named for each other.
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
};

}  // namespace tessivar
