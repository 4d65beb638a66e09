// What the keys for a sysop's nightly runs keep during a run: the accounts and numbers that
// TESSIVAR.OK names (KNOWN=YES), the restrict list's numbers as read (REPEATS=NO), the log's
// lines (LOG=YES) and the counts of the summary (SUMMARY=YES). Without those keys it stays empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessivar {

/// A line of TESSIVAR.OK that names two or more records: every pair among them is known.
struct KnownRecordsLineRec {
  int line = 0;                  ///< its line number in the file, from 1
  std::vector<int32_t> records;  ///< in the order the line names them
  bool fingerprinted = false;    ///< it ends with "@" and a fingerprint
  uint32_t fingerprint = 0;
};

/// What TESSIVAR.OK tells a run (KNOWN=YES).
struct KnownRec {
  std::string dos_path;   ///< the file read; empty when there is none
  std::string host_path;  ///< for messages
  std::vector<KnownRecordsLineRec> record_lines;
  /// The digits of each PHONE line's number: a phone field with those digits matches nothing.
  std::vector<std::string> phones;
  /// For each record, the lines (indexes into record_lines) that still hold and name it.
  std::unordered_map<int32_t, std::vector<uint32_t>> lines_of;
  /// The known pairs that left a Dupe line out, each once (lower number in the high half).
  std::unordered_set<uint64_t> pairs_left_out;
};

/// REPEATS=NO: the restrict list's lines as read (trailing spaces and line end removed), and
/// where and in which file the reading stopped.
struct ListSeenRec {
  bool read = false;
  std::unordered_set<std::string> numbers;
  int64_t known_end = 0;  ///< just after the last line end read
  uint64_t device = 0;
  uint64_t inode = 0;
};

/// The counts of the summary and the log's end line.
struct WeekTotalsRec {
  int64_t dupe_lines = 0;
  /// Dupe lines by the mark at each place: H R # P, then h r ~.
  std::array<int64_t, 7> marks{};
  int64_t numbers_added = 0;  ///< lines appended to the list (a dry run: that would be)
  int64_t already_there = 0;  ///< numbers left out because the list held them (REPEATS=NO)
};

/// LOG=YES: how far the log has got.
struct LogStateRec {
  std::string program;  ///< the program and its version, as --version says: "tessivar 1.01"
  bool start_written = false;
  /// The added and kept lines not yet in the log, and when the first of them was made
  /// (MonotonicNs): they go out together, at least once a second.
  std::string pending;
  int64_t pending_since_ns = 0;
};

struct WeekRec {
  KnownRec known;
  ListSeenRec list_seen;
  WeekTotalsRec totals;
  LogStateRec log;
};

}  // namespace tessivar
