// The index's two ways to name a user's candidates: a search by each of his values, and, for a user
// who is himself a record of the copy, the runs of his own entries. They must name the same
// records for every user and every set of comparisons.
#include "user_file_cache/candidate_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tessivar
