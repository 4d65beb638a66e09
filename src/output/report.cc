#include "output/report.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/version.h"
#include "hostdata/readers.h"
#include "output/csv.h"
#include "output/groups.h"
#include "output/guessable.h"
#include "output/restrict_list.h"
#include "output/restrict_numbers.h"
#include "output/summary.h"
#include "output/target_files.h"
#include "output/targets.h"
#include "platform/files/files.h"
#include "platform/process/signals.h"
#include "state/match_list.h"
#include "state/run_state.h"
#include "user_file_cache/user_file_cache.h"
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

constexpr std::array<char, 80> kRuleLine = [] {
  std::array<char, 80> rule{};
  rule.fill(static_cast<char>(196));
  return rule;
}();

std::string_view RuleLine() {
  return std::string_view(kRuleLine.data(), kRuleLine.size());
}

/// Appends a field as the report writes it: as shown (FieldView), then its line ends,
/// end-of-file marks and ESC bytes as '?', so that no field can add a line or drive a terminal.
/// Leading spaces and every other byte stay.
void AppendReportField(std::string& out, const char* field, size_t width) {
  AppendLineSafe(out, FieldView(field, width));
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
/// there, and a failed write leaves only whole lines (WriteLines). A line is made in place at the
/// end of `lines`, piece by piece, and counts once it is ended (EndLine): a line the run ended
/// inside is never written.
struct GatheredLines {
  const OpenFile& report;
  std::string& lines;  ///< kept from entry to entry (RunResources), so its room is made once
  size_t whole = 0;    ///< the end of the last ended line
  size_t enough = 0;   ///< what makes a write of its own, in the middle of an entry
};

constexpr size_t kGatheredBytes = 64 * 1024;
/// The CSV's rows, twice the report's bytes, go out in larger writes: a write costs the system
/// less for each byte the more it writes at once.
constexpr size_t kGatheredCsvBytes = 256 * 1024;

/// The lines gathered for `report` in `buffer`: after what the last entry held back, if anything
/// (whole lines only, RunResources::entry_tail_pending), so that they go out in the same write.
GatheredLines Gather(const OpenFile& report, std::string& buffer, size_t enough = kGatheredBytes) {
  return GatheredLines{report, buffer, buffer.size(), enough};
}

void WriteGathered(GatheredLines& gathered) {
  // Emptied also when the write fails, so that lines whose write failed are not written again.
  struct Emptied {
    GatheredLines& gathered;
    ~Emptied() {
      gathered.lines.clear();
      gathered.whole = 0;
    }
  } emptied{gathered};
  if (gathered.whole > 0) {
    WriteLines(gathered.report, std::string_view(gathered.lines).substr(0, gathered.whole));
  }
}

/// Counts the line made at the end of the gathered lines, its line end included, as ended.
void LineEnded(GatheredLines& gathered) {
  gathered.whole = gathered.lines.size();
  if (gathered.whole >= gathered.enough) WriteGathered(gathered);
}

/// Ends the line made at the end of the gathered lines.
void EndLine(GatheredLines& gathered) {
  gathered.lines += "\r\n";
  LineEnded(gathered);
}

void AddEntryLine(GatheredLines& gathered, std::string_view line) {
  gathered.lines += line;
  EndLine(gathered);
}

/// One position of a Dupe line's marks: its capital when the exact comparison matched, else its
/// small mark when the alike one did, else "-"; a comparison that is switched off shows "-".
char Mark(bool switched_on, bool exact, bool alike, char capital, char small) {
  if (!switched_on) return '-';
  return exact ? capital : alike ? small : '-';
}

/// The four mark characters of a Dupe line: H R # P for exact matches, h r ~ for alike ones.
struct DupeMarksText {
  std::array<char, 4> marks;
  /// Nothing switched on matched: no line, no re-read.
  bool None() const { return marks == std::array<char, 4>{'-', '-', '-', '-'}; }
  operator std::string_view() const { return std::string_view(marks.data(), marks.size()); }
};

/// DupeMarks with the alike comparisons switched on.
DupeMarksText AlikeDupeMarks(const RunState& state, const MatchNode& node) {
  return DupeMarksText{{
      Mark(state.CheckHandles, node.HandleMatch, node.HandleAlike, 'H', 'h'),
      Mark(state.CheckNames, node.NameMatch, node.NameAlike, 'R', 'r'),
      Mark(state.CheckPhones, node.PhoneMatch, node.PhoneAlike, '#', '~'),
      Mark(state.CheckPasswords, node.PasswordMatch, false, 'P', 'P'),
  }};
}

inline DupeMarksText DupeMarks(const RunState& state, const MatchNode& node) {
  if (state.check_alike) return AlikeDupeMarks(state, node);
  // Without the alike comparisons, from a table of the exact ones that matched and are on.
  static constexpr auto kExact = [] {
    std::array<DupeMarksText, 16> marks{};
    for (unsigned bits = 0; bits < 16; ++bits) {
      marks[bits] = DupeMarksText{{(bits & 1) != 0 ? 'H' : '-', (bits & 2) != 0 ? 'R' : '-',
                                   (bits & 4) != 0 ? '#' : '-', (bits & 8) != 0 ? 'P' : '-'}};
    }
    return marks;
  }();
  unsigned on = unsigned{state.CheckHandles} | unsigned{state.CheckNames} << 1 |
                unsigned{state.CheckPhones} << 2 | unsigned{state.CheckPasswords} << 3;
  unsigned matched = unsigned{node.HandleMatch} | unsigned{node.NameMatch} << 1 |
                     unsigned{node.PhoneMatch} << 2 | unsigned{node.PasswordMatch} << 3;
  return kExact[on & matched];
}

/// Whether the entry shows an exact match with an active account on any of its Dupe lines: one
/// whose shown matches are all alike, or all with closed accounts, is never restricted, however
/// many phone matches the run has counted.
bool ShowsAnExactMatch(const RunState& state) {
  for (const MatchNode& node : state.MatchList) {
    if (node.Closed) continue;
    if ((state.CheckHandles && node.HandleMatch) || (state.CheckNames && node.NameMatch) ||
        (state.CheckPhones && node.PhoneMatch) || (state.CheckPasswords && node.PasswordMatch)) {
      return true;
    }
  }
  return false;
}

/// OWNPHONE=YES: whether one of the entry's Dupe lines shows an exact phone match ("#") with an
/// active account.
bool ShowsAnExactPhoneMatch(const RunState& state) {
  if (!state.CheckPhones) return false;
  for (const MatchNode& node : state.MatchList) {
    if (node.PhoneMatch && !node.Closed) return true;
  }
  return false;
}

}  // namespace

