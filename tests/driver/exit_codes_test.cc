// The exit code of every way a run ends, as a scheduled job sees it from the real program: 0 only
// when the run went through to its closing line, 3 when an error line says it could not be done
// as set up, 1 after an input/output failure. The screen says the same as it always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "options/options.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/process.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::TempDir;
using testing::WriteFile;

TEST(ExitCodes, EachEndingHasItsCode) {
  struct Case {
    const char* name;
    std::function<void(const Bbs&)> spoil;  ///< changes the good BBS
    int exit_code;
    std::string line;  ///< a line that standard output holds
  };
  const std::vector<Case> cases = {
      {"the run completes", [](const Bbs&) {}, 0, "Done."},
      {"SYSPATHS.CFG missing",
       [](const Bbs& bbs) { std::filesystem::remove(bbs.bbs + "/SYSPATHS.CFG"); }, 3,
       "SYSPATHS.CFG not found!\n"
       "This program must be run from your \\TAVU directory, or your \n"
       "\\TAVU directory must be in your Path.\n"},
      {"USERFILE.DAT missing", [](const Bbs& bbs) { std::filesystem::remove(bbs.UserFile()); }, 3,
       "*** Error: USERFILE.DAT missing!"},
      {"TESSIVAR.CFG missing",
       [](const Bbs& bbs) { std::filesystem::remove(bbs.bbs + "/TESSIVAR.CFG"); }, 3,
       "*** Error: TESSIVAR.CFG not found!"},
      {"TESSIVAR.CFG too large",
       [](const Bbs& bbs) {
         WriteFile(bbs.bbs + "/TESSIVAR.CFG", std::string(kOptionsBufferSize + 1, ';'));
       },
       3, "*** Error: TESSIVAR.CFG too large!"},
      {"every comparison off",
       [](const Bbs& bbs) {
         WriteFile(bbs.bbs + "/TESSIVAR.CFG", "HANDLES=NO\nNAMES=NO\nPHONE=NO\nPASSWORDS=NO\n");
       },
       3, "*** Error: Nothing to do!"},
      {"a bad RESTRICT= value",
       [](const Bbs& bbs) { WriteFile(bbs.bbs + "/TESSIVAR.CFG", "RESTRICT=3X\r\n"); }, 3,
       "*** Error: Numeric Format Incorrect at position 2 (3X)"},
      {"an empty user file", [](const Bbs& bbs) { WriteFile(bbs.UserFile(), ""); }, 3,
       "*** Error: User Number Invalid"},
      {"SYSPATHS.CFG too short",
       [](const Bbs& bbs) { WriteFile(bbs.bbs + "/SYSPATHS.CFG", "short"); }, 1,
       "*** Error: cannot read C:\\BBS\\SYSPATHS.CFG: file is shorter than 360 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.WriteFiles({MakeUser("Owl", "Ann"), MakeUser("owl", "Bob")}, "PASSWORDS=NO\r\n");
    c.spoil(bbs);
    testing::ProcessResult result = testing::RunProgram(bbs.bbs, bbs.Env());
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
