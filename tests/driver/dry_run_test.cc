// tessivar --dry-run: the whole run as set up (report, screen, exit code, the restrict list's
// lookup and every check of it), but the restrict list is neither created nor changed, and what
// would have been added is said so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/process.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::FileExists;
using testing::ReadFile;
using testing::RowText;
using testing::WriteFile;

/// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

testing::ProcessResult RunWith(const Bbs& bbs, const std::vector<std::string>& arguments) {
  return testing::RunProgramWithStdout(bbs.bbs, bbs.Env(), testing::StdoutKind::kPipe, {},
                                       arguments);
}

TEST(DryRun, IsTheRunButTheRestrictListIsLeftAsItIs) {
  // Users 3 and 4 are restricted. The list ends without a line end, behind an end-of-file mark:
  // an append would cut the mark and end the line before it adds.
  Bbs bbs;
  bbs.WriteFiles(testing::TwoDuplicatePairs());
  const std::string list_path = bbs.data + "/RESTRICT.CBV";
  const std::string list = "111-111-1111\x1a";
  WriteFile(list_path, list);
  const auto list_time = std::filesystem::last_write_time(list_path);

  testing::ProcessResult dry = RunWith(bbs, {"--dry-run"});
  const std::string dry_report = bbs.Report();
  EXPECT_EQ(ReadFile(list_path), list);
  EXPECT_EQ(std::filesystem::last_write_time(list_path), list_time) << "not even opened to change";

  testing::ProcessResult real = RunWith(bbs, {});
  EXPECT_NE(ReadFile(list_path), list) << "a run does change the list";
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(real.exit_code, 0);
  EXPECT_EQ(dry.err, "");
  // The report is the run's, but for what the Phone lines say.
  EXPECT_NE(bbs.Report().find(" (Added to RESTRICT.CBV)\r\n"), std::string::npos);
  EXPECT_EQ(dry_report, Replaced(bbs.Report(), " (Added to RESTRICT.CBV)",
                                 " (Would be added to RESTRICT.CBV)"));
  // So is the screen, but for the closing line, which says it was a dry run.
  EXPECT_EQ(dry.out, Replaced(real.out, "\u2219 Done. 4 users, 4 reported, 2 restricted.",
                              "\u2219 Dry run. 4 users, 4 reported, 2 to restrict."));
  EXPECT_NE(dry.out.find("Dry run."), std::string::npos) << dry.out;

  // A list that is nowhere is not created either; "--" after the option ends the options.
  std::filesystem::remove(list_path);
  testing::ProcessResult none = RunWith(bbs, {"--dry-run", "--"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_FALSE(FileExists(list_path));
  EXPECT_FALSE(FileExists(bbs.bbs + "/RESTRICT.CBV"));
  EXPECT_NE(bbs.Report().find("(Would be added to RESTRICT.CBV)"), std::string::npos);
}

// Every check that guards the list still runs: a dry run ends where the run would, with the
// same line, and changes nothing.
TEST(DryRun, ChecksTheListAsTheRunWould) {
  struct Case {
    const char* name;
    bool symlinks;  ///< the case makes a symbolic link
    std::function<void(const Bbs&)> spoil;
  };
  const Case cases[] = {
      {"a directory where the list would be made", false,
       [](const Bbs& bbs) { std::filesystem::create_directory(bbs.data + "/RESTRICT.CBV"); }},
      {"a list that is a link to the user file", true,
       [](const Bbs& bbs) {
         std::filesystem::create_symlink(bbs.UserFile(), bbs.data + "/RESTRICT.CBV");
       }},
      {"a list that is the report", true,
       [](const Bbs& bbs) {
         std::filesystem::create_symlink(bbs.data + "/TESSIVAR.TXT", bbs.bbs + "/RESTRICT.CBV");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // The C++ library makes no symbolic links there (MinGW).
    if (c.symlinks) continue;
#endif
    // Each run on a BBS of its own: the first run's report would change what the second finds.
    Bbs real_bbs;
    real_bbs.WriteFiles(testing::TwoDuplicatePairs());
    c.spoil(real_bbs);
    int real = real_bbs.Run();

    Bbs bbs;
    bbs.WriteFiles(testing::TwoDuplicatePairs());
    c.spoil(bbs);
    const std::string before = ReadFile(bbs.UserFile());
    bbs.Prepare();
    bbs.state.dry_run = true;
    int dry = RunTessivar(bbs.environment, bbs.state, bbs.resources);
    EXPECT_EQ(dry, real);
    EXPECT_EQ(dry, 1) << "the run ends at the list";
    EXPECT_EQ(RowText(bbs.resources.console, 12), RowText(real_bbs.resources.console, 12));
    std::vector<std::string> told = bbs.state.error_lines;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0],
              Replaced(real_bbs.state.error_lines.at(0), testing::NativePath(real_bbs.dir.path),
                       testing::NativePath(bbs.dir.path)));
    EXPECT_EQ(ReadFile(bbs.UserFile()), before);
  }
}

}  // namespace
}  // namespace tessivar
