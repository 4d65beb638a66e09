// DOS paths through short names and mapped DOS paths: where the drive table puts them, and how
// host paths are shown in DOS form.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/dos_fs.h"
#include "support/fixture.h"

namespace tessivar {
namespace {

using testing::NativePath;
using testing::TempDir;
using testing::WriteFile;

struct ShortNameTree {
  TempDir dir;
  std::string root = std::filesystem::canonical(dir.path).string();
  DosFs fs;

  ShortNameTree() {
    std::filesystem::create_directories(root + "/My BBS Files/DATA");
    WriteFile(root + "/My BBS Files/DATA/USERFILE.DAT", "");
  }
  void SetUp(const std::string& drives, const std::string& working_dir) {
    std::string error;
    ASSERT_TRUE(SetUpDosFs(fs, drives, working_dir, error)) << error;
  }
};

TEST(DosPathPrefix, TheLongestMappedPathWinsAndHostPathsAreShownThroughIt) {
  ShortNameTree tree;
  std::string bbs = NativePath(tree.root + "/My BBS Files");
  tree.SetUp("C=" + tree.root + ";C:\\OLD~2=" + bbs, bbs + "/DATA");
  // The working directory lies below the mapped DOS path, deeper than below C:'s own folder.
  EXPECT_EQ(tree.fs.current_drive, 2);
  EXPECT_EQ(ExpandDosPath(tree.fs, "."), "C:\\OLD~2\\DATA");
  EXPECT_EQ(HostToDosPath(tree.fs, bbs + "/DATA"), "C:\\OLD~2\\DATA");
  EXPECT_EQ(DosPathList(tree.fs, bbs + testing::kPathListSeparator + tree.root), "C:\\OLD~2;C:\\");
  // Through the mapped path and through the drive's own short name, the same file.
  FoundFile mapped, short_name;
  ASSERT_TRUE(FindOrdinaryFile(tree.fs, "C:\\OLD~2\\DATA\\USERFILE.DAT", mapped));
  ASSERT_TRUE(FindOrdinaryFile(tree.fs, "C:\\MYBBSF~1\\DATA\\USERFILE.DAT", short_name));
  EXPECT_EQ(mapped.host_path, short_name.host_path);
  EXPECT_EQ(mapped.host_path, NativePath(bbs + "/DATA/USERFILE.DAT"));
  // Elsewhere on C: the letter's mapping stands.
  EXPECT_EQ(ResolveDosPath(tree.fs, "C:\\OTHER").path, NativePath(tree.root + "/OTHER"));
}

TEST(DosPathPrefix, FullPathsShowLongNamesAsDosBoxShowsThem) {
  ShortNameTree tree;
  std::string bbs = NativePath(tree.root + "/My BBS Files");
  tree.SetUp("C=" + tree.root, bbs);
  EXPECT_EQ(ExpandDosPath(tree.fs, "DATA\\USERFILE.DAT"), "C:\\MYBBSF~1\\DATA\\USERFILE.DAT");
  EXPECT_EQ(ExpandDosPath(tree.fs, "C:\\My BBS Files\\DATA"), "C:\\MYBBSF~1\\DATA")
      << "a long name given is shown by its short one";
  EXPECT_EQ(ExpandDosPath(tree.fs, "C:\\No Such Folder"), "C:\\NO SUCH FOLDER")
      << "a name that names nothing has no short name to show";
  EXPECT_EQ(HostToDosPath(tree.fs, bbs), "C:\\My BBS Files")
      << "a PATH entry keeps its spelling; shown, it is C:\\MYBBSF~1";
}

}  // namespace
}  // namespace tessivar
