// Creating and appending to files on DOS paths with the rules of the files a run writes (and
// reading them back), and how each failure is worded.
#include "output/target_files.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/run_end.h"
#include "platform/files/files.h"
#include "platform/os/syscalls.h"
#include "support/fixture.h"
#include "support/privilege.h"
#include "support/scratch_drive.h"
#include "support/syscalls_guard.h"
#include "support/target_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessivar {
namespace {

using testing::CreateTextFile;
using testing::FailureOf;
using testing::FileExists;
using testing::OpenTextForAppend;
using testing::ReadFile;
using testing::SysCallsGuard;
using testing::WriteFile;

using Disk = testing::ScratchDrive;

std::string ReadAll(const Disk& disk, std::string_view dos_path) {
  OpenFile file = OpenForReading(disk.fs, dos_path);
  std::string bytes(static_cast<size_t>(FileSize(file)), '\0');
  ReadExactly(file, 0, bytes.data(), bytes.size(), "file shrank");
  CloseFile(file);
  return bytes;
}

void Append(const Disk& disk, std::string_view dos_path, std::string_view text) {
  OpenFile file = OpenTextForAppend(disk.fs, dos_path, {});
  WriteText(file, text);
  CloseFile(file);
}

#ifdef _WIN32
// A letter that is not mapped is the Windows drive of that letter, and there is no Q: drive.
const char kUnmappedQOpen[] = "drive Q: does not exist";
const char kUnmappedQCreate[] = "drive Q: does not exist";
#else
const char kUnmappedQOpen[] = "drive Q: is not mapped: set TESSIVAR_DRIVES (see tessivar --help)";
const char kUnmappedQCreate[] = "drive Q: is not mapped: set TESSIVAR_DRIVES (see tessivar --help)";
#endif

TEST(Files, OpenFailuresNameTheDosPathAndTheReason) {
  Disk disk;
  EXPECT_EQ(FailureOf([&] { OpenForReading(disk.fs, "tavu\\data\\userfile.dat"); }),
            "cannot open C:\\TAVU\\DATA\\USERFILE.DAT: No such file or directory");
  EXPECT_EQ(FailureOf([&] { OpenForReading(disk.fs, "q:\\x.dat"); }), std::string(kUnmappedQOpen));
  EXPECT_EQ(FailureOf([&] { CreateTextFile(disk.fs, "\\nodir\\report.txt", {}); }),
            "cannot create C:\\NODIR\\REPORT.TXT: No such file or directory");
  EXPECT_EQ(FailureOf([&] { CreateTextFile(disk.fs, "Q:REPORT.TXT", {}); }),
            std::string(kUnmappedQCreate));
  EXPECT_EQ(FailureOf([&] { OpenTextForAppend(disk.fs, "RESTRICT.CBV", {}); }),
            "cannot append to C:\\RESTRICT.CBV: No such file or directory");
  EXPECT_FALSE(FileExists(disk / "RESTRICT.CBV")) << "appending never creates";
  EXPECT_FALSE(FileExists(disk / "nodir"));
}

#ifdef _WIN32
TEST(Files, AFileHeldWithoutSharingIsInUseByAnotherProgram) {
  // Another program's handle, as the file system sees it: this process's own, opened apart.
  Disk disk;
  WriteFile(disk / "USERFILE.DAT", "records");
  WriteFile(disk / "TESSIVAR.TXT", "old report");
  auto hold = [&](const char* name, DWORD access, DWORD sharing) {
    HANDLE handle = CreateFileA((disk / name).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << name;
    return handle;
  };
  HANDLE exclusive = hold("USERFILE.DAT", GENERIC_READ, 0);
  EXPECT_EQ(FailureOf([&] { OpenForReading(disk.fs, "USERFILE.DAT"); }),
            "cannot open C:\\USERFILE.DAT: in use by another program");
  HANDLE report = hold("TESSIVAR.TXT", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_EQ(FailureOf([&] { CreateTextFile(disk.fs, "TESSIVAR.TXT", {}); }),
            "cannot create C:\\TESSIVAR.TXT: in use by another program");
  CloseHandle(exclusive);
  CloseHandle(report);
  EXPECT_EQ(ReadFile(disk / "TESSIVAR.TXT"), "old report") << "nothing was cut";

  // A BBS that keeps its user file open for writing, sharing it as BBS software does: read
  // (the open shares everything itself, so the BBS's access is no obstacle).
  HANDLE bbs =
      hold("USERFILE.DAT", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(ReadAll(disk, "USERFILE.DAT"), "records");
  CloseHandle(bbs);
}
#endif

TEST(Files, CreateInReadOnlyDirectoryFails) {
#ifdef _WIN32
  GTEST_SKIP() << "a read-only attribute on a Windows folder does not stop files being made in it";
#else
  TESSIVAR_SKIP_UNLESS_UNPRIVILEGED("permissions do not bind root");
#endif
  Disk disk;
  std::filesystem::create_directories(disk / "locked");
  chmod((disk / "locked").c_str(), 0555);
  EXPECT_EQ(FailureOf([&] { CreateTextFile(disk.fs, "LOCKED\\TESSIVAR.TXT", {}); }),
            "cannot create C:\\LOCKED\\TESSIVAR.TXT: Permission denied");
}

TEST(Files, CreateEmptiesTheEntryOfAnyLetterCase) {
  Disk disk;
  WriteFile(disk / "data/tessivar.txt", "old report");
  OpenFile file = CreateTextFile(disk.fs, "DATA\\TESSIVAR.TXT", {});
  WriteText(file, "new\r\n");
  CloseFile(file);
  EXPECT_EQ(ReadFile(disk / "data/tessivar.txt"), "new\r\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk / "data")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"tessivar.txt"}) << "no second file beside it";

#ifndef _WIN32
  mode_t old_mask = umask(027);
#endif
  OpenFile fresh = CreateTextFile(disk.fs, "DATA\\Fresh.Txt", {});
#ifndef _WIN32
  umask(old_mask);
#endif
  CloseFile(fresh);
  EXPECT_EQ(ReadFile(disk / "data/Fresh.Txt"), "") << "a new file keeps the spelling given";
  struct stat info;
  ASSERT_EQ(stat((disk / "data/Fresh.Txt").c_str(), &info), 0);
#ifdef _WIN32
  EXPECT_NE(info.st_mode & _S_IWRITE, 0) << "not read-only (Windows has no umask)";
#else
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "0666 less the umask";
#endif
}

TEST(Files, AppendRemovesATrailingEndOfFileMark) {
  struct Case {
    const char* what;
    std::string before, after;
  };
  const std::string a200(200, 'a');
  const std::string lines(127, '\n');
  for (const Case& c : std::vector<Case>{
           {"no mark", "555-0000\r\n", "555-0000\r\n"},
           {"empty file", "", ""},
           {"a mark after the last line", "555-0000\r\n\x1a", "555-0000\r\n"},
           {"a mark ending the last line: the line is ended", "555-0000\x1a", "555-0000\r\n"},
           {"no line end at all: one is added", "555-0000", "555-0000\r\n"},
           {"a bare LF counts as a line end", "555-0000\n", "555-0000\n"},
           {"only a mark: nothing is added", "\x1a", ""},
           {"a mark that a line end follows: the line stays ended", "555-0000\x1a\r\n",
            "555-0000\r\n"},
           {"the same after an ended line", "555-0000\r\n\x1a\r\n", "555-0000\r\n"},
           {"a bare LF after the mark, as a Linux editor adds it", "555-0000\x1a\n",
            "555-0000\r\n"},
           {"several marks and line ends: from the first on", "555-0000\x1a\x1a\r\n\x1a\n\x1a",
            "555-0000\r\n"},
           {"only a mark and a line end", "\x1a\r\n", ""},
           {"a 26 followed by text is data", "555-0000\x1a junk", "555-0000\x1a junk\r\n"},
           {"a 26 inside a line, then a line end, is data", "555\x1a-0000\r\n", "555\x1a-0000\r\n"},
           {"data 26 before the mark stays", "5\x1a-5\x1a\r\n", "5\x1a-5\r\n"},
           {"the first byte of the last 128", a200 + "\x1a" + lines, a200 + "\r\n"},
           {"just before the last 128 stays", a200 + "\x1a\n" + lines, a200 + "\x1a\n" + lines},
       }) {
    Disk disk;
    WriteFile(disk / "restrict.cbv", c.before);
    Append(disk, "RESTRICT.CBV", "555-0100    \r\n");
    EXPECT_EQ(ReadFile(disk / "restrict.cbv"), c.after + "555-0100    \r\n") << c.what;
  }
}

TEST(Files, AppendWritesAtTheEndEachTime) {
  Disk disk;
  WriteFile(disk / "report.txt", "head\r\n");
  Append(disk, "REPORT.TXT", "one\r\n");
  Append(disk, "report.txt", "two\r\n");
  EXPECT_EQ(ReadAll(disk, "Report.Txt"), "head\r\none\r\ntwo\r\n");
}

// Fault injection: each call fails as the system would, and the failure is worded for the sysop.
int failing_errno = 0;

TEST(Files, SystemCallFailuresBecomeIoFailures) {
  Disk disk;
  WriteFile(disk / "data/file.txt", std::string(200, 'a') + "\x1a");
  struct Case {
    const char* what;
    void (*inject)();
    int error;
    std::function<void()> action;
    std::string message;
  };
  auto write_one = [&] {
    OpenFile file = CreateTextFile(disk.fs, "DATA\\OUT.TXT", {});
    WriteText(file, "line\r\n");
  };
  auto read_one = [&] {
    OpenFile file = OpenForReading(disk.fs, "DATA\\FILE.TXT");
    char byte;
    ReadSome(file, 0, &byte, 1);
  };
  auto size_of = [&] {
    OpenFile file = OpenForReading(disk.fs, "DATA\\FILE.TXT");
    FileSize(file);
  };
  auto close_one = [&] {
    OpenFile file = OpenForReading(disk.fs, "DATA\\FILE.TXT");
    CloseFile(file);
  };
  auto append_one = [&] { OpenTextForAppend(disk.fs, "data\\file.txt", {}); };
  auto create_one = [&] { CreateTextFile(disk.fs, "DATA\\OUT.TXT", {}); };
  std::vector<Case> cases = {
      {"write",
       [] {
         Sys().write = [](int, const void*, size_t) -> ssize_t {
           errno = failing_errno;
           return -1;
         };
       },
       ENOSPC, write_one, "cannot write C:\\DATA\\OUT.TXT: No space left on device"},
      {"pread",
       [] {
         Sys().pread = [](int, void*, size_t, int64_t) -> ssize_t {
           errno = failing_errno;
           return -1;
         };
       },
       EIO, read_one, "cannot read C:\\DATA\\FILE.TXT: Input/output error"},
      {"fstat",
       [] {
         Sys().fstat = [](int, FileStatus&) {
           errno = failing_errno;
           return -1;
         };
       },
       // The open itself asks what kind of file it opened.
       EIO, size_of, "cannot open C:\\DATA\\FILE.TXT: Input/output error"},
      {"close",
       [] {
         Sys().close = [](int fd) {
           RealSysCalls().close(fd);
           errno = failing_errno;
           return -1;
         };
       },
       EIO, close_one, "cannot close C:\\DATA\\FILE.TXT: Input/output error"},
      {"ftruncate",
       [] {
         Sys().ftruncate = [](int, int64_t) {
           errno = failing_errno;
           return -1;
         };
       },
       EROFS, append_one, "cannot append to C:\\DATA\\FILE.TXT: Read-only file system"},
      {"open",
       [] {
         Sys().open = [](const char*, int, mode_t) {
           errno = failing_errno;
           return -1;
         };
       },
       EACCES, create_one, "cannot create C:\\DATA\\OUT.TXT: Permission denied"},
      // A directory that cannot be listed could hold the entry under another spelling: the
      // listing's own reason is given, not that of an open of the name as given.
      {"list_directory",
       [] {
         Sys().list_directory = [](const char*, std::vector<std::string>& names) {
           names.clear();
           errno = failing_errno;
           return -1;
         };
       },
#ifdef _WIN32
       // The file system's own lookup finds data\file.txt: no directory is listed.
       EACCES, read_one, ""},
#else
       EACCES, read_one, "cannot open C:\\DATA\\FILE.TXT: cannot list C:\\: Permission denied"},
#endif
  };
  for (const Case& c : cases) {
    SysCallsGuard guard;
    failing_errno = c.error;
    c.inject();
    EXPECT_EQ(FailureOf(c.action), c.message) << c.what;
  }
  EXPECT_EQ(ReadFile(disk / "data/file.txt"), std::string(200, 'a') + "\x1a")
      << "a failed cut leaves the file as it was";
}

TEST(Files, ShortTransfersAndInterruptionsAreRetried) {
  Disk disk;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 31);
  SysCallsGuard guard;
  // Every other call is interrupted; the others move at most 3 bytes.
  Sys().pread = [](int fd, void* buffer, size_t count, int64_t offset) -> ssize_t {
    static bool interrupt = false;
    interrupt = !interrupt;
    if (interrupt) {
      errno = EINTR;
      return -1;
    }
    return RealSysCalls().pread(fd, buffer, count < 3 ? count : 3, offset);
  };
  Sys().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    static bool interrupt = false;
    interrupt = !interrupt;
    if (interrupt) {
      errno = EINTR;
      return -1;
    }
    return RealSysCalls().write(fd, buffer, count < 3 ? count : 3);
  };
  OpenFile out = CreateTextFile(disk.fs, "OUT.BIN", {});
  WriteText(out, bytes);
  CloseFile(out);
  EXPECT_EQ(ReadFile(disk / "OUT.BIN"), bytes);
  EXPECT_EQ(ReadAll(disk, "OUT.BIN"), bytes);
}

}  // namespace
}  // namespace tessivar
