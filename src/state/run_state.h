// The run's record: what one run knows and holds, made by the driver and owned by it for the whole
// run. It lies below the routines that use it, beside the plain data it holds (the host's record
// layouts and the match list), so that none of them reaches up to the driver. It is two records
// in one, and each routine takes the part it uses: the run's state (RunState: what the system's
// description names, the options, the totals, how the run is to end) and the run's resources
// (RunResources: the console, the file system, the files the run reads and writes and what it
// keeps of them between uses).
//
// Names: the system's own names stay as the system writes them (PascalCase: CurrentUser,
// UserCount, CheckHandles, RestrictThreshold, PhoneMatches, MatchList, UserMatchCount,
// ConfigLines); every other member is snake_case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "platform/process/host.h"
#include "platform/screen/console.h"
#include "state/guessable_passwords.h"
#include "state/linked_accounts.h"
#include "state/match_list.h"
#include "state/records.h"
#include "state/run_files.h"
#include "state/week.h"

namespace tessivar {

/// A target the run writes, held open from one entry to the next, and which file it is (device
/// and inode), to tell whether its name still leads to it.
struct HeldTarget {
  OpenFile file;
  uint64_t device = 0;
  uint64_t inode = 0;
  /// The restrict list: the change watch's arming under which it was opened and checked.
  uint64_t arming = 0;
};

struct UserFileCacheRec;  // user_file_cache/user_file_cache.h

/// The run's state: the values the system's description names, the options, the run's totals,
/// and what the run's end is to tell.
struct RunState {
  /// PATH in DOS form (directories separated by ';'), empty when unset.
  std::string path_variable;

  UserRec examined{};   ///< the examined-user buffer
  SysPathsRec paths{};  ///< the paths record, giving DataDir

  int32_t CurrentUser = 1;
  int32_t UserCount = 0;

  // The options. What each is before the options file is read, the start-up step sets
  // (SetStartingOptions in driver/run.h), and --check as a run does: none is set here.
  bool CheckHandles{};
  bool CheckNames{};
  bool CheckPhones{};
  bool CheckPasswords{};
  int32_t RestrictThreshold{};

  // The opt-in keys: each off unless the options file asks for it, so that a file without them
  // runs as it always did.
  /// ALIKE=YES: also match handles, real names and phones that look alike without being equal,
  /// each only where its exact comparison is switched on.
  bool check_alike{};
  /// BLANKS=NO makes it false: a blank handle, real name or password then never matches.
  bool blanks_match{};
  /// GROUPS=YES: the report ends with the groups of linked accounts.
  bool list_groups{};
  /// CSV=YES: the Dupe lines also go to TESSIVAR.CSV beside the report.
  bool write_csv{};
  // The keys for a sysop's nightly runs (state/week.h keeps what they need during the run).
  /// KNOWN=YES: TESSIVAR.OK names pairs of accounts and phone numbers that are left out.
  bool read_known{};
  /// REPEATS=NO makes it false: a number the restrict list holds, or a blank one, is not added.
  bool repeats{};
  /// OWNPHONE=YES: only an entry with an exact phone match of its own is restricted.
  bool own_phone{};
  /// LOG=YES: what the run did is appended to TESSIVAR.LOG beside the report.
  bool write_log{};
  /// SUMMARY=YES: the report ends with a summary of the run.
  bool write_summary{};
  /// INACTIVE=YES: each examined user is also compared with the closed accounts (level 0 or
  /// below); such a match is marked "(closed)" and never restricts anyone.
  bool check_inactive{};
  /// WEAK=YES: the report lists the examined accounts whose password can be guessed.
  bool list_weak_passwords{};
  WeekRec week;

  /// Run total of candidates that matched by phone. 64 bits: it must never wrap round and turn
  /// negative, which would silently stop all restricting.
  int64_t PhoneMatches = 0;

  MatchListRec MatchList;
  int32_t UserMatchCount = 0;

  /// WEAK=YES: the lists of common passwords, and the lines of the guessable ones found so far.
  GuessablePasswordsRec guessable;

  /// GROUPS=YES: the accounts linked by the Dupe lines written so far.
  LinkedAccountsRec linked_accounts;

  RunDate date;  ///< read once at start; a run past midnight keeps it

  /// The stored lines of the options file, in file order, each kept whole.
  std::vector<std::string> ConfigLines;

  // The run's totals, for the closing line.
  int32_t users_examined = 0;    ///< users the main loop read, inactive ones included
  int32_t users_reported = 0;    ///< users given an entry in the report
  int32_t users_restricted = 0;  ///< users whose phone numbers went (or would go) to the list

