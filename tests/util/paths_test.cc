// FindFile's search order, on a scratch drive; the list it searches for the host's files.
#include "util/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/syscalls.h"
#include "support/fixture.h"
#include "support/syscalls_guard.h"

namespace tessivar {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(FindFile, SearchesTheNameThenEachDirectoryInTurn) {
  // C: is the scratch directory, D: its tavu directory; the working directory is C:\BBS.
  TempDir dir;
  WriteFile(dir / "bbs/here.cfg", "");
  WriteFile(dir / "bbs/tavu.cfg", "");
  WriteFile(dir / "tavu/only.cfg", "");
  WriteFile(dir / "tavu/tavu.cfg", "");
  WriteFile(dir / "tavu/both.cfg", "");
  WriteFile(dir / "data/both.cfg", "");
  WriteFile(dir / "root.cfg", "");
  std::filesystem::create_directories(dir / "tavu/dir.cfg");
  std::filesystem::create_directories(dir / "dir.cfg");
  DosFs fs;
  std::string error;
  ASSERT_TRUE(SetUpDosFs(fs, "C=" + dir.path + ";D=" + dir.path + "/tavu", dir / "bbs", error))
      << error;

  struct Case {
    std::string name, dirlist, found;
  };
  const std::vector<Case> cases = {
      {"HERE.CFG", "", "HERE.CFG"},          // a bare name: the current directory
      {"TAVU.CFG", "C:\\TAVU", "TAVU.CFG"},  // the name alone comes first
      {"ONLY.CFG", "", ""},
      {"ONLY.CFG", "C:\\TAVU", "C:\\TAVU\\ONLY.CFG"},
      {"ONLY.CFG", "C:\\TAVU\\", "C:\\TAVU\\ONLY.CFG"},
      {"ONLY.CFG", "..\\tavu", "..\\tavu\\ONLY.CFG"},
      {"ONLY.CFG", "D:", "D:ONLY.CFG"},  // no '\' after a drive
      {"ONLY.CFG", "C:\\NONE;Q:\\TAVU;C:\\TAVU", "C:\\TAVU\\ONLY.CFG"},
      {"BOTH.CFG", "C:\\DATA;C:\\TAVU", "C:\\DATA\\BOTH.CFG"},
      {"BOTH.CFG", "C:\\TAVU;C:\\DATA", "C:\\TAVU\\BOTH.CFG"},
      {"ROOT.CFG", ";", "\\ROOT.CFG"},  // an empty entry is the current drive's root
      {"ROOT.CFG", ";C:\\TAVU", "\\ROOT.CFG"},
      {"ROOT.CFG", "C:\\TAVU;;C:\\DATA", "\\ROOT.CFG"},
      {"ROOT.CFG", "C:\\TAVU;", ""},  // a ';' at the very end adds nothing
      {"ROOT.CFG", "D:\\", ""},
      {"DIR.CFG", "C:\\TAVU;;D:\\", ""},  // directories are no hits
      {"C:\\TAVU\\ONLY.CFG", "C:\\DATA", "C:\\TAVU\\ONLY.CFG"},
  };
  // The DOS path of a hit, "" for a miss.
  auto find = [&](const Case& c, LookupMemo* memo) {
    FoundFile found;
    // As a run does before each lookup through a memo.
    if (memo != nullptr) testing::VouchAsARunDoes(*memo);
    return FindFile(fs, c.name, c.dirlist, found, memo) ? found.dos_path : "";
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find(c, nullptr), c.found) << c.name << " in '" << c.dirlist << "'";
  }

  // The lookup that keeps directory listings gives the same answers, the first time and again
  // from the listings it kept and that were vouched for. The clock runs an hour ahead, so that
  // every listing is proven, on a file system taken to keep exact times.
  testing::SysCallsGuard guard;
  Sys().realtime_ns = [] { return RealSysCalls().realtime_ns() + int64_t{3600} * 1'000'000'000; };
  Sys().file_system_name = [](int, std::string& name) {
    name = "ext2/ext3";
    return 0;
  };
  LookupMemo memo;
  memo.keep_listings = true;
  for (int round = 1; round <= 2; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(find(c, &memo), c.found)
          << "round " << round << ": " << c.name << " in '" << c.dirlist << "'";
    }
  }
#ifdef _WIN32
  EXPECT_TRUE(memo.listings.empty()) << "Windows's own lookup ignores case: nothing is listed";
#else
  EXPECT_FALSE(memo.listings.empty()) << "listings were kept";
#endif
}

TEST(PathSearchList, TheCurrentDirectoryThenPathCutTo255Characters) {
  const std::string path_253 = "C:\\" + std::string(250, 'D');  // with ".;": 255 exactly
  struct Case {
    std::string path, list;
  };
  const std::vector<Case> cases = {
      {"", ".;"},
      {"C:\\TAVU", ".;C:\\TAVU"},
      {"C:\\A;;D:\\;", ".;C:\\A;;D:\\;"},  // entries as given: none dropped or added
      {"C:\\\x81\x9a", ".;C:\\\x81\x9a"},  // bytes as given
      {path_253, ".;" + path_253},
      {path_253 + "X", ".;" + path_253},  // the 256th character goes
      {"C:\\" + std::string(300, 'D') + ";C:\\TAVU", ".;C:\\" + std::string(250, 'D')},
      {std::string(243, ';') + "C:\\TAVU\\DATA",
       std::string(".;") + std::string(243, ';') + "C:\\TAVU\\DA"},  // cut inside a name
  };
  for (const Case& c : cases) {
    std::string list = PathSearchList(c.path);
    EXPECT_EQ(list, c.list) << "PATH of " << c.path.size() << " characters: " << c.path;
    EXPECT_LE(list.size(), 255u);
  }
}

}  // namespace
}  // namespace tessivar
