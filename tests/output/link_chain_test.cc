// The change watch and links in the middle of a path: the user file, or the data directory, is
// reached through a link that leads to a second link (L2), which the host points elsewhere during
// the run. Through the real kernel, in a temporary tree: the run that keeps a copy must show
// what a run that reads everything again shows, and a restrict list hard-linked to the user file
// of the tree switched to must be refused by both.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "state/run_state.h"
#include "support/bbs.h"
#include "support/fake_times.h"
#include "support/syscalls_guard.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {
namespace {

namespace fs = std::filesystem;
using testing::Bbs;
using testing::MakeUser;
using testing::UserFileBytes;
using testing::WriteFile;

/// The first tree: nobody matches anybody. The second: user 2 has two second accounts, by handle
/// and phone, so his entry adds his numbers to the restrict list.
std::vector<UserRec> FirstTree() {
  return {MakeUser("Alpha", "A One", "111", "", "a"), MakeUser("Beta", "B Two", "222", "", "b"),
          MakeUser("Gamma", "C Three", "333", "", "c"),
          MakeUser("Delta", "D Four", "444", "", "d")};
}
std::vector<UserRec> SecondTree() {
  return {MakeUser("Alpha", "A One", "111", "", "a"), MakeUser("Beta", "B Two", "555", "", "b"),
          MakeUser("beta", "B Too", "555", "", "x"), MakeUser("BETA", "B Also", "555", "", "y")};
}

struct ChainCase {
  const char* what;
  bool data_directory_linked;  ///< else the user file itself is the link
  bool list_planted;           ///< RESTRICT.CBV, hard-linked to the second tree's user file
};

/// `dir`/real1 and `dir`/real2 hold the two trees, `dir`/L2 leads to real1, and the BBS's data
/// directory (or its USERFILE.DAT) is a link through L2.
void BuildChain(Bbs& bbs, const ChainCase& c) {
  const std::string dir = bbs.dir / "";
  for (const char* tree : {"real1", "real2"}) {
    std::string place = dir + tree + (c.data_directory_linked ? "/DATA" : "");
    fs::create_directories(place);
    WriteFile(place + "/USERFILE.DAT",
              UserFileBytes(std::string(tree) == "real1" ? FirstTree() : SecondTree()));
  }
  fs::create_directory_symlink("real1", dir + "L2");
  std::string second_user_file =
      dir + (c.data_directory_linked ? "real2/DATA/USERFILE.DAT" : "real2/USERFILE.DAT");
  if (c.data_directory_linked) {
    fs::remove_all(bbs.data);
    fs::create_directory_symlink("../L2/DATA", bbs.data);
    // The report goes on where the data directory leads once it is switched.
    WriteFile(dir + "real2/DATA/TESSIVAR.TXT", "");
    if (c.list_planted) fs::create_hard_link(second_user_file, dir + "real2/DATA/RESTRICT.CBV");
  } else {
    fs::remove(bbs.UserFile());
    fs::create_symlink("../../L2/USERFILE.DAT", bbs.UserFile());
    if (c.list_planted) fs::create_hard_link(second_user_file, bbs.data + "/RESTRICT.CBV");
  }
}

/// Points L2 at the second tree in one step, as `ln -sfn` leaves it.
void SwitchChain(Bbs& bbs) {
  const std::string dir = bbs.dir / "";
  fs::create_directory_symlink("real2", dir + "L2.new");
  fs::rename(dir + "L2.new", dir + "L2");
}

/// The run's steps by hand: the report's header, user 1, the switch, users 2 to 4; then what the
/// run left: the report, how it ended, and the second tree's user file.
std::string RunWithSwitch(Bbs& bbs, bool* watched = nullptr) {
  std::string ended = bbs.ExamineWithChange(4, [&] {
    if (watched != nullptr) *watched = UserFileCacheOf(bbs.resources).watched;
    SwitchChain(bbs);
  });
  std::string reports;
  for (const std::string& report :
       {bbs.data + "/TESSIVAR.TXT", (bbs.dir / "real1/DATA/TESSIVAR.TXT")}) {
    if (testing::FileExists(report)) reports += testing::ReadFile(report) + "\n";
  }
  return reports + ended;
}

TEST(LinkChain, ALinkSwitchedInTheMiddleOfThePathIsSeenAndTheListInTheTreeSwitchedToRefused) {
  TESSIVAR_NEEDS_SYMLINKS();
  const ChainCase cases[] = {
      {"USERFILE.DAT -> ../../L2/USERFILE.DAT, L2 -> real1", false, false},
      {"DATA -> ../L2/DATA, L2 -> real1", true, false},
      {"USERFILE.DAT through L2, a list hard-linked to real2's user file", false, true},
      {"DATA through L2, a list hard-linked to real2's user file", true, true},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::SysCallsGuard guard;
    // Times an hour old on a file system that keeps exact ones: the copy is taken at once.
    Sys().file_system_name = testing::ExactTimesKind;
    Sys().realtime_ns = testing::LaterClock;
    Bbs reread;
    BuildChain(reread, c);
    SetUpUserFileCache(reread.resources, false);
    const std::string expected = RunWithSwitch(reread);

    Bbs kept;
    BuildChain(kept, c);
    bool watched = false;
    const std::string seen = RunWithSwitch(kept, &watched);
    if (!watched) GTEST_SKIP() << "no change watch can be armed here";
    EXPECT_EQ(seen, expected);
    if (c.list_planted) {
      EXPECT_NE(seen.find("I/O error: cannot append to C:\\BBS\\DATA\\RESTRICT.CBV: it is the "
                          "same file as C:\\BBS\\DATA\\USERFILE.DAT"),
                std::string::npos)
          << seen;
      std::string second = (kept.dir / "") + (c.data_directory_linked ? "real2/DATA/USERFILE.DAT"
                                                                      : "real2/USERFILE.DAT");
      EXPECT_EQ(testing::ReadFile(second), UserFileBytes(SecondTree()))
          << "nothing was appended to the user file";
    } else {
      EXPECT_NE(seen.find("Dupe:  {H-#-} #3 beta (B Too)"), std::string::npos) << seen;
    }
  }
}

}  // namespace
}  // namespace tessivar
