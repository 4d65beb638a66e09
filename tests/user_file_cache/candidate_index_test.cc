// The index's two ways to name a user's candidates: a search by each of his values, and, for a user
// who is himself a record of the copy, the runs of his own entries. They must name the same
// records for every user and every set of comparisons.
#include "user_file_cache/candidate_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compare/alike.h"
#include "support/fixture.h"

namespace tessivar {
namespace {

using testing::MakeUser;

/// Users that share values in every way the index keys them, and some that share nothing: blank
/// fields, the same phone twice, a phone in the other slot, placeholders, look-alike handles,
/// names and phones, and records that are no candidates (level 0, below 0).
std::vector<UserRec> MixedUsers() {
  return {
      MakeUser("Night Owl", "Ann Lee", "555-010-2233", "555-0144", "secret"),
      MakeUser("night owl", "Bob Ray", "555-0144", "", "other"),
      MakeUser("N1ght_0wl", "Lee, Ann", "(555)0102233", "", "SECRET"),
      MakeUser("", "", "", "", ""),
      MakeUser("", "", "", "", "", 20),
      MakeUser("Viper2", "Cy Dee", "555-0144", "555-0144", "pw"),
      MakeUser("Viper", "cy dee", "123-456-7890", "000-000-0000", "pw"),
      MakeUser("Al", "Al", "555-0199", "555-010-2233", "x"),
      MakeUser("Night Owl", "Ann Lee", "555-010-2233", "", "secret", 0),
      MakeUser("Night Owl", "Ann Lee", "555-010-2233", "", "secret", -1),
      MakeUser("Lark", "Di Eve", "010-2233", "", "lark"),
      MakeUser("Wren", "Ed Fox", "555-7777", "", "wren"),
  };
}

/// Enough users for the index's entries to be sorted by their keys' bytes (a few hundred of
/// each kind): values drawn from small pools, so that runs are long and short, with closed
/// accounts among them and MixedUsers' at the start.
std::vector<UserRec> ManyUsers() {
  std::vector<UserRec> users = MixedUsers();
  uint32_t seed = 1995;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  const char* const kPasswords[] = {"summer", "SUMMER", "coffee", "x", "", "phoenix"};
  for (int i = 0; i < 700; ++i) {
    std::string handle = "User " + std::to_string(next(400));
    std::string name = next(3) == 0 ? "Ann Lee" : "Name " + std::to_string(next(500));
    std::string phone1 = "555-" + std::to_string(1000 + next(300));
    std::string phone2 = next(2) == 0 ? "" : "555-" + std::to_string(1000 + next(300));
    std::string password = next(4) == 0 ? "pw" + std::to_string(i) : kPasswords[next(6)];
    int16_t level = next(10) == 0 ? static_cast<int16_t>(next(3)) - 1 : 10;
    users.push_back(MakeUser(handle, name, phone1, phone2, password, level));
  }
  return users;
}

// Each kind of entry in the order a search relies on: by key, then by record number, for a few
// users and for many.
TEST(CandidateIndex, EntriesAreInTheOrderOfTheirKeysAndNumbers) {
  for (const std::vector<UserRec>& users : {MixedUsers(), ManyUsers()}) {
    for (bool alike : {false, true}) {
      CandidateIndexRec index;
      BuildIndex(index, users, 1, alike);
      for (const auto* entries :
           {&index.handles, &index.names, &index.phones, &index.passwords, &index.handle_skeletons,
            &index.name_skeletons, &index.phone_digits}) {
        EXPECT_TRUE(
            std::is_sorted(entries->begin(), entries->end(), [](const auto& a, const auto& b) {
              return a.key != b.key ? a.key < b.key : a.number < b.number;
            }));
      }
      if (users.size() > 256) {
        EXPECT_GT(index.passwords.size(), 256u);
      }
    }
  }
}

TEST(CandidateIndex, AUsersOwnRunsNameTheRecordsASearchWould) {
  const std::vector<UserRec> users = MixedUsers();
  CandidateIndexRec index;
  BuildIndex(index, users, 1, true);
  const Comparisons kAll{true, true, true, true, true, true, true};
  const Comparisons kExactOnly{true, true, true, true, false, false, false};
  const Comparisons kSome{false, true, true, false, false, true, true};
  const Comparisons kPhonesOnly{false, false, true, false, false, false, true};
  for (const Comparisons& checks : {kAll, kExactOnly, kSome, kPhonesOnly}) {
    for (bool blanks_match : {true, false}) {
      for (size_t i = 0; i < users.size(); ++i) {
        int32_t n = static_cast<int32_t>(i + 1);
        SCOPED_TRACE("user " + std::to_string(n) + (blanks_match ? "" : ", BLANKS=NO"));
        ExaminedFields examined = PrepareExamined(users[i], checks, blanks_match);
        std::vector<int32_t> searched, own;
        Candidates(index, examined, 0, searched);
        Candidates(index, examined, n, own);
        if (examined.typo.names || examined.typo.phones) {
          // The records one typo away are linked only among the copy's records: a search names
          // every record, of which the own runs name some.
          EXPECT_TRUE(std::includes(searched.begin(), searched.end(), own.begin(), own.end()));
        } else {
          EXPECT_EQ(own, searched);
        }
        // Not a hard-coded nothing: the users that share values find each other.
        if (checks.handles && n == 1) {
          EXPECT_NE(std::find(searched.begin(), searched.end(), 2), searched.end());
        }
      }
    }
  }
}

/// The exact comparisons of `examined` with `candidate`, as the scan makes them.
MatchNode Compared(const ExaminedFields& examined, const UserRec& candidate, int32_t k) {
  MatchNode node;
  node.Number = k;
  const Comparisons& c = examined.compare;
  node.HandleMatch = c.handles && FoldedNameEquals(candidate.Handle, examined.Handle);
  node.NameMatch = c.names && FoldedNameEquals(candidate.RealName, examined.RealName);
  node.PhoneMatch = c.phones && (PhoneFieldMatches(candidate.Phone1, examined) ||
                                 PhoneFieldMatches(candidate.Phone2, examined));
  node.PasswordMatch =
      c.passwords && FoldedWordEquals(LoadWord(candidate.Password), examined.Password);
  return node;
}

std::string Listed(const std::vector<MatchNode>& nodes) {
  std::string text;
  for (const MatchNode& n : nodes) {
    text += std::to_string(n.Number) + (n.HandleMatch ? "H" : "-") + (n.NameMatch ? "R" : "-") +
            (n.PhoneMatch ? "#" : "-") + (n.PasswordMatch ? "P" : "-") + " ";
  }
  return text;
}

/// For each user of `users` whose own runs decide, ExactMatches gives what comparing every
/// candidate gives.
void ExpectOwnRunsAreTheMatches(const std::vector<UserRec>& users) {
  CandidateIndexRec index;
  BuildIndex(index, users, 1, false);
  const Comparisons kExact{true, true, true, true, false, false, false};
  const Comparisons kSome{false, true, true, false, false, false, false};
  int decided = 0;
  for (const Comparisons& checks : {kExact, kSome}) {
    for (bool blanks_match : {true, false}) {
      for (size_t i = 0; i < users.size(); ++i) {
        int32_t n = static_cast<int32_t>(i + 1);
        SCOPED_TRACE("user " + std::to_string(n) + (blanks_match ? "" : ", BLANKS=NO"));
        ExaminedFields examined = PrepareExamined(users[i], checks, blanks_match);
        std::vector<MatchNode> matches;
        if (!ExactMatches(index, users, examined, n, matches)) continue;
        ++decided;
        std::vector<MatchNode> compared;
        for (size_t k = 0; k < users.size(); ++k) {
          if (users[k].ActiveLevel <= 0) continue;
          MatchNode node = Compared(examined, users[k], static_cast<int32_t>(k + 1));
          if (node.HandleMatch || node.NameMatch || node.PhoneMatch || node.PasswordMatch) {
            compared.push_back(node);
          }
        }
        EXPECT_EQ(Listed(matches), Listed(compared));
      }
    }
  }
  EXPECT_GT(decided, 10) << "the runs decide for most users here";
}

// Where the runs of a user's own record hold one value each, they are his matches: the same
// records and marks as comparing every candidate (himself among them), under every set of exact
// comparisons; never with alike comparisons, nor for a user who is no record of the copy.
TEST(CandidateIndex, ARecordsOwnRunsOfOneValueAreItsMatches) {
  for (const std::vector<UserRec>& users : {MixedUsers(), ManyUsers()}) {
    SCOPED_TRACE(std::to_string(users.size()) + " users");
    ExpectOwnRunsAreTheMatches(users);
  }
  const std::vector<UserRec> users = MixedUsers();
  CandidateIndexRec index;
  BuildIndex(index, users, 1, false);
  const Comparisons kExact{true, true, true, true, false, false, false};
  // Not for a user below level 0 (no runs of his own), nor with alike comparisons.
  std::vector<MatchNode> matches;
  EXPECT_FALSE(ExactMatches(index, users, PrepareExamined(users[9], kExact, true), 10, matches));
  CandidateIndexRec alike;
  BuildIndex(alike, users, 1, true);
  const Comparisons kAll{true, true, true, true, true, true, true};
  EXPECT_FALSE(ExactMatches(alike, users, PrepareExamined(users[0], kAll, true), 1, matches));
  // Nor for fields other than his record's.
  UserRec other = users[0];
  other.Phone1[0] = '9';
  EXPECT_FALSE(ExactMatches(index, users, PrepareExamined(other, kExact, true), 1, matches));
}

// Where a run of skeletons holds one skeleton and its numbers' tags tell its numbers apart, a
// record of the run is alike another exactly when their tags agree: the scan then makes no form.
// Two numbers whose tags meet (found among many) make their run one that is not proven.
TEST(CandidateIndex, ARunOfOneSkeletonDecidesByItsNumbersTags) {
  std::vector<UserRec> users = MixedUsers();
  users.push_back(MakeUser("Viper 7", "Cy Dee 2", "", "", "pw"));
  users.push_back(MakeUser("Night-Owl", "Ann Lee 3", "", "", "pw"));
  CandidateIndexRec index;
  BuildIndex(index, users, 1, true);
  int proven = 0;
  for (bool handles : {true, false}) {
    for (size_t i = 0; i < users.size(); ++i) {
      int32_t n = static_cast<int32_t>(i + 1);
      if (!OwnSkeletonRunExact(index, n, handles)) continue;
      ++proven;
      const CandidateIndexRec::AlikeKeys& own = index.alike_keys[i];
      for (size_t k = 0; k < users.size(); ++k) {
        const CandidateIndexRec::AlikeKeys& theirs = index.alike_keys[k];
        if ((handles ? theirs.handle != own.handle : theirs.name != own.name)) continue;
        AlikeNameRec a, b;
        auto make = handles ? MakeHandleSkeleton : MakeNameSkeleton;
        make(handles ? users[i].Handle : users[i].RealName, a);
        make(handles ? users[k].Handle : users[k].RealName, b);
        uint32_t ta = handles ? own.handle_tag : own.name_tag;
        uint32_t tb = handles ? theirs.handle_tag : theirs.name_tag;
        EXPECT_EQ(NamesAlike(a, b), ta == 0 || tb == 0 || ta == tb)
            << "records " << n << " and " << k + 1;
      }
    }
  }
  EXPECT_GT(proven, 8);

  // Two numbers of one tag.
  std::unordered_map<uint32_t, int> seen;
  int first = 0, second = 0;
  for (int number = 1; second == 0; ++number) {
    auto [at, added] =
        seen.emplace(FieldNumberTag(MakeUser("Viper" + std::to_string(number), "").Handle), number);
    if (!added) first = at->second, second = number;
  }
  std::vector<UserRec> met = {MakeUser("Viper" + std::to_string(first), "Ann Lee"),
                              MakeUser("Viper" + std::to_string(second), "Bob Ray")};
  BuildIndex(index, met, 1, true);
  EXPECT_FALSE(OwnSkeletonRunExact(index, 1, true));
  EXPECT_TRUE(OwnSkeletonRunExact(index, 1, false));  // a run of one
  AlikeNameRec a, b;
  MakeHandleSkeleton(met[0].Handle, a);
  MakeHandleSkeleton(met[1].Handle, b);
  EXPECT_FALSE(NamesAlike(a, b));
}

/// The entries and runs of an index, as text, to compare two indexes whole.
std::string Described(const CandidateIndexRec& index) {
  std::string text;
  for (const auto* entries : {&index.handles, &index.names, &index.phones, &index.passwords}) {
    for (const CandidateIndexRec::Entry& entry : *entries) {
      text += std::to_string(entry.key) + ":" + std::to_string(entry.number) + " ";
    }
    text += "| ";
  }
  for (const auto* exact :
       {&index.handles_exact, &index.names_exact, &index.phones_exact, &index.own_runs_exact}) {
    for (uint8_t flag : *exact) text += std::to_string(flag);
    text += " | ";
  }
  for (const auto* numbers : {&index.handle_numbers, &index.name_numbers, &index.phone_numbers,
                              &index.password_numbers}) {
    for (int32_t number : *numbers) text += std::to_string(number) + " ";
    text += "| ";
  }
  for (const auto& runs : index.runs) {
    for (const CandidateIndexRec::Run& run : runs) {
      text += std::to_string(run.begin) + "-" + std::to_string(run.end) + " ";
    }
    text += "/ ";
  }
  return text + "generation " + std::to_string(index.generation);
}

// An index brought up to date for the records of a copy that changed is the index built afresh
// over the copy as it is now: a value changed, shared or no longer shared, an account closed or
// opened, its second phone made its first's, records added at the end or gone from it.
TEST(CandidateIndex, BroughtUpToDateItIsTheIndexBuiltAfresh) {
  struct Case {
    const char* change;
    std::function<void(std::vector<UserRec>&)> make;
  };
  const Case cases[] = {
      {"nothing", [](std::vector<UserRec>&) {}},
      {"a handle that now shares another's",
       [](std::vector<UserRec>& u) { u[10] = MakeUser("WREN", "Di Eve", "010-2233", "", "lark"); }},
      {"a shared real name no longer shared",
       [](std::vector<UserRec>& u) { u[6] = MakeUser("Viper", "Zed", "1", "", "pw"); }},
      {"an account closed and one opened",
       [](std::vector<UserRec>& u) {
         u[0].ActiveLevel = 0;
         u[8].ActiveLevel = 5;
       }},
      {"a second phone made the first's",
       [](std::vector<UserRec>& u) {
         u[1] = MakeUser("night owl", "Bob Ray", "555-0144", "555-0144", "other");
       }},
      {"records added",
       [](std::vector<UserRec>& u) {
         u.push_back(MakeUser("Wren", "Ann Lee", "555-0144", "", "x"));
         u.push_back(MakeUser("Kite", "Kit", "", "", "secret"));
       }},
      {"records gone from the end", [](std::vector<UserRec>& u) { u.resize(8); }},
      {"the first and the last changed",
       [](std::vector<UserRec>& u) {
         u.front() = MakeUser("Wren", "Ed Fox", "555-7777", "", "wren");
         u.back() = MakeUser("Night Owl", "x", "", "", "");
       }},
  };
  for (const Case& c : cases) {
    for (bool closed_too : {false, true}) {
      for (const std::vector<UserRec>& before : {MixedUsers(), ManyUsers()}) {
        SCOPED_TRACE(std::string(c.change) + (closed_too ? ", INACTIVE=YES" : "") + ", " +
                     std::to_string(before.size()) + " users");
        std::vector<UserRec> after = before;
        c.make(after);
        std::vector<int32_t> changed;
        for (size_t i = 0; i < after.size(); ++i) {
          if (i >= before.size() || std::memcmp(&before[i], &after[i], sizeof(UserRec)) != 0) {
            changed.push_back(static_cast<int32_t>(i + 1));
          }
        }
        CandidateIndexRec updated;
        BuildIndex(updated, before, 1, false, closed_too);
        ASSERT_TRUE(UpdateIndex(updated, after, changed, before.size(), 2));
        CandidateIndexRec built;
        BuildIndex(built, after, 2, false, closed_too);
        EXPECT_EQ(Described(updated), Described(built));
      }
    }
  }
  // The alike keys are made whole only.
  CandidateIndexRec alike;
  BuildIndex(alike, MixedUsers(), 1, true);
  EXPECT_FALSE(UpdateIndex(alike, MixedUsers(), {1}, MixedUsers().size(), 2));
  EXPECT_EQ(alike.generation, 1u);
}

}  // namespace
}  // namespace tessivar
