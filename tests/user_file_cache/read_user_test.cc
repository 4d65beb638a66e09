// ReadUser: where the user file is found, what is read of it, how each read fails.
#include "user_file_cache/read_user.h"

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
using testing::UserFileBytes;
using testing::WriteFile;

// The user asked for is number 2, so a hit also shows that user numbers count from 1: record "Two"
// is the second in the file.
TEST(ReadUser, FindsTheDataDirectoryWhateverItsSpelling) {
  for (std::string data_dir :
       {"c:\\bbs\\data\\", "C:\\BBS\\DATA", "DATA", "data\\", "..\\bbs\\Data"}) {
    // A fresh Bbs for each spelling keeps state left by one lookup from answering the next.
    Bbs bbs;
    WriteFile(bbs.data + "/userfile.dat",
              UserFileBytes({MakeUser("One", "A"), MakeUser("Two", "B")}));
    bbs.SetDataDir(data_dir);
    ReadUser(bbs.state, bbs.resources, 2, bbs.state.examined);
    EXPECT_EQ(FieldText(bbs.state.examined.Handle, 40), "Two") << data_dir;
    EXPECT_EQ(bbs.state.UserCount, 2) << data_dir;
  }
}

TEST(ReadUser, CurrentDirectoryCopyWins) {
  Bbs bbs;
  bbs.SetDataDir("C:\\DATA");
  // The two copies differ only in the handle, so the handle read back tells which file was opened.
  WriteFile(bbs.dir / "DATA/USERFILE.DAT", UserFileBytes({MakeUser("Data", "")}));
  WriteFile(bbs.bbs + "/USERFILE.DAT", UserFileBytes({MakeUser("Here", "")}));
  ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
  EXPECT_EQ(FieldText(bbs.state.examined.Handle, 40), "Here");
}

TEST(ReadUser, FieldsComeFromTheirOffsets) {
  Bbs bbs;
  std::string record(kUserRecSize, '\0');
  // As 7 is odd, the byte values repeat only after 256 positions, so a field read a few bytes off
  // shows. Offset 73, inside RealName, gets 7 * 73 + 1 = 512, a NUL, so the comparison also fails
  // if a field is cut at a NUL.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7 + 1);
  // Low byte first, 02 80 is 0x8002, or 32770 unsigned, and 32770 - 65536 = -32766. Swapped, the
  // bytes would give 0x0280 = 640.
  record[373] = '\x02';
  record[374] = '\x80';  // ActiveLevel is little-endian and signed
  // Reading the second of two equal records makes the offsets depend on the record size too.
  WriteFile(bbs.bbs + "/USERFILE.DAT", record + record);
  ReadUser(bbs.state, bbs.resources, 2, bbs.state.examined);
  const UserRec& user = bbs.state.examined;
  EXPECT_EQ(FieldToStr(user.Handle, 40), record.substr(0, 40));
  EXPECT_EQ(FieldToStr(user.RealName, 40), record.substr(40, 40));
  EXPECT_EQ(FieldToStr(user.Phone1, 12), record.substr(165, 12));
  EXPECT_EQ(FieldToStr(user.Phone2, 12), record.substr(177, 12));
  EXPECT_EQ(FieldToStr(user.Password, 8), record.substr(189, 8));
  int16_t level = user.ActiveLevel;  // a packed field: copied, never bound by reference
  EXPECT_EQ(level, -32766);
}

TEST(ReadUser, RecordCountIgnoresAPartialRecord) {
  Bbs bbs;
  std::string bytes = UserFileBytes({MakeUser("1", ""), MakeUser("2", ""), MakeUser("3", "")});
  WriteFile(bbs.bbs + "/USERFILE.DAT", bytes + std::string(500, 'x'));
  ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
  EXPECT_EQ(bbs.state.UserCount, 3);
}

// The empty and short files are found but hold no whole record, so user 1 is out of range and the
// message differs from that of a missing file.
TEST(ReadUser, MissingEmptyOrShortFileEndsTheRunAtRowTwelve) {
  struct Case {
    const char* name;
    bool write;
    std::string bytes;
    std::string line;
  };
  for (const Case& c :
       {Case{"missing", false, "", "*** Error: USERFILE.DAT missing!"},
        Case{"empty", true, "", "*** Error: User Number Invalid"},
        Case{"short", true, std::string(1047, 'x'), "*** Error: User Number Invalid"}}) {
    Bbs bbs;
    if (c.write) WriteFile(bbs.bbs + "/USERFILE.DAT", c.bytes);
    try {
      ReadUser(bbs.state, bbs.resources, 1, bbs.state.examined);
      // Reached only if ReadUser returns normally.
      ADD_FAILURE() << c.name << ": the run must end";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.exit_code, 3) << c.name;
    }
    EXPECT_EQ(RowText(bbs.resources.console, 12), c.line) << c.name;
    EXPECT_EQ(CellAt(bbs.resources.console, 1, 12).foreground, 12) << c.name;
    EXPECT_EQ(bbs.resources.console.screen.row, 13) << c.name;
  }
}

TEST(ReadUser, ReReadBeyondTheEndIsAnInputOutputFailure) {
  Bbs bbs;
  WriteFile(bbs.bbs + "/USERFILE.DAT", UserFileBytes({MakeUser("1", ""), MakeUser("2", "")}));
  // With a current user set and a separate record to fill, a number past the last of two records
  // must throw IoFailure, not end the run with RunEnded as above.
  bbs.state.CurrentUser = 2;
  UserRec rec;
  EXPECT_THROW(ReadUser(bbs.state, bbs.resources, 3, rec), IoFailure);
}

}  // namespace
}  // namespace tessivar
