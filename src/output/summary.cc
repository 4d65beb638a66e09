#include "output/summary.h"

#include <array>
#include <cstdio>

#include "options/explain.h"
#include "platform/process/host.h"
#include "state/run_state.h"
#include "util/strings.h"

namespace tessivar {

namespace {

/// The marks in the order the summary counts them: the exact ones by their places, then the
/// alike ones.
constexpr std::array<char, 7> kMarks = {'H', 'R', '#', 'P', 'h', 'r', '~'};

std::string Count(int64_t n, std::string_view one, std::string_view many) {
  return LongToStr(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string DateTimeText(const RunDate& when) {
  char text[64];  // room for six numbers of five digits
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", when.Year, when.Month, when.Day,
                when.Hour, when.Minute, when.Second);
  return text;
}

void CountDupeLine(WeekTotalsRec& totals, std::string_view marks) {
  ++totals.dupe_lines;
  // Each place has its capital or its small letter (the password's has no small one), or "-".
  constexpr size_t kSmall = 4;
  for (size_t place = 0; place < marks.size() && place < kSmall; ++place) {
    if (marks[place] == kMarks[place]) {
      ++totals.marks[place];
    } else if (place + kSmall < kMarks.size() && marks[place] == kMarks[place + kSmall]) {
      ++totals.marks[place + kSmall];
    }
  }
}

std::vector<std::string> FoldLine(std::string_view line) {
  constexpr size_t kWidth = 79;
  const std::string kContinued = "    ";
  std::vector<std::string> lines;
  std::string rest(line);
  while (rest.size() > kWidth) {
    size_t cut = rest.rfind(' ', kWidth);
    size_t start = lines.empty() ? 0 : kContinued.size();
    if (cut == std::string::npos || cut <= start) cut = kWidth;  // one word longer than a line
    lines.push_back(rest.substr(0, cut));
    size_t next = cut;
    while (next < rest.size() && rest[next] == ' ') ++next;
    rest = kContinued + rest.substr(next);
  }
  lines.push_back(rest);
  return lines;
}

std::vector<std::string> SummaryLines(const RunState& state) {
  const WeekTotalsRec& totals = state.week.totals;
  std::vector<std::string> lines;
  auto add = [&lines](const std::string& line) {
    for (std::string& part : FoldLine(line)) lines.push_back(std::move(part));
  };
  add("Summary: " + LongToStr(state.users_examined) + " users examined, " +
      Count(state.users_reported, "entry", "entries") + ", " +
      Count(totals.dupe_lines, "Dupe line", "Dupe lines"));

  // Only the marks of comparisons that are on.
  const std::array<bool, 7> on = {
      state.CheckHandles,
      state.CheckNames,
      state.CheckPhones,
      state.CheckPasswords,
      state.check_alike && state.CheckHandles,
      state.check_alike && state.CheckNames,
      state.check_alike && state.CheckPhones,
  };
  std::string marks;
  for (size_t i = 0; i < kMarks.size(); ++i) {
    if (!on[i]) continue;
    marks += marks.empty() ? "  marks: " : ", ";
    marks += std::string(1, kMarks[i]) + " " + LongToStr(totals.marks[i]);
  }
  add(marks);
  // The lines of other opt-in keys' own counts go here, each as "  <what>: <count>".
  if (state.list_weak_passwords) {
    add("  guessable passwords: " + LongToStr(static_cast<int64_t>(state.guessable.lines.size())));
  }
  if (state.CheckPhones) {
    std::string restricted = "  restricted: " + Count(state.users_restricted, "user", "users") +
                             ", " + Count(totals.numbers_added, "number", "numbers") +
                             (state.dry_run ? " would be added" : " added");
    if (!state.repeats) restricted += ", " + LongToStr(totals.already_there) + " already there";
    add(restricted);
  }
  if (state.read_known) {
    add("  known pairs left out: " +
        LongToStr(static_cast<int64_t>(state.week.known.pairs_left_out.size())));
  }
  add("  options: " + SettingsWords(state));
  add("  started " + DateTimeText(state.date) + ", ended " + DateTimeText(LocalDateNow()));
  return lines;
}

}  // namespace tessivar
