// The user-file cache: what the run may keep of the user file between its uses, and the one
// place that decides whether what it kept stands for the file. Its face is three calls, one for
// each use of the file: the record for number n as the file is now (UserRecordAsItIsNow, for
// ReadUser), what a pass of the scan reads (StartPass and NextRecords), and the records of an
// entry's Dupe lines (RecordsForDupeLines).
//
// Every pass of the scan and every re-read of a record for a Dupe line must see the user file as
// reading it would: as it is at that moment. The run may still keep four things between uses:
//
// 1. The lookup (platform/files/dos_fs.h, LookupMemo): the host form of each DOS path, which
//    depends only on the drive table, and each directory's listing, while the directory's status
//    proves that no name in it was added, removed or renamed since it was listed (vouched for
//    before each lookup: VouchForListings).
// 2. The proof, of one of two kinds. The status (status_proof.h): a file's device, inode, kind,
//    mode, size and both times taken before it was read, with the racy rule, the whole-second
//    rule and the file systems whose times can be trusted; while a later lookup and stat find
//    the same status, the bytes are the same. The watch (platform/files/change_watch.h): armed
//    on the file and on the names its lookup looks up before the copy is read, it tells in one
//    system call that nothing has changed since, where the kernel reports every change; the
//    status decides wherever it cannot be armed or has seen a change.
// 3. The copy (UserFileCacheRec below): the whole file's records, taken by a pass whose file has
//    a status that can prove it; each later pass and re-read finds the file afresh and uses the
//    copy only while the status of what it found is the copy's. A file that keeps changing is
//    read as before, pass by pass in blocks; a file too large to keep always is.
// 4. The index (candidate_index.h): for each proven copy, the records that hold each value the
//    comparisons look at, so that a pass over the copy compares the examined user only with the
//    records that share a value with him.
//
// The same watch also counts the names that the run's targets are checked against (the host
// files, each place of the report, the restrict list and the CSV), where it watches their
// directories already: while it stands, the restrict list's lookup and each target's checks are
// answered from memory (watched_names.h), and an append asks the file system only for its open.
// The run's own creation of the list is no change of it (NoteOwnCreation).
//
// A pass thus reads one of three things: a standing copy through its index; a copy just taken
// that changed while it was read, every record in turn; or the file in blocks, as it is while the
// pass runs. TESSIVAR_REREAD=1 keeps none of this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/comparisons.h"
#include "platform/files/change_watch.h"
#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "platform/os/syscalls.h"
#include "state/records.h"
#include "user_file_cache/candidate_index.h"
#include "user_file_cache/status_proof.h"
#include "user_file_cache/watched_names.h"

namespace tessivar {

struct RunResources;
struct RunState;

/// The largest user file that is copied: a quarter of the machine's memory (256 MiB where the
/// system does not tell it). Above it every pass reads the file in blocks, as it would without a
/// copy, and memory stays small; a copy that cannot be allocated is read in blocks as well.
inline int64_t MaxCopiedUserFileBytes() {
  constexpr int64_t kUntold = int64_t{256} << 20;
  int64_t memory = Sys().physical_memory();
  return memory > 0 ? memory / 4 : kUntold;
}

/// A pass that reads the file reads it in blocks of this many whole records into one buffer that
/// every pass of the run reuses. Each pass costs what copying the file costs, and the comparisons
/// must cost next to nothing beside it: 250 records (262,000 bytes) take few reads and still fit
/// the processor's second-level cache, where the comparisons find them.
inline constexpr size_t kRecordsPerBlock = 250;

/// What the run keeps of the user file (RunResources::user_file_cache).
struct UserFileCacheRec {
  /// False (TESSIVAR_REREAD=1): nothing is kept, every pass and re-read reads the file. On
  /// Windows a copy stands by the watch alone (no status proves one there).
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
  /// The user file, held open while the watch stands, and its status when the copy was read: the
  /// watch stands only while this file's status (fstat) is still that one too, since some writes
  /// reach the file without the kernel telling the watch (through a loop device backed by it, or
  /// a shared mapping made before the run), and those move its times.
  OpenFile watched_file;
  FileStatus watched_status;
  /// The span after the last check that found both the watch and the held file's status
  /// unchanged: a check before the run's next act takes its answer (platform/os/run_acts.h).
  QuietSpan still;
  /// How often the watch of this copy has seen a change, and how many uses by the status are
  /// left before it is armed again: each change doubles the wait (to 4,096 uses at most), so that
  /// a directory that changes all the time costs no arming at every use.
  int64_t watch_drops = 0;
  int64_t uses_before_rearming = 0;
  /// How often arming the watch has failed in a row, and how many of the uses that would arm it
  /// pass before it is tried again: each failure doubles the wait (to 4,096 at most), so that a
  /// watch limit that lets some watches be set and not others (each failed arming closes a queue
  /// holding marks, which waits for the kernel) costs no more than no watch at all.
  int64_t arming_failures = 0;
  int64_t uses_before_arming = 0;
  /// What the same watch proves of the names the run's targets are checked against.
  WatchedNamesRec watched_names;

