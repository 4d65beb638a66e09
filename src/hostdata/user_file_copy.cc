#include "hostdata/user_file_copy.h"

#include <algorithm>
#include <new>

#include "hostdata/readers.h"
#include "platform/files/unchanged.h"
#include "state/run_state.h"

namespace tessivar {

namespace {

/// Arms the watch on the user file `found` and on the names its lookup looked up: USERFILE.DAT in
/// the current directory, and in the data directory when the file was not found in the current
/// one. The lookup is then made again: a change between the first lookup and the arming would
/// not be told, so the file must still be the one found. False, with nothing watched, when the
/// watch cannot be armed or the file is no longer the one found.
bool ArmUserFileWatch(RunState& state, const FoundFile& found) {
  UserFileKeptRec& kept = state.user_file;
  std::vector<std::string> looked_up;
  for (const std::string& place :
       {std::string("USERFILE.DAT"), DataDirectory(state) + "\\USERFILE.DAT"}) {
    HostPath host = ResolveDosPath(state.fs, place);
    if (!host.ok) return false;
    looked_up.push_back(host.path);
    if (host.path == found.host_path) break;  // the lookup stopped here
  }
  // The names that the targets' lookups and checks look at are watched too, where the watch
  // covers their directories already: the host files, and every place of every target.
  std::vector<std::string> also;
  for (const HostFile& host_file : state.host_files) also.push_back(host_file.host_path);
  for (const RunTarget& target : state.targets.targets) {
    for (const std::string& place : target.dos_paths) {
      HostPath host = ResolveDosPath(state.fs, place);
      if (host.ok) also.push_back(host.path);
    }
  }
  if (!ArmWatch(kept.watch, {found.host_path}, looked_up, also)) return false;
  state.target_lookup.watch = &kept.watch;
  state.targets.lookup.watch = &kept.watch;
  FoundFile again;
  if (FindUserFile(state, again, &kept.lookup) && again.host_path == found.host_path &&
      SameStatus(again.status, found.status)) {
    return true;
  }
  DropWatch(kept.watch);
  return false;
}

}  // namespace

const std::vector<UserRec>* WatchedCopy(const UserFileKeptRec& kept) {
  return kept.keep && kept.watched ? &kept.records : nullptr;
}

bool StillWatched(UserFileKeptRec& kept) {
  if (!kept.keep || !kept.watched) return false;
  if (NothingChangedSince(kept.watch)) {
    ++kept.stood_by_watch;
    return true;
  }
  kept.watched = false;
  ++kept.watch_drops;
  kept.uses_before_rearming = int64_t{1} << std::min<int64_t>(kept.watch_drops, 12);
  return false;
}

bool FindKeptUserFile(RunState& state, FoundFile& found, const std::vector<UserRec>*& copy) {
  UserFileKeptRec& kept = state.user_file;
  copy = nullptr;
  if (StillWatched(kept)) {
    found = kept.watched_found;
    copy = &kept.records;
    return true;
  }
  if (!FindUserFile(state, found, &kept.lookup)) return false;
  if (!kept.keep || !StillUnchanged(kept.proof, found.status, FileClockNow())) return true;
  ++kept.stood_by_status;
  copy = &kept.records;
  // Armed again on the file as the status has just proven it: from the arming on, the watch
  // tells of every change, and its lookup made again finds the status the copy stands by.
  if (--kept.uses_before_rearming <= 0 && ArmUserFileWatch(state, found)) {
    kept.watched = true;
    kept.watched_found = found;
  }
  return true;
}

bool CopyProven(const UserFileKeptRec& kept) {
  return kept.proof.valid || kept.watched;
}

bool TakeUserFileCopy(RunState& state, const FoundFile& found, const OpenFile& file) {
  UserFileKeptRec& kept = state.user_file;
  if (!kept.keep) return false;
  const int64_t limit = MaxCopiedUserFileBytes();
  if (found.status.size > limit) {
    // Too large to keep: whatever an earlier, smaller file left goes.
    kept.proof.valid = false;
    kept.watched = false;
    DropWatch(kept.watch);
    kept.records = std::vector<UserRec>();
    return false;
  }
  FileStatus opened = StatusOf(file);
  if (!SameStatus(opened, found.status)) return false;
  // Either proof will do. A status too recent to prove a copy now, with no watch, is left to a
  // later pass; meanwhile the file is read in blocks, which costs less than copying a file that
  // may change again.
  kept.watched = false;
  bool watched = ArmUserFileWatch(state, found);
  bool stamped = ProofFor(found.status, FileClockNow()).valid &&
                 TrustsTimes(kept.lookup, file.fd, opened.device);
  int64_t read_at = FileClockNow();
  ReadProof proof = ProofFor(opened, read_at);
  stamped = stamped && proof.valid;
  if (!watched && !stamped) return false;
  kept.proof.valid = false;
  ++kept.generation;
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
        DropWatch(kept.watch);
        return false;
      }
      kept.records.resize(more);
    }
  } catch (const std::bad_alloc&) {
    // No room for a copy: this and later passes read in blocks.
    kept.records = std::vector<UserRec>();
    kept.keep = false;
    DropWatch(kept.watch);
    return false;
  }
  kept.records.resize(static_cast<size_t>(bytes) / kUserRecSize);
  // A change during the read leaves a copy of what this pass read, which proves nothing later.
  bool same = SameStatus(StatusOf(file), opened);
  kept.proof = stamped && same ? proof : ReadProof();
  kept.watched = watched && same;
  kept.watch_drops = 0;
  if (kept.watched) {
    kept.watched_found = found;
  } else {
    DropWatch(kept.watch);
  }
  return true;
}

}  // namespace tessivar
