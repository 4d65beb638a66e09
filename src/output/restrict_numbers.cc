#include "output/restrict_numbers.h"

#include <string>
#include <vector>

#include "hostdata/readers.h"
#include "options/known.h"
#include "output/log.h"
#include "output/restrict_list.h"
#include "output/target_files.h"
#include "output/targets.h"
#include "platform/files/files.h"
#include "state/run_state.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

namespace {

constexpr size_t kPhoneWidth = sizeof UserRec::Phone1;

/// A number as the list's lines are compared with it: as the list gets it, trailing spaces and
/// line end removed.
std::string ListText(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return std::string(line);
}

/// Adds the lines of `bytes`, read from the list at `offset`, to what is seen of it; it is then
/// known to end after the last line end.
void AddListLines(ListSeenRec& seen, int64_t offset, std::string_view bytes) {
  size_t begin = 0;
  while (begin < bytes.size()) {
    size_t lf = bytes.find('\n', begin);
    std::string_view line = bytes.substr(begin, lf == std::string_view::npos ? lf : lf - begin);
    // A last line without its line end counts too; it is read again with what follows it.
    seen.numbers.insert(ListText(line));
    if (lf == std::string_view::npos) break;
    begin = lf + 1;
    seen.known_end = offset + static_cast<int64_t>(begin);
  }
}

/// Reads the list from `from` to its end into what is seen of it.
void ReadListFrom(ListSeenRec& seen, const OpenFile& list, int64_t from, int64_t size) {
  // Under each append's lock mostly nothing, or the two lines another node added.
  if (from >= size) return;
  std::string bytes(static_cast<size_t>(size - from), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    size_t more =
        ReadSome(list, from + static_cast<int64_t>(got), bytes.data() + got, bytes.size() - got);
    if (more == 0) break;  // it became shorter meanwhile
    got += more;
  }
  bytes.resize(got);
  AddListLines(seen, from, bytes);
}

/// What is seen of the list brought up to the file `list` as it is now: what was added since it
/// was known to end, or all of it when it is shorter than that or another file.
void CatchUpWithList(ListSeenRec& seen, const OpenFile& list) {
  FileStatus status = StatusOf(list);
  int64_t size = static_cast<int64_t>(status.size);
  if (!seen.read || status.device != seen.device || status.inode != seen.inode ||
      size < seen.known_end) {
    seen.numbers.clear();
    seen.known_end = 0;
  }
  seen.read = true;
  seen.device = status.device;
  seen.inode = status.inode;
  ReadListFrom(seen, list, seen.known_end, size);
}

/// The user's numbers that may go to the list before it is read: both by default; with KNOWN=YES
/// none that TESSIVAR.OK names; with REPEATS=NO no blank one and the second not when it is the
/// first again.
std::vector<const char*> NumbersToConsider(const RunState& state) {
  std::vector<const char*> numbers;
  for (const char* field : {state.examined.Phone1, state.examined.Phone2}) {
    if (state.read_known && IsKnownPhone(state.week.known, field)) continue;
    if (!state.repeats) {
      std::string text = ListText(LineSafe(FieldToStr(field, kPhoneWidth)));
      if (text.empty()) continue;
      if (!numbers.empty() && ListText(LineSafe(FieldToStr(numbers[0], kPhoneWidth))) == text)
        continue;
    }
    numbers.push_back(field);
  }
  return numbers;
}

/// REPEATS=NO: the numbers the list (as seen) does not hold, the others counted as there.
std::vector<const char*> NotInList(RunState& state, const std::vector<const char*>& numbers) {
  std::vector<const char*> missing;
  for (const char* field : numbers) {
    if (state.week.list_seen.numbers.contains(ListText(LineSafe(FieldToStr(field, kPhoneWidth))))) {
      ++state.week.totals.already_there;
    } else {
      missing.push_back(field);
    }
  }
  return missing;
}

bool HasNumberNotInList(const RunState& state, const std::vector<const char*>& numbers) {
  for (const char* field : numbers) {
    if (!state.week.list_seen.numbers.contains(
            ListText(LineSafe(FieldToStr(field, kPhoneWidth))))) {
      return true;
    }
  }
  return false;
}

void LogUser(RunState& state, RunResources& resources, const std::vector<const char*>& added,
             bool already) {
  if (!state.write_log) return;
  std::vector<std::string_view> texts;
  for (const char* field : added) texts.push_back(FieldView(field, kPhoneWidth));
  LogRestricted(state, resources, texts, already);
}

/// The numbers the user adds (a dry run: would add), counted and, with REPEATS=NO, seen as the
/// list's from now on.
void NoteAdded(RunState& state, const std::vector<const char*>& added) {
  state.week.totals.numbers_added += static_cast<int64_t>(added.size());
  if (state.repeats) return;
  for (const char* field : added) {
    state.week.list_seen.numbers.insert(ListText(LineSafe(FieldToStr(field, kPhoneWidth))));
  }
}

}  // namespace

