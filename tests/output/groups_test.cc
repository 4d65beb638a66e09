// The groups of linked accounts: which accounts form a group, the order of the groups and of
// their numbers, and the report's lines for them.
#include "output/groups.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tessivar {
namespace {

using Links = std::vector<std::pair<int32_t, int32_t>>;
using Groups = std::vector<std::vector<int32_t>>;

LinkedAccountsRec Linked(const Links& links) {
  LinkedAccountsRec linked;
  for (auto [a, b] : links) LinkAccounts(linked, a, b);
  return linked;
}

TEST(AccountGroups, LinkedDirectlyOrThroughOthersInTheirOrder) {
  struct Case {
    const char* what;
    Links links;
    Groups groups;
  };
  const std::vector<Case> cases = {
      {"nothing linked", {}, {}},
      {"one link, either way round", {{2, 1}, {1, 2}}, {{1, 2}}},
      {"linked through another", {{1, 2}, {3, 2}}, {{1, 2, 3}}},
      {"a chain met from its far end", {{5, 9}, {9, 2}, {4, 2}}, {{2, 4, 5, 9}}},
      {"two chains joined last", {{1, 7}, {3, 8}, {8, 7}}, {{1, 3, 7, 8}}},
      {"the largest group first", {{1, 2}, {4, 5}, {5, 6}}, {{4, 5, 6}, {1, 2}}},
      {"groups of one size by their lowest number",
       {{10, 11}, {20, 3}, {7, 12}},
       {{3, 20}, {7, 12}, {10, 11}}},
      {"numbers ascending, not in the order linked", {{30, 4}, {4, 17}, {17, 2}}, {{2, 4, 17, 30}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccountGroups(Linked(c.links)), c.groups) << c.what;
  }
}

TEST(AccountGroups, AMillionLinksOfOneLongChain) {
  // Linked from the far end on, each link to a lower number: a chain the lookups must shorten.
  LinkedAccountsRec linked;
  constexpr int32_t kAccounts = 1'000'000;
  for (int32_t k = kAccounts; k > 1; --k) LinkAccounts(linked, k, k - 1);
  Groups groups = AccountGroups(linked);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].size(), static_cast<size_t>(kAccounts));
  EXPECT_EQ(groups[0].front(), 1);
  EXPECT_EQ(groups[0].back(), kAccounts);
}

TEST(GroupLines, TheReportsLines) {
  EXPECT_EQ(GroupLines(Linked({})), std::vector<std::string>{});
  EXPECT_EQ(
      GroupLines(Linked({{2, 1}, {3, 1}, {4, 5}})),
      (std::vector<std::string>{"Groups of linked accounts: 2", "Group 1: 3 accounts: #1, #2, #3",
                                "Group 2: 2 accounts: #4, #5", std::string(80, '\xc4')}));
}

TEST(GroupLines, EachLineEndsBeforeColumn80) {
  Links links;
  for (int32_t k : {17, 120, 121, 400, 401, 402, 977, 1203, 1204, 3001, 3002, 4100, 4999}) {
    links.push_back({3, k});
  }
  EXPECT_EQ(GroupLines(Linked(links)),
            (std::vector<std::string>{
                "Groups of linked accounts: 1",
                "Group 1: 14 accounts: #3, #17, #120, #121, #400, #401, #402, #977, #1203,",
                "  #1204, #3001, #3002, #4100, #4999", std::string(80, '\xc4')}));
  // A group of a thousand accounts: every line within 79 columns, every number once, in order.
  links.clear();
  for (int32_t k = 1000000; k < 1001000; ++k) links.push_back({999999, k});
  std::vector<std::string> lines = GroupLines(Linked(links));
  std::string numbers;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_LT(lines[i].size(), 80u) << lines[i];
    if (i > 1) {
      EXPECT_EQ(lines[i].substr(0, 3), "  #") << lines[i];
      EXPECT_EQ(lines[i - 1].back(), ',') << lines[i - 1];
    }
    numbers += lines[i].substr(lines[i].find('#')) + " ";
  }
  std::string expected;
  for (int32_t k = 999999; k < 1001000; ++k) {
    expected += "#" + std::to_string(k) + (k + 1 < 1001000 ? ", " : " ");
  }
  EXPECT_EQ(numbers.size(), expected.size());
  EXPECT_EQ(numbers, expected);
}

TEST(IsStrongLink, ExactOrAlikePhoneOrTwoMarks) {
  struct Case {
    const char* marks;
    bool strong;
  };
  const std::vector<Case> cases = {
      {"H---", true},  {"-R--", true},  {"--#-", true},  {"--~-", true},  // one strong mark
      {"h---", false}, {"-r--", false}, {"---P", false},                  // one weak mark alone
      {"hr--", true},  {"h--P", true},  {"-r-P", true},                   // two weak marks
      {"----", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStrongLink(c.marks), c.strong) << c.marks;
}

}  // namespace
}  // namespace tessivar
