#include "output/log.h"

#include <functional>

#include "hostdata/readers.h"
#include "options/explain.h"
#include "output/summary.h"
#include "output/target_files.h"
#include "output/targets.h"
#include "platform/files/files.h"
#include "platform/process/host.h"
#include "platform/text/cp437.h"
#include "state/run_state.h"
#include "util/strings.h"

namespace tessivar {

namespace {

/// The start of a line: the time, "dry-run" for a dry run, and the line's word padded to seven,
/// with a space after it at least ("would add #12").
std::string LineStart(const RunState& state, std::string_view word) {
  std::string start = DateTimeText(LocalDateNow()) + (state.dry_run ? " dry-run " : " ");
  start += word;
  constexpr size_t kWordWidth = 7;
  start += std::string(word.size() < kWordWidth ? kWordWidth - word.size() : 1, ' ');
  return start;
}

/// Appends whole lines to the log, under its lock for this write. A log that a run cannot write
/// ends the run as a CSV that it cannot write does.
void AppendToLog(RunState& state, RunResources& resources, const std::string& lines,
                 const std::function<void()>& written) {
  if (resources.targets.targets.empty()) {
    // A run that ends before its report is made has noted nothing yet: the user file, where it
    // is, and every target's places come first, so that the log is none of them.
    FoundFile user_file;
    if (FindUserFile(state, resources, user_file)) {
      NoteHostFileAt(resources.host_files, resources.fs, user_file.dos_path);
    }
    NoteRunTargets(state, resources);
  }
  OpenFile log = OpenRunTarget(resources, kLogName, LogPath(state), TargetOpen::kCreateOrAppend,
                               TargetLock::kThisOpen);
  WriteWhole(log, lines);
  // In the log even when its close fails.
  written();
  CloseFile(log);
}

std::string StartLine(const RunState& state) {
  return LineStart(state, "start") + state.week.log.program + "  " + SettingsWords(state) + "\r\n";
}

/// "#12 N1ght_0wl  ": the record number and the handle, padded so that the numbers line up.
std::string UserText(const RunState& state) {
  std::string text = "#" + LongToStr(state.CurrentUser) + " ";
  AppendLineSafe(text, FieldView(state.examined.Handle, sizeof state.examined.Handle));
  constexpr size_t kHandleWidth = 10;
  size_t handle = text.size() - (LongToStr(state.CurrentUser).size() + 2);
  if (handle < kHandleWidth) text += std::string(kHandleWidth - handle, ' ');
  return text + " ";
}

}  // namespace

std::string LogPath(const RunState& state) {
  return DataDirectory(state) + "\\" + std::string(kLogName);
}

void LogStart(RunState& state, RunResources& resources) {
  AppendToLog(state, resources, StartLine(state),
              [&state] { state.week.log.start_written = true; });
}

void LogRestricted(RunState& state, RunResources& resources,
                   const std::vector<std::string_view>& added, bool already) {
  std::string line;
  if (added.empty()) {
    line = LineStart(state, "kept") + UserText(state);
    std::string numbers;
    for (const char* field : {state.examined.Phone1, state.examined.Phone2}) {
      std::string_view number = FieldView(field, sizeof state.examined.Phone1);
      if (number.empty() || !already) continue;
      if (!numbers.empty()) numbers += " / ";
      AppendLineSafe(numbers, number);
    }
    line += already ? numbers + " (already in RESTRICT.CBV)" : std::string("(no number to add)");
  } else {
    line = LineStart(state, state.dry_run ? "would add" : "added") + UserText(state);
    for (size_t i = 0; i < added.size(); ++i) {
      if (i > 0) line += " / ";
      if (added[i].empty()) {
        line += "(blank)";
      } else {
        AppendLineSafe(line, added[i]);
      }
    }
  }
  // The lines of the users go out together, at least once a second and before the end line: a
  // write of the log for each restricted user would cost as much as the list's own append.
  LogStateRec& log = state.week.log;
  int64_t now = MonotonicNs();
  if (log.pending.empty()) log.pending_since_ns = now;
  log.pending += line + "\r\n";
  constexpr int64_t kPendingAtMostNs = 1'000'000'000;
  constexpr size_t kPendingAtMostBytes = 64 * 1024;
  if (now - log.pending_since_ns >= kPendingAtMostNs || log.pending.size() >= kPendingAtMostBytes) {
    AppendToLog(state, resources, log.pending, [&log] { log.pending.clear(); });
  }
}

void LogEnd(RunState& state, RunResources& resources, std::string_view how) {
  std::string lines = state.week.log.start_written ? "" : StartLine(state);
  lines += state.week.log.pending;
  std::string totals = LongToStr(state.users_examined) + " users, " +
                       LongToStr(state.users_reported) + " entries, " +
                       LongToStr(state.users_restricted) +
                       (state.dry_run ? " to restrict, " : " restricted, ") +
                       LongToStr(state.week.totals.numbers_added) +
                       (state.dry_run ? " numbers to add" : " numbers added");
  lines += LineStart(state, "end") + LineSafe(HostTextToCp437(how)) + "  " + totals + "\r\n";
  AppendToLog(state, resources, lines, [&state] {
    state.week.log.start_written = true;
    state.week.log.pending.clear();
  });
}

bool IsRunLockRefusal(std::string_view message) {
  return message.starts_with("another Tessivar run is using ");
}

}  // namespace tessivar
