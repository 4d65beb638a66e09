#include "output/groups.h"

#include <algorithm>

#include "util/strings.h"

namespace tessivar {

namespace {

/// The record that `k`'s group is kept under; the chain is shortened on the way (each record on
/// it is then kept under the one two steps on), so that a million links stay cheap.
int32_t GroupOf(std::vector<int32_t>& parent, int32_t k) {
  while (parent[static_cast<size_t>(k)] != k) {
    int32_t& up = parent[static_cast<size_t>(k)];
    up = parent[static_cast<size_t>(up)];
    k = up;
  }
  return k;
}

}  // namespace

void LinkAccounts(LinkedAccountsRec& links, int32_t a, int32_t b) {
  std::vector<int32_t>& parent = links.parent;
  size_t highest = static_cast<size_t>(std::max(a, b));
  if (parent.size() <= highest) parent.resize(highest + 1, 0);
  for (int32_t k : {a, b}) {
    if (parent[static_cast<size_t>(k)] == 0) parent[static_cast<size_t>(k)] = k;
  }
  int32_t group_a = GroupOf(parent, a);
  int32_t group_b = GroupOf(parent, b);
  // Kept under the lower of the two, so that a group's top is its lowest record.
  if (group_a != group_b) {
    parent[static_cast<size_t>(std::max(group_a, group_b))] = std::min(group_a, group_b);
  }
}

std::vector<std::vector<int32_t>> AccountGroups(const LinkedAccountsRec& links) {
  const std::vector<int32_t>& parent = links.parent;
  // A record is kept under a lower one or under itself, so walking the records in order finds
  // each one's top from the top of the record it is kept under, already found; each group is met
  // first at its top, its lowest record, and filled in ascending order.
  std::vector<std::vector<int32_t>> groups;
  std::vector<size_t> group_of(parent.size(), 0);  // 1 + the index of each record's group
  for (size_t k = 1; k < parent.size(); ++k) {
    if (parent[k] == 0) continue;
    size_t up = static_cast<size_t>(parent[k]);
    if (up == k) {
      groups.emplace_back();
      group_of[k] = groups.size();
    } else {
      group_of[k] = group_of[up];
    }
    groups[group_of[k] - 1].push_back(static_cast<int32_t>(k));
  }
  // Found in the order of their lowest record; a stable sort by size keeps that among equals.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return groups;
}

bool IsStrongLink(std::string_view marks) {
  size_t shown = 0;
  for (char mark : marks) {
    if (mark == 'H' || mark == 'R' || mark == '#' || mark == '~') return true;
    if (mark != '-') ++shown;
  }
  return shown >= 2;
}

std::vector<std::string> GroupLines(const LinkedAccountsRec& links) {
  std::vector<std::vector<int32_t>> groups = AccountGroups(links);
  std::vector<std::string> lines;
  if (groups.empty()) return lines;
  lines.push_back("Groups of linked accounts: " + LongToStr(static_cast<int64_t>(groups.size())));
  for (size_t i = 0; i < groups.size(); ++i) {
    // Every group has two accounts at least: a link joins two.
    std::string line = "Group " + LongToStr(static_cast<int64_t>(i + 1)) + ": " +
                       LongToStr(static_cast<int64_t>(groups[i].size())) + " accounts:";
    for (size_t j = 0; j < groups[i].size(); ++j) {
      std::string number = "#" + LongToStr(groups[i][j]);
      if (j + 1 < groups[i].size()) number += ',';
      // The line is cut before column 80: a number that would reach it begins the next line.
      if (line.size() + 1 + number.size() >= kGroupLineEnd) {
        lines.push_back(std::move(line));
        line = " ";
      }
      line += ' ';
      line += number;
    }
    lines.push_back(std::move(line));
  }
  lines.push_back(CharStr(80, static_cast<char>(196)));
  return lines;
}

}  // namespace tessivar
