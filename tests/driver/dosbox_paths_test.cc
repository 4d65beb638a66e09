// A BBS that DOSBox runs from a host directory with a long, spaced name: its paths record names
// the data directory by DOSBox's 8.3 name, C:\MYBBSF~1\DATA\.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/run.h"
#include "platform/files/dos_fs.h"
#include "platform/files/short_names.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/terminal.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::RowText;

/// The sample BBS moved into <C:>/My BBS Files, which is also the working directory.
struct DosBoxBbs : Bbs {
  explicit DosBoxBbs(const std::string& data_dir_field) {
    bbs = dir / "My BBS Files";
    data = bbs + "/DATA";
    std::filesystem::create_directories(data);
    environment.working_dir = bbs;
    WriteFiles(testing::TwoDuplicatePairs(), "", data_dir_field);
  }
  std::string ErrorText() const {
    std::string text;
    for (const std::string& line : state.error_lines) text += line + "\n";
    return text;
  }
};

TEST(DosBoxPaths, TheDataDirectoryIsReachedThroughItsShortName) {
  DosBoxBbs bbs("C:\\MYBBSF~1\\DATA\\");
  ASSERT_EQ(bbs.Run(), 0) << bbs.ErrorText();
  EXPECT_NE(bbs.Report().find("Dupe:"), std::string::npos) << "the user file was read";
  // The report is named as DOSBox would name it.
  std::string closing = RowText(bbs.resources.console, 13);
  EXPECT_NE(closing.find("See C:\\MYBBSF~1\\DATA\\TESSIVAR.TXT"), std::string::npos) << closing;
}

TEST(DosBoxPaths, TheNumberIsCountedInTheHostsOrder) {
  // Two long names of one stem: whichever the host lists first is ~1. The test asks the host's
  // order and names the BBS's directory by the number DOSBox gives it.
  DosBoxBbs bbs("");
  std::filesystem::create_directories(bbs.dir / "MyBBSFilesOld");
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.dir.path)) {
    listed.push_back(entry.path().filename().string());
  }
  std::vector<std::string> shown = DosBoxNames(listed);
  std::string short_name;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (listed[i] == "My BBS Files") short_name = shown[i];
  }
  ASSERT_FALSE(short_name.empty());
  bbs.WriteFiles(testing::TwoDuplicatePairs(), "", "C:\\" + short_name + "\\DATA\\");
  ASSERT_EQ(bbs.Run(), 0) << bbs.ErrorText();
  EXPECT_NE(bbs.Report().find("Dupe:"), std::string::npos);
}

TEST(DosBoxPaths,
     AShortNameOfNoEntryOrOfSeveralNamesTheCandidates){{DosBoxBbs bbs("C:\\MYBBSF~7\\DATA\\");
EXPECT_EQ(bbs.Run(), 3);
EXPECT_EQ(RowText(bbs.resources.console, 12), "*** Error: USERFILE.DAT missing!");
std::string err = bbs.ErrorText();
EXPECT_NE(err.find("has the short name MYBBSF~7"), std::string::npos) << err;
EXPECT_NE(err.find("MYBBSF~1 is \"My BBS Files\""), std::string::npos) << err;
// The current directory is named as DOSBox shows it, never by its long host name.
EXPECT_NE(err.find("the current directory C:\\MYBBSF~1 ("), std::string::npos) << err;
EXPECT_EQ(err.find("C:\\MY BBS FILES"), std::string::npos) << err;
}  // namespace
#ifndef _WIN32
{
  // Wine's hash folds case, so two directories that differ only in case share a short name
  // (Windows's file systems cannot hold both).
  DosBoxBbs bbs("");
  std::filesystem::create_directories(bbs.dir / "my bbs files");
  std::string hashed = WineShortName("My BBS Files");
  bbs.WriteFiles(testing::TwoDuplicatePairs(), "", "C:\\" + hashed + "\\DATA\\");
  EXPECT_EQ(bbs.Run(), 3);
  std::string err = bbs.ErrorText();
  EXPECT_NE(err.find(hashed + " is the short name of more than one entry"), std::string::npos)
      << err;
  EXPECT_NE(err.find("\"My BBS Files\""), std::string::npos) << err;
  EXPECT_NE(err.find("\"my bbs files\""), std::string::npos) << err;
}
#endif
}  // namespace tessivar

TEST(DosBoxPaths, ADosPathMappedInTheDriveTableWins) {
  // This DOSBox numbered the directory ~2 (another once sat before it); the host gives ~1. The
  // sysop maps the DOS path, and the longest mapped prefix wins over the letter.
  DosBoxBbs bbs("C:\\MYBBSF~2\\DATA\\");
  bbs.environment.drives_variable =
      "C=" + bbs.dir.path + ";C:\\MYBBSF~2=" + bbs.bbs + ";c:\\mybbsf~2\\nothing=/nonexistent";
  ASSERT_EQ(bbs.Run(), 0) << bbs.ErrorText();
  EXPECT_NE(bbs.Report().find("Dupe:"), std::string::npos);
  std::string closing = RowText(bbs.resources.console, 13);
  EXPECT_NE(closing.find("See C:\\MYBBSF~2\\DATA\\TESSIVAR.TXT"), std::string::npos) << closing;
}

TEST(DosBoxPaths, ADosPathMappedTwiceIsRefused) {
  testing::TempDir dir;
  DosFs fs;
  std::string error;
  EXPECT_FALSE(SetUpDosFs(fs, "C=" + dir.path + ";C:\\X=a;c:/x/=b", dir.path, error));
  EXPECT_EQ(error, "TESSIVAR_DRIVES: c:/x/ is mapped twice, again in 'c:/x/=b'");
}

}  // namespace
}  // namespace tessivar
