// The paths record: where it is found, what is read, how it fails.
#include "hostdata/readers.h"

#include <gtest/gtest.h>

#include "base/run_end.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/terminal.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::CellAt;
using testing::RowText;

using testing::Bbs;
using testing::MakeUser;
using testing::ReadFile;
using testing::SysPathsBytes;
using testing::UserFileBytes;
using testing::WriteFile;

TEST(ReadSysPaths, CurrentDirectoryFirstThenPath) {
  Bbs bbs;
  // Drive C: stands for the scratch directory and names match in either case, so C:\ELSEWHERE
  // leads to this file. The current directory has no SYSPATHS.CFG yet, which leaves the path as
  // the only way to one.
  WriteFile(bbs.dir / "elsewhere/SYSPATHS.CFG", SysPathsBytes("C:\\FROMPATH"));
  bbs.state.path_variable = "C:\\ELSEWHERE";
  ReadSysPaths(bbs.state, bbs.resources);
  EXPECT_EQ(DataDirectory(bbs.state), "C:\\FROMPATH");

  // The path variable still names ELSEWHERE, so this second read shows that the current directory
  // wins and that a lower-case name is found there. Bytes after the 360-byte record must not reach
  // the field.
  WriteFile(bbs.bbs + "/syspaths.cfg", SysPathsBytes("  C:\\HERE\\") + "tail beyond 360");
  ReadSysPaths(bbs.state, bbs.resources);
  EXPECT_EQ(DataDirectory(bbs.state), "  C:\\HERE\\") << "leading blanks stay, trailing go";
}

TEST(ReadSysPaths, PathIsCutAfterItsTwoHundredFiftyFifthCharacter) {
  Bbs bbs;
  // ".;" and 240 characters of other directories, then a directory that the cut shortens.
  std::string filler;
  while (filler.size() < 240) filler += "C:\\NO" + std::to_string(filler.size()) + ";";
  filler.resize(240, 'X');
  filler.back() = ';';
  std::string keep = std::string(13, 'A');  // 2 + 240 + 13 = 255: "C:\\AAAAAAAAAA" is cut
  // After the 242 characters counted above, 13 are left: "C:\" and ten of the A's. The other three
  // A's and LONG fall past the cut.
  bbs.state.path_variable = filler + "C:\\" + keep + "LONG";
  std::string cut_dir = ("C:\\" + keep).substr(0, 13);
  WriteFile(bbs.dir / (cut_dir.substr(3) + "/SYSPATHS.CFG"), SysPathsBytes("CUT"));
  ReadSysPaths(bbs.state, bbs.resources);
  EXPECT_EQ(DataDirectory(bbs.state), "CUT");

  Bbs beyond;
  // K is character 256 and C:\BEYOND starts at 258, so the file placed there must stay unfound.
  beyond.state.path_variable = filler + "C:\\ABCDEFGHIJK;C:\\BEYOND";
  WriteFile(beyond.dir / "BEYOND/SYSPATHS.CFG", SysPathsBytes("X"));
  EXPECT_THROW(ReadSysPaths(beyond.state, beyond.resources), RunEnded)
      << "a directory past 255 is not searched";
}

TEST(ReadSysPaths, MissingFileWritesThreePlainLines) {
  Bbs bbs;
  try {
    ReadSysPaths(bbs.state, bbs.resources);
    FAIL() << "the run must end";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.exit_code, 3);
  }
  EXPECT_EQ(RowText(bbs.resources.console, 1), "SYSPATHS.CFG not found!");
  EXPECT_EQ(RowText(bbs.resources.console, 2),
            "This program must be run from your \\TAVU directory, or your");
  EXPECT_EQ(RowText(bbs.resources.console, 3), "\\TAVU directory must be in your Path.");
  // The message is written as plain lines, without clearing the screen first.
  EXPECT_FALSE(Cleared(bbs.resources.console.screen));
}

TEST(ReadSysPaths, ShortFileIsAnInputOutputFailure) {
  Bbs bbs;
  // One byte less than the record is enough to fail, though the path itself is complete.
  WriteFile(bbs.bbs + "/SYSPATHS.CFG", SysPathsBytes("C:\\DATA").substr(0, 359));
  try {
    ReadSysPaths(bbs.state, bbs.resources);
    FAIL() << "the run must end";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.message, "cannot read C:\\BBS\\SYSPATHS.CFG: file is shorter than 360 bytes");
  }
}

}  // namespace
}  // namespace tessivar
