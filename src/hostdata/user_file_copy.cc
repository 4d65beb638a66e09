#include "hostdata/user_file_copy.h"

#include <new>

#include "platform/files/unchanged.h"

namespace tessivar {

const std::vector<UserRec>* StandingCopy(const UserFileKeptRec& kept, const FoundFile& found) {
  return kept.keep && StillUnchanged(kept.proof, found.status, FileClockNow()) ? &kept.records
                                                                               : nullptr;
}

bool TakeUserFileCopy(UserFileKeptRec& kept, const FoundFile& found, const OpenFile& file) {
  if (!kept.keep) return false;
  if (found.status.size > kMaxCopiedUserFileBytes) {
    // Too large to keep: whatever an earlier, smaller file left goes.
    kept.proof.valid = false;
    kept.records = std::vector<UserRec>();
    return false;
  }
  // A status too recent to prove a copy now is left to a later pass; meanwhile the file is read
  // in blocks, which costs less than copying a file that may change again.
  if (!ProofFor(found.status, FileClockNow()).valid) return false;
  FileStatus opened = StatusOf(file);
  if (!SameStatus(opened, found.status)) return false;
  if (!TrustsTimes(kept.lookup, file.fd, opened.device)) return false;

  int64_t read_at = FileClockNow();
  ReadProof proof = ProofFor(opened, read_at);
  if (!proof.valid) return false;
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
      if (more * kUserRecSize > static_cast<size_t>(kMaxCopiedUserFileBytes)) {
        kept.records = std::vector<UserRec>();
        return false;
      }
      kept.records.resize(more);
    }
  } catch (const std::bad_alloc&) {
    // No room for a copy: this and later passes read in blocks.
    kept.records = std::vector<UserRec>();
    kept.keep = false;
    return false;
  }
  kept.records.resize(static_cast<size_t>(bytes) / kUserRecSize);
  // A change during the read leaves a copy of what this pass read, which proves nothing later.
  kept.proof = SameStatus(StatusOf(file), opened) ? proof : ReadProof();
  return true;
}

}  // namespace tessivar
