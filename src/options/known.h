// TESSIVAR.OK (KNOWN=YES): the pairs of accounts and the phone numbers that the sysop has judged
// and that a run leaves out. Looked up as TESSIVAR.CFG is (the current directory, then PATH),
// read once at the start; missing is no error. CP437 text, CR LF or LF lines, ";" starts a
// comment, blank lines are ignored, case does not matter. A line is either two or more record
// numbers ("#12 #47", every pair among them known), with an optional fingerprint of those records
// ("@5f3a09c2", FNV-1a over their handle, real name and phone fields) that must still hold, or
// "PHONE" and a number, whose phone fields match nothing and are never added to the list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_fs.h"
#include "state/records.h"
#include "state/week.h"

namespace tessivar {

struct RunResources;
struct RunState;

inline constexpr std::string_view kKnownName = "TESSIVAR.OK";

/// What one line of TESSIVAR.OK says.
struct KnownLineRead {
  enum Kind : uint8_t { kNothing, kRecords, kPhone, kUnreadable };
  Kind kind = kNothing;
  std::vector<int32_t> records;  ///< kRecords: in the line's order
  bool fingerprinted = false;    ///< kRecords: a fingerprint follows the numbers
  uint32_t fingerprint = 0;
  std::string phone;         ///< kPhone: the number as written
  std::string phone_digits;  ///< kPhone: its digits
  bool comment = false;      ///< the line has a comment (";" and what follows)
  std::string why;           ///< kUnreadable: why it cannot be read
};

/// Reads one line (without its line end) as a run reads it.
KnownLineRead ReadKnownLine(std::string_view line);
/// The lines of TESSIVAR.OK's bytes, each without its line end (CR LF or LF); no line after a
/// last line end.
std::vector<std::string> CutKnownLines(std::string_view bytes);
/// How --check tells a line: its first words say what it is, e.g. "known: every two of #12, #47"
/// or "cannot be read: ...".
std::vector<std::string> ExplainKnownLine(const KnownLineRead& read);

/// The fingerprint of `records` in this order: FNV-1a (32 bits) over each one's handle, real
/// name, phone 1 and phone 2 fields as stored (40 + 40 + 12 + 12 bytes); never the password.
uint32_t KnownFingerprint(const std::vector<UserRec>& records);
/// The line that tessivar --known writes for `numbers`: "#12 #47 @5f3a09c2".
std::string KnownLineText(const std::vector<int32_t>& numbers, uint32_t fingerprint);

/// The file a run would read: found as TESSIVAR.CFG is; false when there is none.
bool FindKnownFile(RunState& state, RunResources& resources, FoundFile& found);
/// The bytes of TESSIVAR.OK as found, read whole (the file noted as one the run reads, its name
/// in state.week.known): a UTF-8 byte-order mark skipped (`utf8_mark` says so), a UTF-16 file and
/// one larger than a list of accounts could be refused with exit code 3.
std::string ReadKnownBytes(RunState& state, RunResources& resources, const FoundFile& found,
                           bool* utf8_mark);
/// KNOWN=YES, at the start of the run: reads TESSIVAR.OK as found (a UTF-8 byte-order mark
/// skipped, a UTF-16 file refused with exit code 3), keeps its lines in state.week.known and notes
/// each line it cannot read on standard error.
void ReadKnownFile(RunState& state, RunResources& resources, const FoundFile& found);
/// Once the user file is known to be there: reads the records the lines name and drops each
/// fingerprinted line whose records no longer give its fingerprint, or that names a record the
/// file does not hold, with one note on standard error for each.
void CheckKnownRecords(RunState& state, RunResources& resources);

/// Whether a 12-byte phone field has the digits of a PHONE line (equal digits, or the last seven
/// of either when the other has exactly seven).
bool IsKnownPhone(const KnownRec& known, const char* field);
/// Whether records `a` and `b` are known to be fine together.
bool IsKnownPair(const KnownRec& known, int32_t a, int32_t b);
/// After the examined user's scan: the matches that are known pairs leave the match list, and
/// their phone matches the run's total, so that they count nowhere but on the screen (which has
/// shown what the scan saw).
void LeaveOutKnownPairs(RunState& state);

}  // namespace tessivar
