// Reading files on DOS paths, and closing them.
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include "base/run_end.h"
#include "platform/os/syscalls.h"
#include "support/fixture.h"
#include "support/scratch_drive.h"
#include "support/syscalls_guard.h"

namespace tessivar {
namespace {

using testing::FailureOf;
using testing::SysCallsGuard;
using testing::WriteFile;
using Disk = testing::ScratchDrive;

// Reads a ten-byte file at chosen offsets through an OpenFile, then counts the closes its lifetime
// causes. The owner's fd is -1 once it has been closed or moved from. The second test puts a
// counting function in the table Sys() returns and checks a running total after each scope.
TEST(Files, ReadsWhateverTheLetterCase) {
  Disk disk;
  // The literal is split because \056 would be read as one octal escape; the length 10 keeps the
  // string from ending at the zero byte.
  WriteFile(disk / "tavu/data/userfile.dat", std::string("0123\0"
                                                         "56789",
                                                         10));
  OpenFile file = OpenForReading(disk.fs, "\\TAVU\\DATA\\USERFILE.DAT");
  EXPECT_EQ(file.dos_path, "C:\\TAVU\\DATA\\USERFILE.DAT");
  EXPECT_EQ(FileSize(file), 10);
  char buffer[8];
  ReadExactly(file, 2, buffer, 8, "unused");
  EXPECT_EQ(std::string(buffer, 8), std::string("23\0"
                                                "56789",
                                                8));
  EXPECT_EQ(ReadSome(file, 7, buffer, 8), 3u) << "fewer only where the file ends";
  EXPECT_EQ(ReadSome(file, 20, buffer, 8), 0u);
  // Eight bytes from offset 4 would end at 12, past the ten there are, so a short read is a
  // failure here.
  EXPECT_EQ(FailureOf([&] { ReadExactly(file, 4, buffer, 8, "file is shorter than 12 bytes"); }),
            "cannot read C:\\TAVU\\DATA\\USERFILE.DAT: file is shorter than 12 bytes");
  CloseFile(file);
  EXPECT_EQ(file.fd, -1);
}

int close_calls = 0;

TEST(Files, EachOpenFileIsClosedOnce) {
  Disk disk;
  WriteFile(disk / "a.txt", "a");
  SysCallsGuard guard;
  close_calls = 0;
  Sys().close = [](int fd) {
    ++close_calls;
    return RealSysCalls().close(fd);
  };
  {
    OpenFile file = OpenForReading(disk.fs, "A.TXT");
    OpenFile moved = std::move(file);
    EXPECT_EQ(file.fd, -1);
  }
  EXPECT_EQ(close_calls, 1) << "an owner going out of scope closes its file";
  {
    OpenFile file = OpenForReading(disk.fs, "A.TXT");
    CloseFile(file);
    CloseFile(file);
  }
  EXPECT_EQ(close_calls, 2) << "an explicit close is not repeated";
  {
    OpenFile file = OpenForReading(disk.fs, "A.TXT");
    file = OpenForReading(disk.fs, "A.TXT");
  }
  // Two more than before: the assignment closes the first file, the end of the scope the second.
  EXPECT_EQ(close_calls, 4) << "assigning over an open file closes it";
}

}  // namespace
}  // namespace tessivar