  /// The index over the proven copy (built for the generation it names).
  CandidateIndexRec index;
  /// When the latest copy was read again in place of the copy of generation `compared_with`
  /// (0: it was read afresh), the records that copy had and the numbers (ascending) of those
  /// whose bytes changed or are new: what its index is brought up to date from.
  uint64_t compared_with = 0;
  size_t compared_count = 0;
  std::vector<int32_t> changed;
  /// The record numbers that the index names for the examined user, kept from user to user.
  std::vector<int32_t> candidates;
  /// The matches that the index's runs decide alone, kept from user to user alike.
  std::vector<MatchNode> exact_matches;
  /// The block that a pass reading the file reads it into, kept from pass to pass: one made for
  /// every pass would cost the system a fresh page for every 4 KiB read (Windows gives a large
  /// block's memory back when it is freed).
  std::vector<UserRec> block;
  /// With nothing kept (TESSIVAR_REREAD=1) on a host that can prove a status (not Windows, where
  /// an open file keeps the BBS from renaming it): the user file as last opened, and its status
  /// then. Each use still looks the file up, and reads this open file in place of opening it
  /// again while the lookup finds it under the same paths with the same status but for its
  /// size and modification time (HeldFileStands), on a file system that keeps exact times: the
  /// same inode, so a read of it reads the file's bytes as they are now. Nothing of its bytes is
  /// kept from one use to the next.
  OpenFile reread_file;
  FileStatus reread_status;
  /// The span after the last lookup that found the held file (its answer `reread_found`): a use
  /// before the run's next act takes that answer and only reads (platform/os/run_acts.h).
  QuietSpan reread_still;
  FoundFile reread_found;
  uint64_t trusted_device = 0;  ///< a device whose file system keeps exact times, once asked
  bool device_trusted = false;
};

/// The run's cache, made (keeping what it may) at its first use.
UserFileCacheRec& UserFileCacheOf(RunResources& resources);

/// Sets what the run keeps of the user file: with `keep` false no copy; directory listings are
/// kept by their status either way.
void SetUpUserFileCache(RunResources& resources, bool keep);

// ---- 1. The record for number n as the file is now ----

/// What UserRecordAsItIsNow found.
struct UserRecordNow {
  bool present = false;   ///< false: the file is missing, and nothing else is set
  FoundFile found;        ///< the file as its lookup found it
  int64_t file_size = 0;  ///< its size now
  /// The file, still open, when it holds fewer records than asked for (and the copy did not
  /// stand for it), so that the caller's ending closes it.
  OpenFile file;
};

/// Finds the user file as it is now and, when it holds at least `least_records` whole records,
/// reads record `n` (from 1) of it into `rec`: from the kept copy while a proof lets the copy
/// stand for the file, else from the file itself. A record that the file does not hold is an
/// IoFailure ("cannot read ...: user n lies beyond the end of the file"). With fewer records
/// than `least_records` nothing is read.
UserRecordNow UserRecordAsItIsNow(RunState& state, RunResources& resources, int32_t n,
                                  int32_t least_records, UserRec& rec);

// ---- 2. What a pass reads ----

/// One pass over the user file, as StartPass began it.
struct UserFilePass {
  FoundFile found;  ///< the file as its lookup found it
  /// A copy that stands for the file, with its index: the index names each examined user's
  /// candidates. Null: the pass reads `records`, or the file.
  const CandidateIndexRec* index = nullptr;
  /// A copy: proven (with `index`), or just taken and changed while it was read, so good for
  /// this pass alone (every record in turn). Null: the pass reads `file` in blocks.
  const std::vector<UserRec>* records = nullptr;
  OpenFile file;
  /// The open file the pass reads when it is the one the cache holds (UserFileCacheRec::
  /// reread_file), not `file`.
  const OpenFile* held = nullptr;
  bool chosen = false;      ///< what the pass reads has been decided (at its first records)
  int64_t offset = 0;       ///< reading the file: where the next block begins
  int32_t last_number = 0;  ///< the number of the record last given
  bool done = false;
};

/// Begins a pass: finds the user file as it is now, and the copy that stands for it or else the
/// file opened. False when it is missing.
bool StartPass(RunState& state, RunResources& resources, UserFilePass& pass);

/// Records of a pass, in record order: `count` records at `records`, numbered `numbers[i]`, or
/// `first_number` onwards when `numbers` is null.
struct PassRecords {
  const UserRec* records = nullptr;
  const int32_t* numbers = nullptr;
  size_t count = 0;
  int32_t first_number = 1;
  /// Through the index, for the examined user's own record: the records one typo away from him
  /// (typo_count of them at typo_links, in record order), the only ones the one-typo rules can
  /// match. Otherwise false: any record may be.
  bool typo_known = false;
  const int32_t* typo_links = nullptr;
  size_t typo_count = 0;
  /// Through the index, where its runs decide alone (ExactMatches): the matches, in record order,
  /// the examined user himself among them; no record is given then (count 0), but for the records
  /// the alike comparisons are to be made for, which are compared in full in their place.
  const MatchNode* matches = nullptr;
  size_t match_count = 0;
  /// Through an index with the alike keys: each record's keys, for record k at k - 1.
  const CandidateIndexRec::AlikeKeys* alike_keys = nullptr;
  /// Through the index, for the examined user's own record: whether the run of his handle's (real
  /// name's) skeleton holds his skeleton alone (OwnSkeletonRunExact), so that a record with his
  /// key is alike him when their numbers' tags agree, with no skeleton made.
  bool handle_skeletons_exact = false;
  bool name_skeletons_exact = false;
};

/// The next records of the pass that may match `examined` (the user CurrentUser, whose record
/// is `state.examined`): all those the index names, all of a copy that is good for this pass
/// alone, or the next block of the file; false when the pass has given all. At the first call the
/// pass takes a copy of an opened file where a proof can stand for it, and indexes a proven copy
/// (with the alike keys when `examined` asks for alike comparisons). Reading the file, it reads
/// until a read comes back short, so records appended while the pass runs are seen when they are
/// there before it reaches the end; a partial record at the end is not a record, nor is one whose
/// number would not fit.
bool NextRecords(RunState& state, RunResources& resources, UserFilePass& pass,
                 const ExaminedFields& examined, PassRecords& out);

/// Ends a pass: closes the file it opened, if any; a failed close is an IoFailure.
void EndPass(UserFilePass& pass);

// ---- 3. The records of an entry's Dupe lines ----

/// Where an entry's Dupe lines take their records from, as RecordsForDupeLines decided.
struct DupeLineRecords {
  /// The copy, standing by its watch, which has just said that nothing changed: the records
  /// come from it. Null: each is read again by its number (ReadUser).
  const std::vector<UserRec>* copy = nullptr;
  /// The copy's generation, for text made once from each of its records; 0 with no copy.
  uint64_t generation = 0;
  UserRec reread{};  ///< the record read last, when they are read again
};

/// Decides, once for an entry, where its Dupe lines' records come from: while the kept copy
/// stands by its watch and still reaches the examined user, the watch is asked once for the
/// whole entry, and the copy gives the records when it says that nothing changed (the record
/// count then that of the copy, as the re-reads would leave it); else every record is read
/// again as the file holds it, so that the re-read ends the run as it must.
DupeLineRecords RecordsForDupeLines(RunState& state, RunResources& resources, bool shows_any);

/// Record `n` for a Dupe line, as `records` gives it.
const UserRec& DupeLineRecord(RunState& state, RunResources& resources, DupeLineRecords& records,
                              int32_t n);

}  // namespace tessivar
