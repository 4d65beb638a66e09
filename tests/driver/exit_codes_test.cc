// The exit code of every way a run ends, as a scheduled job sees it from the real program: 0 only
// when the run went through to its closing line, 3 when an error line says it could not be done
// as set up, 1 after an input/output failure. The screen says the same as it always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/run_state.h"
#include "options/options.h"
#include "support/fixture.h"

namespace tessivar {
namespace {

using testing::MakeUser;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(ExitCodes, EachEndingHasItsCode) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> spoil;  ///< changes the good BBS at <dir>/BBS
    int exit_code;
    std::string line;  ///< a line that standard output holds
  };
  const std::vector<Case> cases = {
      {"the run completes", [](const TempDir&) {}, 0, "Done."},
      {"SYSPATHS.CFG missing",
       [](const TempDir& dir) { std::filesystem::remove(dir / "BBS/SYSPATHS.CFG"); }, 3,
       "SYSPATHS.CFG not found!\n"
       "This program must be run from your \\TAVU directory, or your \n"
       "\\TAVU directory must be in your Path.\n"},
      {"USERFILE.DAT missing",
       [](const TempDir& dir) { std::filesystem::remove(dir / "BBS/DATA/USERFILE.DAT"); }, 3,
       "*** Error: USERFILE.DAT missing!"},
      {"TESSIVAR.CFG missing",
       [](const TempDir& dir) { std::filesystem::remove(dir / "BBS/TESSIVAR.CFG"); }, 3,
       "*** Error: TESSIVAR.CFG not found!"},
      {"TESSIVAR.CFG too large",
       [](const TempDir& dir) {
         WriteFile(dir / "BBS/TESSIVAR.CFG", std::string(kOptionsBufferSize + 1, ';'));
       },
       3, "*** Error: TESSIVAR.CFG too large!"},
      {"every comparison off",
       [](const TempDir& dir) {
         WriteFile(dir / "BBS/TESSIVAR.CFG", "HANDLES=NO\nNAMES=NO\nPHONE=NO\nPASSWORDS=NO\n");
       },
       3, "*** Error: Nothing to do!"},
      {"a bad RESTRICT= value",
       [](const TempDir& dir) { WriteFile(dir / "BBS/TESSIVAR.CFG", "RESTRICT=3X\r\n"); }, 3,
       "*** Error: Numeric Format Incorrect at position 2 (3X)"},
      {"an empty user file",
       [](const TempDir& dir) { WriteFile(dir / "BBS/DATA/USERFILE.DAT", ""); }, 3,
       "*** Error: User Number Invalid"},
      {"SYSPATHS.CFG too short",
       [](const TempDir& dir) { WriteFile(dir / "BBS/SYSPATHS.CFG", "short"); }, 1,
       "*** Error: cannot read C:\\BBS\\SYSPATHS.CFG: file is shorter than 360 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "BBS/SYSPATHS.CFG", testing::SysPathsBytes("C:\\BBS\\DATA\\"));
    WriteFile(dir / "BBS/TESSIVAR.CFG", "PASSWORDS=NO\r\n");
    WriteFile(dir / "BBS/DATA/USERFILE.DAT",
              testing::UserFileBytes({MakeUser("Owl", "Ann"), MakeUser("owl", "Bob")}));
    c.spoil(dir);
    testing::ProcessResult result =
        testing::RunProgram(dir / "BBS", {{"TESSIVAR_DRIVES", "C=" + dir.path}});
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
  }

  // A malformed drive table is named before anything is drawn.
  TempDir dir;
  testing::ProcessResult result = testing::RunProgram(dir.path, {{"TESSIVAR_DRIVES", "C/x"}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "TESSIVAR_DRIVES: malformed entry 'C/x' (expected LETTER=DIRECTORY)\n");
}

}  // namespace
}  // namespace tessivar
