#include "output/report.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostdata/readers.h"
#include "hostdata/user_file_copy.h"
#include "output/csv.h"
#include "output/groups.h"
#include "output/restrict_list.h"
#include "output/targets.h"
#include "platform/files/files.h"
#include "state/match_list.h"
#include "state/run_state.h"
#include "util/strings.h"

namespace tessivar {

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
// September has four letters, every other month three.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};

// The clock always gives a weekday 0-6 and a month 1-12; anything else is written as its number
// rather than read from beyond a table.
std::string DayName(uint16_t day_of_week) {
  return day_of_week < kDayNames.size() ? std::string(kDayNames[day_of_week])
                                        : LongToStr(day_of_week);
}

std::string MonthName(uint16_t month) {
  return month >= 1 && month <= kMonthNames.size() ? std::string(kMonthNames[month - 1])
                                                   : LongToStr(month);
}

std::string RuleLine() {
  return CharStr(80, static_cast<char>(196));
}

/// A field as the report writes it: as shown (FieldText), then its line ends, end-of-file marks
/// and ESC bytes as '?', so that no field can add a line or drive a terminal. Leading spaces and
/// every other byte stay.
std::string ReportField(const char* field, size_t width) {
  return LineSafe(FieldText(field, width));
}

/// Each header line goes out in one write, its CR LF included.
void WriteReportLine(const OpenFile& report, std::string line) {
  line += "\r\n";
  // A disk that fills up in the middle of the line leaves none of it.
  WriteLines(report, line);
}

/// An entry's lines as they are made, gathered to go out in few writes: a large report has
/// millions of Dupe lines, and a write for each would cost more than making them. They go out
/// when enough have gathered, before the restrict list is touched, at the end of the entry and
/// when the run ends during it, so the file holds what writing line by line would have left
/// there, and a failed write leaves only whole lines (WriteLines).
struct GatheredLines {
  const OpenFile& report;
  std::string lines;
};

constexpr size_t kGatheredBytes = 64 * 1024;

void WriteGathered(GatheredLines& gathered) {
  // Taken out first, so that lines whose write failed are not written again.
  std::string lines = std::move(gathered.lines);
  gathered.lines.clear();
  if (!lines.empty()) WriteLines(gathered.report, lines);
}

void AddEntryLine(GatheredLines& gathered, std::string_view line) {
  gathered.lines += line;
  gathered.lines += "\r\n";
  if (gathered.lines.size() >= kGatheredBytes) WriteGathered(gathered);
}

/// One position of a Dupe line's marks: its capital when the exact comparison matched, else its
/// small mark when the alike one did, else "-"; a comparison that is switched off shows "-".
char Mark(bool switched_on, bool exact, bool alike, char capital, char small) {
  if (!switched_on) return '-';
  return exact ? capital : alike ? small : '-';
}

/// The four mark characters of a Dupe line: H R # P for exact matches, h r ~ for alike ones.
std::string DupeMarks(const RunState& state, const MatchNode& node) {
  bool alike = state.CheckAlike;
  std::string marks;
  marks += Mark(state.CheckHandles, node.HandleMatch, alike && node.HandleAlike, 'H', 'h');
  marks += Mark(state.CheckNames, node.NameMatch, alike && node.NameAlike, 'R', 'r');
  marks += Mark(state.CheckPhones, node.PhoneMatch, alike && node.PhoneAlike, '#', '~');
  marks += Mark(state.CheckPasswords, node.PasswordMatch, false, 'P', 'P');
  return marks;
}

/// Whether the entry shows an exact match on any of its Dupe lines: one whose shown matches are
/// all alike is never restricted, however many phone matches the run has counted.
bool ShowsAnExactMatch(const RunState& state) {
  for (const MatchNode& node : state.MatchList) {
    if ((state.CheckHandles && node.HandleMatch) || (state.CheckNames && node.NameMatch) ||
        (state.CheckPhones && node.PhoneMatch) || (state.CheckPasswords && node.PasswordMatch)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ReportPath(const RunState& state) {
  // The separator always goes in, also after a data directory that ends in "\".
  return DataDirectory(state) + "\\TESSIVAR.TXT";
}

void WriteReportHeader(RunState& state) {
  // The user file is first read after the header is written, and the report must not be that
  // file either.
  FoundFile user_file;
  if (FindUserFile(state, user_file))
    NoteHostFileAt(state.host_files, state.fs, user_file.dos_path);
  NoteRunTargets(state);
  // The lock is taken before the report is emptied and held to the end of the run.
  state.run_lock = RunLock();
  OpenFile report =
      OpenRunTarget(state, kReportName, ReportPath(state), TargetOpen::kCreate, TargetLock::kRun);
  const RunDate& date = state.date;
  WriteReportLine(report, "Tessivar v1.01 Report for " + DayName(date.DayOfWeek) + " " +
                              MonthName(date.Month) + " " + LongToStr(date.Day) + ", " +
                              LongToStr(date.Year));
  WriteReportLine(report, RuleLine());
  CloseFile(report);
  if (state.WriteCsv) CreateCsv(state);
}

namespace {

/// A Dupe line's text after its marks: "#k handle (real name)".
std::string DupeTail(int32_t number, const UserRec& match) {
  return "#" + LongToStr(number) + " " + ReportField(match.Handle, sizeof match.Handle) + " (" +
         ReportField(match.RealName, sizeof match.RealName) + ")";
}

/// What one entry writes, gathered: its report lines and, with CSV=YES, a row of TESSIVAR.CSV
/// for each of its Dupe lines, gathered alike and written at the same moments.
struct EntryOutput {
  GatheredLines report;
  std::optional<GatheredLines> csv;
  bool restricted = false;  ///< the entry was added to RESTRICT.CBV
};

void WriteGathered(EntryOutput& out) {
  WriteGathered(out.report);
  if (out.csv) WriteGathered(*out.csv);
}

/// Adds the Dupe line of match `number`, whose record is `match` and whose text after the marks
/// is `tail` (DupeTail), to the entry, and its row to the CSV; with GROUPS=YES it links the two
/// accounts.
void AddDupeLine(RunState& state, EntryOutput& out, int32_t number, const std::string& marks,
                 const UserRec& match, const std::string& tail) {
  std::string& lines = out.report.lines;
  lines.append("Dupe:  {").append(marks).append("} ").append(tail).append("\r\n");
  if (lines.size() >= kGatheredBytes) WriteGathered(out.report);
  if (out.csv) {
    AddEntryLine(*out.csv,
                 CsvRow(state.CurrentUser, state.examined, number, match, marks, out.restricted));
  }
  if (state.ListGroups) LinkAccounts(state.linked_accounts, state.CurrentUser, number);
}

/// One Dupe line for each matched record, read again by its number before its line is made. While
/// the kept copy stands by its watch, the records are taken from it and the lines held back; the
/// watch is then asked once for the whole entry, before any of them goes out, and when it has
/// seen a change they are made again from records read again one by one. Either way each line
/// shows its record as the file holds it when the line is written. A file that no longer reaches
/// the examined user is read again too, so that the re-read ends the run as it must.
void AddDupeLines(RunState& state, EntryOutput& out) {
  const std::vector<UserRec>* copy = WatchedCopy(state.user_file);
  if (copy != nullptr && copy->size() >= static_cast<size_t>(state.CurrentUser)) {
    // A copy has millions of Dupe lines made from it: each record's text is made once.
    if (state.dupe_tails_generation != state.user_file.generation) {
      state.dupe_tails.assign(copy->size(), std::string());
      state.dupe_tails_generation = state.user_file.generation;
    }
    struct HeldLine {
      int32_t number;
      std::string marks;
    };
    std::vector<HeldLine> lines;
    for (const MatchNode& node : state.MatchList) {
      std::string marks = DupeMarks(state, node);
      if (marks == "----") continue;  // nothing switched on matched: no line, no re-read
      std::string& tail = state.dupe_tails[static_cast<size_t>(node.Number) - 1];
      if (tail.empty()) tail = DupeTail(node.Number, (*copy)[static_cast<size_t>(node.Number) - 1]);
      lines.push_back(HeldLine{node.Number, std::move(marks)});
    }
    if (StillWatched(state.user_file)) {
      // As the re-reads leave them: the record count of the file, the last record read.
      if (!lines.empty()) {
        state.UserCount = static_cast<int32_t>(copy->size());
        state.candidate = (*copy)[static_cast<size_t>(lines.back().number) - 1];
      }
      for (const HeldLine& line : lines) {
        size_t at = static_cast<size_t>(line.number) - 1;
        AddDupeLine(state, out, line.number, line.marks, (*copy)[at], state.dupe_tails[at]);
      }
      return;
    }
  }
  for (const MatchNode& node : state.MatchList) {
    std::string marks = DupeMarks(state, node);
    if (marks == "----") continue;  // nothing switched on matched: no line, no re-read
    // Matched records are not kept: each is read again by its number before its line is made.
    ReadUser(state, node.Number, state.candidate);
    AddDupeLine(state, out, node.Number, marks, state.candidate,
                DupeTail(node.Number, state.candidate));
  }
}

/// The lines of one entry, in order; the restrict list is appended to after its Phone line.
void WriteEntryLines(RunState& state, EntryOutput& out) {
  const UserRec& user = state.examined;

  std::string name_line;
  if (state.CheckHandles) {
    name_line += "Name:  #" + LongToStr(state.CurrentUser) + " " +
                 ReportField(user.Handle, sizeof user.Handle) + " ";
  }
  if (state.CheckNames) name_line += "(" + ReportField(user.RealName, sizeof user.RealName) + ")";
  AddEntryLine(out.report, name_line);

  if (state.CheckPhones) {
    std::string phone_line = "Phone: " + ReportField(user.Phone1, sizeof user.Phone1) + " / " +
                             ReportField(user.Phone2, sizeof user.Phone2);
    if (ShouldRestrict(state.RestrictThreshold, state.PhoneMatches) && ShowsAnExactMatch(state)) {
      // With --dry-run, "would be added": the CSV's restricted column says so as well.
      out.restricted = true;
      // The report's line is in the file before the restrict list is touched. A dry run checks
      // the list as the append would and leaves it as it is.
      AddEntryLine(out.report, phone_line + (state.DryRun ? " (Would be added to RESTRICT.CBV)"
                                                          : " (Added to RESTRICT.CBV)"));
      WriteGathered(out);
      if (state.DryRun) {
        CheckRestrictList(state);
      } else {
        AddToRestrictList(state, user.Phone1, user.Phone2);
      }
      ++state.UsersRestricted;
    } else {
      AddEntryLine(out.report, phone_line);
    }
  }

  if (state.CheckPasswords) AddEntryLine(out.report, "Pass:  " + PasswordMask(user));

  AddDupeLines(state, out);
  AddEntryLine(out.report, RuleLine());
}

}  // namespace

namespace {

/// A target as its name leads to it now: the one held open since the last entry when the name
/// still leads to that very file (a lookup and a stat, through the kept listings), else the file
/// opened anew with every check of a target. Another program may replace or move it between two
/// entries; the entries go where its name leads, as they would if each opened it.
const OpenFile& HeldTargetForEntry(RunState& state, HeldTarget& held, std::string_view name,
                                   const std::string& path) {
  if (held.file.fd >= 0) {
    FoundFile found;
    if (FindOrdinaryFile(state.fs, path, found, &state.target_lookup) &&
        found.status.device == held.device && found.status.inode == held.inode) {
      return held.file;
    }
    CloseFile(held.file);
  }
  held.file = OpenRunTarget(state, name, path, TargetOpen::kAppend);
  FileStatus status = StatusOf(held.file);
  held.device = status.device;
  held.inode = status.inode;
  return held.file;
}

const OpenFile& ReportForEntry(RunState& state) {
  return HeldTargetForEntry(state, state.report, kReportName, ReportPath(state));
}

const OpenFile& CsvForEntry(RunState& state) {
  return HeldTargetForEntry(state, state.csv, kCsvName, CsvPath(state));
}

}  // namespace

void CloseReport(RunState& state) {
  if (state.report.file.fd >= 0) CloseFile(state.report.file);
  if (state.csv.file.fd >= 0) CloseFile(state.csv.file);
}

void WriteReportEntry(RunState& state) {
  EntryOutput out{GatheredLines{ReportForEntry(state), {}}, std::nullopt};
  if (state.WriteCsv) out.csv.emplace(GatheredLines{CsvForEntry(state), {}});
  try {
    WriteEntryLines(state, out);
  } catch (...) {
    // The run ends during the entry: the lines made so far stay, as they would have been
    // written one by one.
    WriteGathered(out);
    throw;
  }
  WriteGathered(out);
}

void WriteReportGroups(RunState& state) {
  std::vector<std::string> lines = GroupLines(state.linked_accounts);
  if (lines.empty()) return;  // nothing linked: the report ends as it did
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // All of them or none: a full disk must not leave a part of the groups.
  WriteWhole(ReportForEntry(state), text);
}

}  // namespace tessivar