std::string ReportPath(const RunState& state) {
  // The separator always goes in, also after a data directory that ends in "\".
  return DataDirectory(state) + "\\TESSIVAR.TXT";
}

void WriteReportHeader(RunState& state, RunResources& resources) {
  // The user file is first read after the header is written, and the report must not be that
  // file either.
  FoundFile user_file;
  if (FindUserFile(state, resources, user_file))
    NoteHostFileAt(resources.host_files, resources.fs, user_file.dos_path);
  NoteRunTargets(state, resources);
  // The lock is taken before the report is emptied and held to the end of the run.
  resources.run_lock = RunLock();
  OpenFile report = OpenRunTarget(resources, kReportName, ReportPath(state), TargetOpen::kCreate,
                                  TargetLock::kRun);
  const RunDate& date = state.date;
  WriteReportLine(report, "Tessivar v" + std::string(kVersion) + " Report for " +
                              DayName(date.DayOfWeek) + " " + MonthName(date.Month) + " " +
                              LongToStr(date.Day) + ", " + LongToStr(date.Year));
  WriteReportLine(report, std::string(RuleLine()));
  CloseFile(report);
  if (state.write_csv) CreateCsv(state, resources);
}

namespace {

/// Appends a Dupe line's text after its marks: "#k handle (real name)".
void AppendDupeTail(std::string& out, int32_t number, const UserRec& match) {
  out += '#';
  out += Decimal(number);
  out += ' ';
  AppendReportField(out, match.Handle, sizeof match.Handle);
  out += " (";
  AppendReportField(out, match.RealName, sizeof match.RealName);
  out += ')';
}

/// What one entry writes, gathered: its report lines and, with CSV=YES, a row of TESSIVAR.CSV
/// for each of its Dupe lines, gathered alike and written at the same moments, but for the report's
/// write before the restrict list, which the rows wait past (RunResources::entry_tail_pending).
struct EntryOutput {
  GatheredLines report;
  std::optional<GatheredLines> csv;
  bool restricted = false;  ///< the entry was added to RESTRICT.CBV
};

void WriteGathered(EntryOutput& out) {
  WriteGathered(out.report);
  if (out.csv) WriteGathered(*out.csv);
}

/// Where a Dupe line's marks stand in it: "Dupe:  {" is before them.
constexpr size_t kDupeMarksAt = 8;

/// Appends the Dupe line of match `number`, whose record is `match`, with "----" for its marks
/// and its line end.
void AppendDupeLine(std::string& out, int32_t number, const UserRec& match) {
  out += "Dupe:  {----} ";
  AppendDupeTail(out, number, match);
  out += "\r\n";
}

/// Puts `marks` into the Dupe line that `lines` ends with, made by AppendDupeLine from `start`
/// on, and " (closed)" before its line end for a closed account.
void MarkDupeLine(std::string& lines, size_t start, DupeMarksText marks, bool closed) {
  std::memcpy(lines.data() + start + kDupeMarksAt, marks.marks.data(), marks.marks.size());
  if (closed) lines.replace(lines.size() - 2, 2, " (closed)\r\n");
}

/// What a Dupe line counts for besides its text: the summary's totals (SUMMARY=YES) and, with
/// GROUPS=YES, the link of the two accounts. A weak link (one h, r or P alone) stays in the entry
/// but joins no group.
void NoteDupeLine(RunState& state, int32_t number, DupeMarksText marks) {
  if (state.write_summary) CountDupeLine(state.week.totals, marks);
  if (state.list_groups && IsStrongLink(marks)) {
    LinkAccounts(state.linked_accounts, state.CurrentUser, number);
  }
}

/// Adds the Dupe line of match `number`, whose record is `match`, to the entry, and its row to
/// the CSV; with GROUPS=YES it links the two accounts. A match with a closed account (INACTIVE=YES)
/// ends in " (closed)", and its row says so in the CSV's column that only that key adds. Its text
/// is `made` (AppendDupeLine's, made once for a record of the copy, with `of_copy`), else made in
/// place from `match`.
void AddDupeLine(RunState& state, RunResources& resources, EntryOutput& out, int32_t number,
                 DupeMarksText marks, const UserRec& match, std::string_view made, bool of_copy,
                 bool closed) {
  std::string& lines = out.report.lines;
  const size_t start = lines.size();
  if (of_copy) {
    lines += made;
  } else {
    AppendDupeLine(lines, number, match);
  }
  MarkDupeLine(lines, start, marks, closed);
  LineEnded(out.report);
  if (out.csv) {
    // A row is made as the report's line is: the examined user's columns once for the entry, a
    // record of the copy's once for the copy, and the row copied from them in one piece.
    std::string& user = resources.entry_csv_user;
    if (user.empty()) {
      AppendCsvAccount(user, state.CurrentUser, state.examined);
      std::string& user_phones = resources.entry_csv_user_phones;
      user_phones.clear();
      AppendCsvPhonesOf(user_phones, state.examined, state.CheckPhones);
      for (bool closed_one : {false, true}) {
        std::string& middle = resources.entry_csv_middle[closed_one ? 1 : 0];
        middle.clear();
        AppendCsvMiddle(middle, out.restricted, state.check_inactive, closed_one, user_phones);
      }
    }
    // The match's text: made once for a record of the copy, kept with the others in one piece.
    std::string_view account, phones;
    if (of_copy) {
      if (resources.csv_accounts_generation != resources.dupe_lines_generation ||
          resources.csv_match_at.size() != resources.dupe_line_at.size()) {
        resources.csv_match_at.assign(resources.dupe_line_at.size(), CsvMatchAt());
        resources.csv_match_texts.clear();
        resources.csv_accounts_generation = resources.dupe_lines_generation;
      }
      CsvMatchAt& at = resources.csv_match_at[static_cast<size_t>(number) - 1];
      std::string& texts = resources.csv_match_texts;
      if (at.account == 0) {
        const size_t start = texts.size();
        const size_t length = AppendCsvMatchText(texts, number, match, state.CheckPhones);
        at = {start, static_cast<uint32_t>(length),
              static_cast<uint32_t>(texts.size() - start - length)};
      }
      account = std::string_view(texts).substr(at.place, at.account);
      phones = std::string_view(texts).substr(at.place + at.account, at.phones);
    } else {
      std::string& text = resources.entry_csv_match;
      text.clear();
      const size_t length = AppendCsvMatchText(text, number, match, state.CheckPhones);
      account = std::string_view(text).substr(0, length);
      phones = std::string_view(text).substr(length);
    }
    AppendCsvRow(out.csv->lines, user, account, marks, resources.entry_csv_middle[closed ? 1 : 0],
                 phones);
    LineEnded(*out.csv);
  }
  NoteDupeLine(state, number, marks);
}

/// Makes the Dupe line of record `number` of the copy, `match`, as AppendDupeLine does, into the
/// lines kept for the copy; returns where it is (RunResources::dupe_line_at).
[[gnu::noinline]] uint64_t MakeCopyDupeLine(RunResources& resources, int32_t number,
                                            const UserRec& match) {
  const size_t start = resources.dupe_lines.size();
  AppendDupeLine(resources.dupe_lines, number, match);
  uint64_t at = uint64_t{start} << 8 | (resources.dupe_lines.size() - start);
  resources.dupe_line_at[static_cast<size_t>(number) - 1] = at;
  return at;
}

/// The Dupe line of record `number` of the copy `copy`: made at its first use for the copy, then
/// kept.
std::string_view CopyDupeLine(RunResources& resources, int32_t number,
                              const std::vector<UserRec>& copy) {
  uint64_t at = resources.dupe_line_at[static_cast<size_t>(number) - 1];
  if (at == 0) at = MakeCopyDupeLine(resources, number, copy[static_cast<size_t>(number) - 1]);
  return std::string_view(resources.dupe_lines.data() + (at >> 8), at & 0xFF);
}

/// AddDupeLine of each match of the entry, its record from the copy `copy`, without CSV=YES:
/// each line is its record's line made once, copied in with its marks put in.
void AddCopyDupeLines(RunState& state, RunResources& resources, EntryOutput& out,
                      const std::vector<UserRec>& copy) {
  GatheredLines& gathered = out.report;
  std::string& lines = gathered.lines;
  // The matches' records and lines lie anywhere in memory: each is fetched before it is needed,
  // the record where its line is still to be made, else the line.
  for (const MatchNode& node : state.MatchList) {
    const size_t at = static_cast<size_t>(node.Number) - 1;
    const uint64_t line = resources.dupe_line_at[at];
    if (line == 0) {
      __builtin_prefetch(copy[at].Handle);
      __builtin_prefetch(copy[at].RealName + sizeof copy[at].RealName - 1);
    } else {
      __builtin_prefetch(resources.dupe_lines.data() + (line >> 8));
    }
  }
  for (const MatchNode& node : state.MatchList) {
    DupeMarksText marks = DupeMarks(state, node);
    if (marks.None()) continue;
    std::string_view made = CopyDupeLine(resources, node.Number, copy);
    const size_t start = lines.size();
    lines.append(made.data(), made.size());
    MarkDupeLine(lines, start, marks, node.Closed);
    LineEnded(gathered);
    NoteDupeLine(state, node.Number, marks);
  }
}

/// One Dupe line for each matched record, as the file holds it when the line is written: from the
/// kept copy while its watch, asked once for the whole entry, says that nothing changed, else read
/// again by its number (RecordsForDupeLines).
void AddDupeLines(RunState& state, RunResources& resources, EntryOutput& out) {
  bool shows_any = false;
  for (const MatchNode& node : state.MatchList)
    shows_any = shows_any || !DupeMarks(state, node).None();
  DupeLineRecords records = RecordsForDupeLines(state, resources, shows_any);
  // A copy has millions of Dupe lines made from it: each record's line is made once, into one
  // string for them all.
  if (records.copy != nullptr && resources.dupe_lines_generation != records.generation) {
    resources.dupe_lines.clear();
    resources.dupe_line_at.assign(records.copy->size(), 0);
    resources.dupe_lines_generation = records.generation;
  }
  if (records.copy != nullptr && !out.csv) {
    AddCopyDupeLines(state, resources, out, *records.copy);
    return;
  }
  for (const MatchNode& node : state.MatchList) {
    DupeMarksText marks = DupeMarks(state, node);
    if (marks.None()) continue;
    const UserRec& match = DupeLineRecord(state, resources, records, node.Number);
    std::string_view made;
    if (records.copy != nullptr) made = CopyDupeLine(resources, node.Number, *records.copy);
    AddDupeLine(state, resources, out, node.Number, marks, match, made, records.copy != nullptr,
                node.Closed);
  }
}

/// The lines of one entry, in order; the restrict list is appended to after its Phone line.
void WriteEntryLines(RunState& state, RunResources& resources, EntryOutput& out) {
  const UserRec& user = state.examined;

  std::string& lines = out.report.lines;
  if (state.CheckHandles) {
    lines += "Name:  #";
    lines += Decimal(state.CurrentUser);
    lines += ' ';
    AppendReportField(lines, user.Handle, sizeof user.Handle);
    lines += ' ';
  }
  if (state.CheckNames) {
    lines += '(';
    AppendReportField(lines, user.RealName, sizeof user.RealName);
    lines += ')';
  }
  EndLine(out.report);

  if (state.CheckPhones) {
    lines += "Phone: ";
    AppendReportField(lines, user.Phone1, sizeof user.Phone1);
    lines += " / ";
    AppendReportField(lines, user.Phone2, sizeof user.Phone2);
    if (ShouldRestrict(state.RestrictThreshold, state.PhoneMatches) && ShowsAnExactMatch(state) &&
        (!state.own_phone || ShowsAnExactPhoneMatch(state))) {
      // With --dry-run, "would be added": the CSV's restricted column says so as well.
      out.restricted = true;
      // The report's line is in the file before the restrict list changes. A dry run checks the
      // list as the append would and leaves it as it is.
      RestrictExaminedUser(state, resources, [&out, &resources](std::string_view ending) {
        AddEntryLine(out.report, ending);
        // The CSV's rows tell nothing of the list: those of the entries before wait on, until
        // enough have gathered for a write of their own (or until they are due as any held
        // lines are), rather than going out in a write for each entry.
        WriteGathered(out.report);
        if (!out.csv || out.csv->whole == 0) resources.entry_tail_since_ns = 0;
      });
      ++state.users_restricted;
    } else {
      EndLine(out.report);
    }
  }

  if (state.CheckPasswords) {
    lines += "Pass:  ";
    AddEntryLine(out.report, PasswordMask(user));
  }

  AddDupeLines(state, resources, out);
  AddEntryLine(out.report, RuleLine());
}

}  // namespace

