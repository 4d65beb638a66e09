// INACTIVE=YES: the closed accounts (level 0 or below) are compared too, marked "(closed)" in the
// report and in the CSV's own column, and never restrict anyone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/run_state.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::ReadFile;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kRule = std::string(80, '\xc4');

/// A banned caller (2, level 0) who signed up again as 1; 3 is below level 0, so both examined
/// and, for others, a closed account; 3 and 4 share a phone.
std::vector<UserRec> BannedAndBack() {
  return {
      MakeUser("Night Owl", "Ann Lee", "555-010-2233", "", "a"),
      MakeUser("Night Owl", "Ann Lee", "555-010-2233", "", "b", 0),
      MakeUser("Carl", "Carl Jones", "555-7777", "", "c", -1),
      MakeUser("Dave", "Dan Brown", "555-7777", "", "d"),
  };
}

TEST(ClosedAccounts, ComparedMarkedAndNeverRestricting) {
  Bbs bbs;
  bbs.WriteFiles(BannedAndBack(), "RESTRICT=1\r\nCSV=YES\r\nGROUPS=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);
  const std::string header = "Tessivar v1.01 Report for Wed Sept 6, 1995\r\n" + kRule + "\r\n";
  // Without the key only #3, examined below level 0, finds #4; nobody finds a closed account.
  EXPECT_EQ(bbs.Report(), header + Lines({
                                       "Name:  #3 Carl (Carl Jones)",
                                       "Phone: 555-7777 /  (Added to RESTRICT.CBV)",
                                       "Pass:  *",
                                       "Dupe:  {--#-} #4 Dave (Dan Brown)",
                                       kRule,
                                       "Groups of linked accounts: 1",
                                       "Group 1: 2 accounts: #3, #4",
                                       kRule,
                                   }));
  EXPECT_EQ(ReadFile(bbs.data + "/TESSIVAR.CSV"),
            Lines({"user,handle,real_name,match,match_handle,match_real_name,marks,restricted,"
                   "phone1,phone2,match_phone1,match_phone2",
                   "3,Carl,Carl Jones,4,Dave,Dan Brown,--#-,yes,555-7777,,555-7777,"}));

  bbs.WriteFiles(BannedAndBack(), "RESTRICT=1\r\nCSV=YES\r\nGROUPS=YES\r\nINACTIVE=YES\r\n");
  ASSERT_EQ(bbs.Run(), 0) << ScreenText(bbs.resources.console);
  // #1's only match is closed: no phone match is counted, so #3's exact one with #4 is the first.
  // #4's only match is #3, closed: the count has reached 1, yet #4 is not restricted. A closed
  // account links for the groups as any other.
  EXPECT_EQ(bbs.Report(), header + Lines({
                                       "Name:  #1 Night Owl (Ann Lee)",
                                       "Phone: 555-010-2233 / ",
                                       "Pass:  *",
                                       "Dupe:  {HR#-} #2 Night Owl (Ann Lee) (closed)",
                                       kRule,
                                       "Name:  #3 Carl (Carl Jones)",
                                       "Phone: 555-7777 /  (Added to RESTRICT.CBV)",
                                       "Pass:  *",
                                       "Dupe:  {--#-} #4 Dave (Dan Brown)",
                                       kRule,
                                       "Name:  #4 Dave (Dan Brown)",
                                       "Phone: 555-7777 / ",
                                       "Pass:  *",
                                       "Dupe:  {--#-} #3 Carl (Carl Jones) (closed)",
                                       kRule,
                                       "Groups of linked accounts: 2",
                                       "Group 1: 2 accounts: #1, #2",
                                       "Group 2: 2 accounts: #3, #4",
                                       kRule,
                                   }));
  EXPECT_EQ(bbs.state.PhoneMatches, 1);
  EXPECT_EQ(bbs.state.users_restricted, 1);
  EXPECT_EQ(
      ReadFile(bbs.data + "/TESSIVAR.CSV"),
      Lines({"user,handle,real_name,match,match_handle,match_real_name,marks,restricted,closed,"
             "phone1,phone2,match_phone1,match_phone2",
             "1,Night Owl,Ann Lee,2,Night Owl,Ann Lee,HR#-,no,yes,555-010-2233,,555-010-2233,",
             "3,Carl,Carl Jones,4,Dave,Dan Brown,--#-,yes,no,555-7777,,555-7777,",
             "4,Dave,Dan Brown,3,Carl,Carl Jones,--#-,no,yes,555-7777,,555-7777,"}));
}

TEST(ClosedAccounts, APhoneMatchWithOneIsNoneOfTheEntrysOwn) {
  // #4's entry has an exact handle match with #5, active, and its only phone match with #3,
  // closed: restricted by the run-total rule, not under OWNPHONE=YES.
  std::vector<UserRec> users = BannedAndBack();
  users.push_back(MakeUser("Dave", "Eve Fox", "", "", "e"));
  Bbs bbs;
  for (bool own_phone : {false, true}) {
    bbs.WriteFiles(users, std::string("RESTRICT=0\r\nINACTIVE=YES\r\n") +
                              (own_phone ? "OWNPHONE=YES\r\n" : ""));
    ASSERT_EQ(bbs.Run(), 0);
    size_t entry = bbs.Report().find("Name:  #4 ");
    ASSERT_NE(entry, std::string::npos);
    std::string phone_line = bbs.Report().substr(entry, bbs.Report().find("Pass:", entry) - entry);
    EXPECT_EQ(phone_line.find("(Added to RESTRICT.CBV)") != std::string::npos, !own_phone)
        << phone_line;
  }
}

}  // namespace
}  // namespace tessivar