  /// --dry-run: the whole run as set up, but the restrict list is neither made nor changed; the
  /// Phone line and the closing line say what would have been done.
  bool dry_run = false;

  /// Lines for standard error (without "tessivar: " or line end), told once the console is
  /// finished so that none lands inside the status screen: a note on a setting taken otherwise
  /// than given, and why the run ended when it did not complete.
  std::vector<std::string> error_lines;

  /// The signal that interrupted the run (SIGINT, SIGTERM, ...); 0 when none did. The program
  /// then ends as that signal ends it.
  int interrupted_by = 0;
};

/// Where a record's text as a match in a row of TESSIVAR.CSV (CSV=YES) stands among the texts
/// made for the copy: its three columns and the comma after them (`account` bytes from
/// `place`), then its two phone columns with the row's CR LF (`phones` bytes). `account` 0: not
/// made yet.
struct CsvMatchAt {
  uint64_t place = 0;
  uint32_t account = 0;
  uint32_t phones = 0;
};

/// The run's resources: the console and the file system it runs on, the files it reads and
/// writes, and what it keeps of them from one use to the next.
struct RunResources {
  Console console;
  DosFs fs;

  /// The host files read this run, which no target (the report, the restrict list) may be.
  HostFiles host_files;
  /// The files the run writes, by the places each may lie at, so that none is opened as another
  /// (output/targets.h).
  RunTargets targets;
  /// Holds the run's lock from before the report is emptied to the end of the run, so that a
  /// second run on the same BBS ends before it writes anything.
  RunLock run_lock;

  /// The report and (CSV=YES) TESSIVAR.CSV, each held open from one entry to the next while its
  /// name still leads to it, so that an entry costs a lookup rather than an open and its checks.
  HeldTarget report;
  HeldTarget csv;
  /// The restrict list, held open between appends (its lock given up after each) while the
  /// change watch stands since it was opened and it passes its checks as it is
  /// (output/restrict_list.h).
  HeldTarget restrict_list;
  /// What the lookups of the report and the restrict list keep between calls: the directories'
  /// listings, while their status proves them (platform/files/dos_fs.h).
  LookupMemo target_lookup;
  /// Each record's Dupe line as the report writes it, with "----" for its marks and its line end
  /// ("Dupe:  {----} #k handle (name)\r\n"), made once for each copy of the user file (its
  /// generation), where a record is first shown: all of them in `dupe_lines`, record k's at
  /// dupe_line_at[k - 1] (its place times 256 plus its length; 0: not made yet).
  std::string dupe_lines;
  std::vector<uint64_t> dupe_line_at;
  uint64_t dupe_lines_generation = 0;
  /// With CSV=YES, each record's text as a match in a row (its three columns, "k,handle,real
  /// name,", and its two phone columns with the row's end, ",phone1,phone2\r\n"), made once for
  /// each copy alike.
  std::string csv_match_texts;
  std::vector<CsvMatchAt> csv_match_at;
  uint64_t csv_accounts_generation = 0;
  /// An entry's report lines and CSV rows as they gather before they are written, kept from entry
  /// to entry so that their room is made once.
  std::string entry_lines;
  std::string entry_csv_rows;
  /// The last entry's lines after its last write (and its CSV rows alike), held back to go out
  /// with the next entry's first write: one write fewer for every entry. Written before anything
  /// else is written to the report, before a held file goes, before a signal is acted on, when
  /// the run ends however it ends, and at the latest kEntryTailWaitNs after the entry
  /// (output/report.h). The CSV's rows of restricted entries wait on past the next entry's first
  /// write, which is the report's alone, until 256 KiB of them have gathered or an entry that is
  /// not restricted ends, by the same rules and from the first entry whose rows wait.
  bool entry_tail_pending = false;
  int64_t entry_tail_since_ns = 0;
  /// The examined user's columns of the entry's CSV rows, made at its first row: his three, and
  /// the columns between the marks and the match's phones (AppendCsvMiddle), for an open
  /// account and for a closed one.
  std::string entry_csv_user;
  std::string entry_csv_user_phones;
  std::string entry_csv_middle[2];
  /// A match's text made in place, where it is read again rather than taken from the copy.
  std::string entry_csv_match;

  /// What the run keeps of the user file between its uses (user_file_cache/user_file_cache.h:
  /// UserFileCacheOf makes it at the first use). The run is its only owner.
  std::shared_ptr<UserFileCacheRec> user_file_cache;
};

/// The run's one record, both parts, as the driver makes it.
struct RunRec {
  RunState state;
  RunResources resources;
};

}  // namespace tessivar