void ReadRestrictListAtStart(RunState& state, RunResources& resources) {
  FoundFile found;
  if (!FindFile(resources.fs, kRestrictListName, DataDirectory(state), found,
                &resources.target_lookup)) {
    state.week.list_seen.read = false;
    return;
  }
  OpenFile list = OpenForReading(resources.fs, found.dos_path);
  CatchUpWithList(state.week.list_seen, list);
  CloseFile(list);
}

void RestrictExaminedUser(RunState& state, RunResources& resources,
                          const std::function<void(std::string_view ending)>& phone_line) {
  const UserRec& user = state.examined;
  if (state.repeats && !(state.read_known && !state.week.known.phones.empty())) {
    // Both numbers, as the list always got them: the Phone line is in the report before the
    // list is touched.
    phone_line(state.dry_run ? kWouldBeAddedEnding : kAddedEnding);
    if (state.dry_run) {
      CheckRestrictList(state, resources);
    } else {
      AddToRestrictList(state, resources, user.Phone1, user.Phone2);
    }
    NoteAdded(state, {user.Phone1, user.Phone2});
    LogUser(state, resources, {user.Phone1, user.Phone2}, false);
    return;
  }

  std::vector<const char*> numbers = NumbersToConsider(state);
  if (numbers.empty()) {
    phone_line(kNoNumberEnding);
    LogUser(state, resources, {}, false);
    return;
  }
  if (state.dry_run) {
    CheckRestrictList(state, resources);
    std::vector<const char*> added = state.repeats ? numbers : NotInList(state, numbers);
    phone_line(added.empty() ? kAlreadyThereEnding : kWouldBeAddedEnding);
    NoteAdded(state, added);
    LogUser(state, resources, added, added.empty());
    return;
  }
  if (!state.repeats && !HasNumberNotInList(state, numbers)) {
    // Every number is in the list as last read, which only ever grows: nothing to append, so the
    // list is neither opened nor locked.
    std::vector<const char*> none = NotInList(state, numbers);
    phone_line(kAlreadyThereEnding);
    LogUser(state, resources, none, true);
    return;
  }
  OpenFile& list = RestrictListForAppend(state, resources);
  // Under the list's lock: what other runs added since it was read counts too, so that two nodes
  // appending at once never add a number twice.
  if (!state.repeats) CatchUpWithList(state.week.list_seen, list);
  std::vector<const char*> added = state.repeats ? numbers : NotInList(state, numbers);
  phone_line(added.empty() ? kAlreadyThereEnding : kAddedEnding);
  if (!added.empty()) {
    std::string lines;
    for (const char* field : added) lines += RestrictLine(field);
    // All of them or none: a full disk never leaves a part of a number to be glued to the next.
    WriteWhole(list, lines);
    if (!state.repeats) state.week.list_seen.known_end += static_cast<int64_t>(lines.size());
  }
  EndRestrictListAppend(resources);
  NoteAdded(state, added);
  LogUser(state, resources, added, added.empty());
}

}  // namespace tessivar