namespace {

/// Writes what the last entry held back to the files it was gathered for, still held open.
void WriteHeldBackLines(RunResources& resources) {
  resources.entry_tail_pending = false;
  resources.entry_tail_since_ns = 0;
  // As the entry's end would have written them: the report's lines, then the CSV's rows.
  GatheredLines report = Gather(resources.report.file, resources.entry_lines);
  GatheredLines csv = Gather(resources.csv.file, resources.entry_csv_rows, kGatheredCsvBytes);
  if (report.whole > 0) WriteGathered(report);
  if (csv.whole > 0) WriteGathered(csv);
}

/// A target as its name leads to it now: the one held open since the last entry when the name
/// still leads to that very file (a lookup and a stat, through the kept listings), else the file
/// opened anew with every check of a target. What the last entry held back goes to the file it was
/// made for before that file is let go. Another program may replace or move it between two
/// entries; the entries go where its name leads, as they would if each opened it.
const OpenFile& HeldTargetForEntry(RunResources& resources, HeldTarget& held, std::string_view name,
                                   const std::string& path) {
  if (held.file.fd >= 0) {
    FoundFile found;
    if (FindWatchedFile(&UserFileCacheOf(resources).watched_names, resources.fs, path, found,
                        resources.target_lookup) &&
        found.status.device == held.device && found.status.inode == held.inode) {
      return held.file;
    }
    WriteEntryTail(resources);
    CloseFile(held.file);
  }
  held.file = OpenRunTarget(resources, name, path, TargetOpen::kAppend);
  FileStatus status = StatusOf(held.file);
  held.device = status.device;
  held.inode = status.inode;
  return held.file;
}

const OpenFile& ReportForEntry(RunState& state, RunResources& resources) {
  return HeldTargetForEntry(resources, resources.report, kReportName, ReportPath(state));
}

const OpenFile& CsvForEntry(RunState& state, RunResources& resources) {
  return HeldTargetForEntry(resources, resources.csv, kCsvName, CsvPath(state));
}

}  // namespace

