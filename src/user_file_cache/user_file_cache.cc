// The user-file cache (the scheme: user_file_cache.h). Divisions:
// - the proofs: arming the watch, asking it, and finding the file through what is kept;
// - taking the copy;
// - the face: a record as the file is now, what a pass reads, the records of Dupe lines.
#include "user_file_cache/user_file_cache.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "base/run_end.h"
#include "hostdata/readers.h"
#include "state/run_state.h"
#include "user_file_cache/read_user.h"
#include "util/strings.h"

namespace tessivar {

UserFileCacheRec& UserFileCacheOf(RunResources& resources) {
  if (resources.user_file_cache == nullptr) {
    resources.user_file_cache = std::make_shared<UserFileCacheRec>();
    UserFileCacheRec& cache = *resources.user_file_cache;
    cache.lookup.keep_listings = true;
    cache.watched_names.watch = &cache.watch;
  }
  return *resources.user_file_cache;
}

void SetUpUserFileCache(RunResources& resources, bool keep) {
  UserFileCacheRec& cache = UserFileCacheOf(resources);
  cache.keep = keep;
  // A directory's listing stands by the directory's own status even where nothing of the file is
  // kept (TESSIVAR_REREAD=1): a write through a mapping, which no status tells of, changes the
  // file's bytes but cannot add, remove or rename a name.
  cache.lookup.keep_listings = true;
}

namespace {

// ---- the proofs ----

/// FindUserFile through the cache's lookup, its kept listings vouched for first.
bool FindUserFileNow(RunState& state, RunResources& resources, FoundFile& found,
                     int* opened = nullptr) {
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  VouchForListings(kept.lookup);
  return FindUserFile(state, resources, found, &kept.lookup, opened);
}

/// Arms the watch on the user file `found` and on the names its lookup looked up: USERFILE.DAT in
/// the current directory, and in the data directory when the file was not found in the current
/// one. The lookup is then made again: a change between the first lookup and the arming would
/// not be told, so the file must still be the one found. False, with nothing watched, when the
/// watch cannot be armed or the file is no longer the one found.
bool ArmUserFileWatch(RunState& state, RunResources& resources, const FoundFile& found) {
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  std::vector<std::string> looked_up;
  for (const std::string& place :
       {std::string(kUserFileName), DataDirectory(state) + "\\" + std::string(kUserFileName)}) {
    HostPath host = ResolveDosPath(resources.fs, place);
    if (!host.ok) return false;
    looked_up.push_back(host.path);
    if (host.path == found.host_path) break;  // the lookup stopped here
  }
  // The names that the targets' lookups and checks look at are watched too, where the watch
  // covers their directories already: the host files, and every place of every target.
  std::vector<std::string> also;
  for (const HostFile& host_file : resources.host_files) also.push_back(host_file.host_path);
  for (const RunTarget& target : resources.targets.targets) {
    for (const std::string& place : target.dos_paths) {
      HostPath host = ResolveDosPath(resources.fs, place);
      if (host.ok) also.push_back(host.path);
    }
  }
  if (!ArmWatch(kept.watch, {found.host_path}, looked_up, also)) return false;
  FoundFile again;
  if (FindUserFileNow(state, resources, again) && again.host_path == found.host_path &&
      SameStatus(again.status, found.status)) {
    return true;
  }
  DropWatch(kept.watch);
  return false;
}

/// Drops the copy's watch and lets go of the file it held open.
void StopWatching(UserFileCacheRec& kept) {
  kept.watched = false;
  EndQuietSpan(kept.still);
  DropWatch(kept.watch);
  kept.watched_file = OpenFile();  // read-only: nothing is lost if its close fails
}

/// Holds the user file open while the watch stands: `file`, the file the copy was read from or
/// whose status proved it, taken over; `status`, its status then.
void HoldWatchedFile(UserFileCacheRec& kept, OpenFile& file, const FileStatus& status) {
  kept.watched_file = std::move(file);
  kept.watched_status = status;
  EndQuietSpan(kept.still);
}

/// Asks the copy's watch and the held file's status, once: true when neither tells of a change
/// since the copy was read, so that what was made from it is what reading the file now would
/// make. Asked again before the run's next act, the last answer stands (no other program can
/// tell the two moments apart). False once either has; the copy then stands by its status, if at
/// all, until the watch is armed again.
bool StillWatched(UserFileCacheRec& kept) {
  if (!kept.keep || !kept.watched) return false;
  if (StillQuiet(kept.still)) return true;
  FileStatus now;
  if (NothingChangedSince(kept.watch) && StatusOfOpen(kept.watched_file, now) == 0 &&
      SameStatus(now, kept.watched_status)) {
    OpenQuietSpan(kept.still);
    return true;
  }
  StopWatching(kept);
  ++kept.watch_drops;
  kept.uses_before_rearming = int64_t{1} << std::min<int64_t>(kept.watch_drops, 12);
  return false;
}

/// ArmUserFileWatch, unless earlier armings failed not long ago (UserFileCacheRec::
/// arming_failures).
bool TryArmingUserFileWatch(RunState& state, RunResources& resources, const FoundFile& found) {
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  if (kept.uses_before_arming > 0) {
    --kept.uses_before_arming;
    return false;
  }
  if (ArmUserFileWatch(state, resources, found)) {
    kept.arming_failures = 0;
    return true;
  }
  ++kept.arming_failures;
  kept.uses_before_arming = int64_t{1} << std::min<int64_t>(kept.arming_failures, 12);
  // Where no status proves a copy (Windows), a watch that keeps failing to be armed (a share, a
  // removable disk) leaves nothing to keep: from then on the file is read as with nothing kept,
  // one open for each use where the kept way takes a lookup and an open.
  constexpr int64_t kFailedArmingsWithoutStatus = 3;
  if (!kHostProvesUnchanged && kept.arming_failures >= kFailedArmingsWithoutStatus) {
    kept.keep = false;
  }
  return false;
}

/// Finds the user file as FindUserFile does, through what is kept: while the copy's watch
/// proves that nothing has changed, `found` is the file as its lookup found it when the copy was
/// read, and no lookup is made; else the lookup is made. `copy` is the kept copy's records when
/// a proof lets it stand for the file now, else null (the file is to be read). False when the
/// file is missing. A copy that stands by its status gets its watch armed again, now and then, so
/// that a change the watch once saw (another node's, the mount table's) costs no more lookups
/// than it must.
bool FindKeptUserFile(RunState& state, RunResources& resources, FoundFile& found,
                      const std::vector<UserRec>*& copy) {
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  copy = nullptr;
  if (StillWatched(kept)) {
    found = kept.watched_found;
    copy = &kept.records;
    return true;
  }
  if (!FindUserFileNow(state, resources, found)) return false;
  if (!kept.keep || !StillUnchanged(kept.proof, found.status, FileClockNow())) return true;
  copy = &kept.records;
  // Armed again on the file as the status has just proven it: from the arming on, the watch
  // tells of every change, and its lookup made again finds the status the copy stands by; the
  // file is held open, its status the copy's.
  if (--kept.uses_before_rearming <= 0 && TryArmingUserFileWatch(state, resources, found)) {
    try {
      OpenFile file = OpenFoundForReading(found);
      FileStatus status;
      if (StatusOfOpen(file, status) == 0 && SameStatus(status, kept.proof.status)) {
        HoldWatchedFile(kept, file, status);
        kept.watched = true;
        kept.watched_found = found;
      } else {
        StopWatching(kept);
      }
    } catch (const IoFailure&) {
      // The file could not be opened just now: it stood by its status, and goes on so.
      StopWatching(kept);
    }
  }
  return true;
}

/// Whether the file that the cache holds open for re-reads (UserFileCacheRec::reread_file) is
/// the user file `found`, as its lookup has just found it: the same paths, and a status that
/// differs at most in size and modification time. The same device and inode are the same file,
/// whose bytes a read gives as they are now; any change of its access rights changes its mode,
/// its owner or its change time, and a change time that proved old enough when the file was
/// opened moves on any later change (HoldForRereads), so that an open made now would find the
/// file just as readable.
bool HeldFileStands(const UserFileCacheRec& kept, const FoundFile& found) {
  const FileStatus& held = kept.reread_status;
  const FileStatus& now = found.status;
  return kept.reread_file.fd >= 0 && now.device == held.device && now.inode == held.inode &&
         now.type == held.type && now.mode == held.mode && now.owner == held.owner &&
         now.changed_ns == held.changed_ns && found.host_path == kept.reread_file.host_path &&
         found.full_path == kept.reread_file.dos_path;
}

/// Holds `file`, the user file just opened with `status` (the clock read at `opened_at` before
/// the open), for the uses that follow (HeldFileStands), where that can be proven: a host that
/// proves statuses, a file system that keeps exact times, and a change time that lies before the
/// open by more than the racy window, so that a change after the open stamps a later one. `file`
/// is then empty and `reading` the held file. A file that cannot be held lets go of the one
/// held before.
void HoldForRereads(UserFileCacheRec& kept, OpenFile& file, const FileStatus& status,
                    int64_t opened_at, const OpenFile*& reading) {
  EndQuietSpan(kept.reread_still);
  kept.reread_file = OpenFile();  // read-only: nothing is lost if its close fails
  if (!kHostProvesUnchanged || status.type != FileType::kRegular ||
      !(status.changed_ns < opened_at - RacyWindowOf(status.changed_ns))) {
    return;
  }
  if (!kept.device_trusted || kept.trusted_device != status.device) {
    if (!TrustsTimes(kept.lookup.untrusted_devices, file.fd, status.device)) return;
    kept.trusted_device = status.device;
    kept.device_trusted = true;
  }
  kept.reread_file = std::move(file);
  kept.reread_status = status;
  reading = &kept.reread_file;
}

/// The user file as it is now (FindKeptUserFile) and, unless the kept copy stands for it (`copy`
/// not null), the open file to read it by in `reading`: `file`, opened for reading now, or the
/// file the cache holds for re-reads where it is still the one found (HeldFileStands); with the
/// open file's status in `status`. False when it is missing. With nothing kept
/// (TESSIVAR_REREAD=1, Windows) the lookup opens the file as it finds it where the system lets
/// it (FindOrdinaryFile), so that one open both finds and opens it. An opened file is noted
/// among the host files read.
bool FindAndOpenUserFile(RunState& state, RunResources& resources, FoundFile& found,
                         const std::vector<UserRec>*& copy, OpenFile& file, FileStatus& status,
                         const OpenFile*& reading) {
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  copy = nullptr;
  reading = nullptr;
  int opened = -1;
  if (kept.keep) {
    if (!FindKeptUserFile(state, resources, found, copy)) return false;
    if (copy != nullptr) return true;
  } else {
    // Asked again before the run's next act, the last lookup's answer stands (no other program
    // can tell the two moments apart); the file is read all the same.
    if (kept.reread_file.fd >= 0 && StillQuiet(kept.reread_still)) {
      found = kept.reread_found;
      status = found.status;
      reading = &kept.reread_file;
      return true;
    }
    if (!FindUserFileNow(state, resources, found, &opened)) return false;
    if (opened < 0 && HeldFileStands(kept, found)) {
      status = found.status;
      reading = &kept.reread_file;
      kept.reread_found = found;
      OpenQuietSpan(kept.reread_still);
      return true;
    }
  }
  int64_t opened_at = kept.keep ? 0 : FileClockNow();
  file = OpenFoundForReading(found, opened, &status);
  reading = &file;
  if (!kept.keep) HoldForRereads(kept, file, status, opened_at, reading);
  return true;
}

// ---- taking the copy ----

/// What a copy just read stands by: its proof when the file did not change while it was read.
/// A copy proven by the watch takes `file` over, to hold it open while the watch stands.
bool CopyTaken(UserFileCacheRec& kept, const FoundFile& found, OpenFile& file,
               const FileStatus& opened, bool watched, bool stamped, const ReadProof& proof) {
  // A change during the read leaves a copy of what this pass read, which proves nothing later.
  bool same = SameStatus(StatusOf(file), opened);
  kept.proof = stamped && same ? proof : ReadProof();
  kept.watched = watched && same;
  kept.watch_drops = 0;
  if (kept.watched) {
    kept.watched_found = found;
    HoldWatchedFile(kept, file, opened);
  } else {
    StopWatching(kept);
  }
  return true;
}

/// Reads the whole of `file` again into the kept copy, in blocks, each record compared with the
/// one the copy holds at its place: only one that differs (or is new) is copied, and noted in
/// `kept.changed`, so that the index of the copy as it was can be brought up to date
/// (UpdateIndex). The copy ends as a read of the whole file would leave it. False, with no copy,
/// when the file grows past the limit while it is read.
bool ReadCopyAgain(UserFileCacheRec& kept, const FoundFile& found, OpenFile& file,
                   const FileStatus& opened, int64_t limit, bool watched, bool stamped,
                   const ReadProof& proof) {
  std::vector<UserRec>& block = kept.block;
  if (block.size() < kRecordsPerBlock) block.resize(kRecordsPerBlock);
  constexpr size_t kBlockBytes = kRecordsPerBlock * kUserRecSize;
  kept.compared_count = kept.records.size();
  kept.changed.clear();
  size_t whole = 0;
  int64_t bytes = 0;
  while (true) {
    size_t got = ReadSome(file, bytes, block.data(), kBlockBytes);
    bytes += static_cast<int64_t>(got);
    // Only the last block can end in a partial record, which is not part of the copy.
    size_t read = got / kUserRecSize;
    if (whole + read > kept.records.size()) {
      if ((whole + read) * kUserRecSize > static_cast<size_t>(limit)) {
        kept.records = std::vector<UserRec>();
        StopWatching(kept);
        return false;
      }
      kept.records.resize(whole + read);
    }
    for (size_t i = 0; i < read; ++i) {
      UserRec& held = kept.records[whole + i];
      if (whole + i < kept.compared_count && std::memcmp(&held, &block[i], sizeof(UserRec)) == 0) {
        continue;
      }
      held = block[i];
      kept.changed.push_back(static_cast<int32_t>(whole + i + 1));
    }
    whole += read;
    if (got < kBlockBytes) break;
  }
  kept.records.resize(whole);
  return CopyTaken(kept, found, file, opened, watched, stamped, proof);
}

/// Reads the whole of `file` (the file `found`, just opened) into the kept copy when a proof can
/// stand for it: the watch, armed first on the file and its lookup's names, or the status (old
/// enough for the racy rule, on a file system that keeps exact times); and when it is small
/// enough, and copies are not switched off. Returns true when the copy now holds the file as this
/// read saw it; it is proven (CopyProven) only when the file did not change during the read.
/// False, with nothing read: the file is to be read in blocks. A copy proven by the watch takes
/// `file` over, to hold it open while the watch stands.
bool TakeUserFileCopy(RunState& state, RunResources& resources, const FoundFile& found,
                      OpenFile& file) {
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  if (!kept.keep) return false;
  const int64_t limit = MaxCopiedUserFileBytes();
  if (found.status.size > limit) {
    // Too large to keep: whatever an earlier, smaller file left goes.
    kept.proof.valid = false;
    StopWatching(kept);
    kept.records = std::vector<UserRec>();
    return false;
  }
  FileStatus opened = StatusOf(file);
  if (!SameStatus(opened, found.status)) return false;
  // Either proof will do. A status too recent to prove a copy now, with no watch, is left to a
  // later pass; meanwhile the file is read in blocks, which costs less than copying a file that
  // may change again.
  StopWatching(kept);
  bool watched = TryArmingUserFileWatch(state, resources, found);
  bool stamped = ProofFor(found.status, FileClockNow()).valid &&
                 TrustsTimes(kept.lookup.untrusted_devices, file.fd, opened.device);
  int64_t read_at = FileClockNow();
  ReadProof proof = ProofFor(opened, read_at);
  stamped = stamped && proof.valid;
  if (!watched && !stamped) return false;
  kept.proof.valid = false;
  // A copy whose index stands is read again in place, record by record against what it holds,
  // so that the index is brought up to date for the records that changed alone.
  const bool compared = !kept.records.empty() && kept.index.generation == kept.generation;
  kept.compared_with = compared ? kept.generation : 0;
  ++kept.generation;
  if (compared) {
    try {
      return ReadCopyAgain(kept, found, file, opened, limit, watched, stamped, proof);
    } catch (const std::bad_alloc&) {
      kept.records = std::vector<UserRec>();
      kept.keep = false;
      StopWatching(kept);
      return false;
    }
  }
  // Room for one record more than the status gives, so that a partial record at the end (or
  // one being added) is read as a block read would read it; the file is read to its end.
  size_t records = static_cast<size_t>(opened.size) / kUserRecSize + 1;
  int64_t bytes = 0;
  try {
    kept.records.resize(records);
    while (true) {
      size_t room = kept.records.size() * kUserRecSize - static_cast<size_t>(bytes);
      char* into = reinterpret_cast<char*>(kept.records.data()) + bytes;
      size_t got = ReadSome(file, bytes, into, room);
      bytes += static_cast<int64_t>(got);
      if (got < room) break;
      // A file that grows while it is read may not take the copy past its limit: the pass then
      // reads it in blocks after all, from its first record.
      size_t more = kept.records.size() + kept.records.size() / 4 + 1;
      if (more * kUserRecSize > static_cast<size_t>(limit)) {
        kept.records = std::vector<UserRec>();
        StopWatching(kept);
        return false;
      }
      kept.records.resize(more);
    }
  } catch (const std::bad_alloc&) {
    // No room for a copy: this and later passes read in blocks.
    kept.records = std::vector<UserRec>();
    kept.keep = false;
    StopWatching(kept);
    return false;
  }
  kept.records.resize(static_cast<size_t>(bytes) / kUserRecSize);
  return CopyTaken(kept, found, file, opened, watched, stamped, proof);
}

/// True when the copy just taken stands for the file (by either proof); false when the file
/// changed while it was read, so that the copy is good for the pass that read it alone.
bool CopyProven(const UserFileCacheRec& kept) {
  return kept.proof.valid || kept.watched;
}

/// Why record `n` cannot be read. Made only where it is needed: the copy answers millions of
/// re-reads of records that are there.
std::string BeyondTheEnd(int32_t n) {
  return "user " + LongToStr(n) + " lies beyond the end of the file";
}

}  // namespace

// ---- the face ----

UserRecordNow UserRecordAsItIsNow(RunState& state, RunResources& resources, int32_t n,
                                  int32_t least_records, UserRec& rec) {
  UserRecordNow now;
  const std::vector<UserRec>* copy = nullptr;
  FileStatus opened;
  const OpenFile* reading = nullptr;
  if (!FindAndOpenUserFile(state, resources, now.found, copy, now.file, opened, reading)) {
    return now;
  }
  now.present = true;
  // The record count is the file's as it is now: that of the status the copy stands by, else
  // that of the file as opened.
  now.file_size = now.found.status.size;
  if (copy == nullptr) {
    NoteHostFile(resources.host_files, *reading);
    now.file_size = opened.size;
  }
  if (now.file_size / static_cast<int64_t>(kUserRecSize) < least_records) return now;
  if (n < 1 || (copy != nullptr && static_cast<size_t>(n) > copy->size())) {
    FailOnFile("read", now.found.full_path, now.found.host_path, BeyondTheEnd(n));
  }
  if (copy != nullptr) {
    rec = (*copy)[static_cast<size_t>(n) - 1];
    // The users are examined in record order: the next one's record is asked for soon, and is
    // mostly no longer in the processor's caches by then.
    if (static_cast<size_t>(n) < copy->size()) {
      const char* next = reinterpret_cast<const char*>(&(*copy)[static_cast<size_t>(n)]);
      for (size_t line = 0; line < sizeof(UserRec); line += 64) __builtin_prefetch(next + line);
    }
    return now;
  }
  ReadExactly(*reading, (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(kUserRecSize), &rec,
              sizeof rec, BeyondTheEnd(n));
  CloseFile(now.file);
  return now;
}

bool StartPass(RunState& state, RunResources& resources, UserFilePass& pass) {
  FileStatus opened;
  const OpenFile* reading = nullptr;
  if (!FindAndOpenUserFile(state, resources, pass.found, pass.records, pass.file, opened,
                           reading)) {
    return false;
  }
  if (reading != &pass.file) pass.held = reading;
  return true;
}

namespace {

/// What the pass reads, decided at its first records: the copy that stood for the file when the
/// pass began, else a copy taken now, with its index; or a copy just taken that changed while it
/// was read, for this pass alone; or the file in blocks.
void ChooseWhatThePassReads(RunState& state, RunResources& resources, UserFilePass& pass,
                            bool alike) {
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  pass.chosen = true;
  if (pass.records == nullptr) {
    if (!TakeUserFileCopy(state, resources, pass.found, pass.file)) return;
    pass.records = &kept.records;
    if (!CopyProven(kept)) return;
  }
  CandidateIndexRec& index = kept.index;
  if (index.generation != kept.generation || (alike && !index.alike) ||
      index.closed_too != state.check_inactive) {
    // A copy read again in place with few records changed: those records' entries alone.
    bool updated =
        !alike && index.closed_too == state.check_inactive && kept.compared_with != 0 &&
        index.generation == kept.compared_with &&
        kept.changed.size() <= pass.records->size() / 8 + 1 &&
        UpdateIndex(index, *pass.records, kept.changed, kept.compared_count, kept.generation);
    if (!updated) BuildIndex(index, *pass.records, kept.generation, alike, state.check_inactive);
  }
  pass.index = &index;
}

}  // namespace

bool NextRecords(RunState& state, RunResources& resources, UserFilePass& pass,
                 const ExaminedFields& examined, PassRecords& out) {
  if (pass.done) return false;
  if (!pass.chosen) ChooseWhatThePassReads(state, resources, pass, examined.compare.AnyAlike());
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  out = PassRecords();
  if (pass.records != nullptr) {
    // A copy is given whole, at once: through its index, or every record in turn.
    pass.done = true;
    const std::vector<UserRec>& records = *pass.records;
    out.records = records.data();
    if (pass.index == nullptr) {
      out.count = records.size();
      return true;
    }
    // The examined user is mostly the copy's record of his number, as ReadUser took him from it.
    size_t n = static_cast<size_t>(state.CurrentUser);
    bool own = n >= 1 && n <= records.size() &&
               std::memcmp(&records[n - 1], &state.examined, sizeof(UserRec)) == 0;
    // Where every run of his holds one value, the runs are the matches: no record is read. With
    // the alike comparisons, only the records his alike keys and typo links name are read.
    const bool alike_apart = examined.compare.AnyAlike() && pass.index->alike;
    if (own && ExactMatches(*pass.index, records, examined, state.CurrentUser, kept.exact_matches,
                            alike_apart)) {
      out.matches = kept.exact_matches.data();
      out.match_count = kept.exact_matches.size();
      if (!alike_apart) return true;
      AlikeCandidates(*pass.index, examined, state.CurrentUser, kept.candidates);
    } else {
      Candidates(*pass.index, examined, own ? state.CurrentUser : 0, kept.candidates);
    }
    out.numbers = kept.candidates.data();
    out.count = kept.candidates.size();
    if (pass.index->alike && pass.index->alike_keys.size() == records.size()) {
      out.alike_keys = pass.index->alike_keys.data();
      out.handle_skeletons_exact = own && OwnSkeletonRunExact(*pass.index, state.CurrentUser, true);
      out.name_skeletons_exact = own && OwnSkeletonRunExact(*pass.index, state.CurrentUser, false);
    }
    // Only the records one typo away need the one-typo rules.
    out.typo_known =
        own && TypoLinksOf(pass.index->typo, state.CurrentUser, out.typo_links, out.typo_count);
    return true;
  }
  // The file, in blocks, into the block the run keeps for it.
  std::vector<UserRec>& block = kept.block;
  if (block.size() < kRecordsPerBlock) block.resize(kRecordsPerBlock);
  constexpr size_t kBlockBytes = kRecordsPerBlock * kUserRecSize;
  size_t bytes = ReadSome(pass.held != nullptr ? *pass.held : pass.file, pass.offset, block.data(),
                          kBlockBytes);
  pass.offset += static_cast<int64_t>(bytes);
  pass.done = bytes < kBlockBytes;
  size_t records = bytes / kUserRecSize;
  size_t nameable = static_cast<size_t>(std::numeric_limits<int32_t>::max() - pass.last_number);
  if (records >= nameable) {
    records = nameable;
    pass.done = true;
  }
  out.records = block.data();
  out.count = records;
  out.first_number = pass.last_number + 1;
  pass.last_number += static_cast<int32_t>(records);
  return true;
}

void EndPass(UserFilePass& pass) {
  CloseFile(pass.file);
}

DupeLineRecords RecordsForDupeLines(RunState& state, RunResources& resources, bool shows_any) {
  UserFileCacheRec& kept = UserFileCacheOf(resources);
  DupeLineRecords records;
  if (kept.keep && kept.watched && kept.records.size() >= static_cast<size_t>(state.CurrentUser) &&
      StillWatched(kept)) {
    records.copy = &kept.records;
    records.generation = kept.generation;
    // As the re-reads would leave it: the record count of the file.
    if (shows_any) state.UserCount = static_cast<int32_t>(kept.records.size());
  }
  return records;
}

const UserRec& DupeLineRecord(RunState& state, RunResources& resources, DupeLineRecords& records,
                              int32_t n) {
  if (records.copy != nullptr) return (*records.copy)[static_cast<size_t>(n) - 1];
  ReadUser(state, resources, n, records.reread);
  return records.reread;
}

}  // namespace tessivar