void WriteEntryTail(RunResources& resources) {
  if (resources.entry_tail_pending) WriteHeldBackLines(resources);
}

void WriteEntryTailWhenDue(RunResources& resources) {
  if (!resources.entry_tail_pending) return;
  if (SignalWaiting() || MonotonicNs() - resources.entry_tail_since_ns >= kEntryTailWaitNs) {
    WriteHeldBackLines(resources);
  }
}

void WriteEntryTailAfterAnError(RunResources& resources) noexcept {
  try {
    WriteEntryTail(resources);
  } catch (...) {
    // The run ends with the error that stopped it; a report that cannot take these lines either
    // is left as it is.
    resources.entry_lines.clear();
    resources.entry_csv_rows.clear();
  }
}

void CloseReport(RunResources& resources) {
  WriteEntryTail(resources);
  if (resources.report.file.fd >= 0) CloseFile(resources.report.file);
  if (resources.csv.file.fd >= 0) CloseFile(resources.csv.file);
  CloseRestrictList(resources);
}

void WriteReportEntry(RunState& state, RunResources& resources) {
  // Both files as their names lead to them first: one that is let go takes what the last entry
  // held back for it with it.
  const OpenFile& report = ReportForEntry(state, resources);
  const OpenFile* csv = state.write_csv ? &CsvForEntry(state, resources) : nullptr;
  EntryOutput out{Gather(report, resources.entry_lines), std::nullopt};
  if (csv != nullptr) {
    out.csv.emplace(Gather(*csv, resources.entry_csv_rows, kGatheredCsvBytes));
    resources.entry_csv_user.clear();
  }
  resources.entry_tail_pending = false;
  try {
    WriteEntryLines(state, resources, out);
  } catch (...) {
    // The run ends during the entry: the lines made so far stay, as they would have been
    // written one by one.
    WriteGathered(out);
    throw;
  }
  // An entry that wrote its first lines before the restrict list was appended to holds its last
  // ones back for the next entry's first write (WriteEntryTailWhenDue); any other goes out in
  // one write, as before, so that no more than one entry's last lines ever wait.
  if (!out.restricted) {
    WriteGathered(out);
    return;
  }
  if (out.report.whole == 0 && (!out.csv || out.csv->whole == 0)) return;
  if (resources.entry_tail_since_ns == 0) resources.entry_tail_since_ns = MonotonicNs();
  resources.entry_tail_pending = true;
}

void WriteReportSummary(RunState& state, RunResources& resources) {
  std::string text;
  for (const std::string& line : SummaryLines(state)) text += line + "\r\n";
  text += RuleLine();
  text += "\r\n";
  WriteEntryTail(resources);
  // All of it or none, as the groups.
  WriteWhole(ReportForEntry(state, resources), text);
}

namespace {

/// Appends lines that follow the last entry, each with its line end.
void WriteEndLines(RunState& state, RunResources& resources,
                   const std::vector<std::string>& lines) {
  if (lines.empty()) return;  // nothing to list: the report ends as it did
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteEntryTail(resources);
  // All of them or none: a full disk must not leave a part of a list.
  WriteWhole(ReportForEntry(state, resources), text);
}

}  // namespace

void WriteReportGuessable(RunState& state, RunResources& resources) {
  WriteEndLines(state, resources, GuessableLines(state.guessable));
}

void WriteReportGroups(RunState& state, RunResources& resources) {
  WriteEndLines(state, resources, GroupLines(state.linked_accounts));
}

}  // namespace tessivar
