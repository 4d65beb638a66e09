// tessivar --check: the options file read exactly as a run reads it, each line told with how it
// is read, the settings in force, and the exit code and error line of the run it foretells; it
// reads nothing but the options file and writes nothing.
#include "driver/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/os/syscalls.h"
#include "support/bbs.h"
#include "support/fixture.h"
#include "support/process.h"
#include "support/syscalls_guard.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::MakeUser;
using testing::WriteFile;

const std::vector<UserRec> kTwoOwls = {MakeUser("Owl", "Ann"), MakeUser("owl", "Bob")};

/// --check in-process on `bbs`: its exit code, and what it told in `out`.
int Check(Bbs& bbs, std::string& out) {
  bbs.Prepare();
  return CheckOptionsFile(bbs.environment, bbs.state, bbs.resources,
                          [&out](std::string_view text) { out += text; });
}

/// The line of `text` that follows the line `after`; "" when there is none.
std::string LineAfter(const std::string& text, const std::string& after) {
  size_t at = text.find(after + "\n");
  if (at == std::string::npos) return "";
  size_t start = at + after.size() + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(Check, TellsEachLineAsARunReadsItAndTheSettingsInForce) {
  Bbs bbs;
  bbs.WriteFiles(kTwoOwls,
                 "; night run\r\nPHONES=NO\r\nNAMES=NO ;off\r\nPASSWORDS=\x1b[2J\tNO\r\n"
                 "RESTRICT=-1\r\n");
  std::string out;
  EXPECT_EQ(Check(bbs, out), 0);
  EXPECT_EQ(out, "TESSIVAR.CFG is C:\\BBS\\TESSIVAR.CFG (" +
                     testing::NativePath(bbs.bbs + "/TESSIVAR.CFG") +
                     "), found in the current directory:\n"
                     "line 1: ; night run\n"
                     "        a comment\n"
                     "line 2: PHONES=NO\n"
                     "        no effect: \"PHONES=\" is no key (did you mean PHONE=?)\n"
                     "line 3: NAMES=NO ;off\n"
                     "        sets NAMES= to YES: compare real names, on\n"
                     "        the value \"NO ;OFF\" is not NO, and only NO switches it off\n"
                     "        a \";\" after a value is part of the value: a comment is a line of "
                     "its own\n"
                     // No control byte goes out raw: ESC and TAB show as their glyphs.
                     "line 4: PASSWORDS=\u2190[2J\u25CBNO\n"
                     "        sets PASSWORDS= to YES: compare passwords, on\n"
                     "        the value \"\u2190[2J\u25CBNO\" is not NO, and only NO switches it "
                     "off\n"
                     "line 5: RESTRICT=-1\n"
                     "        sets RESTRICT= to -1: the restrict threshold\n"
                     "\n"
                     "Settings in force:\n"
                     "  HANDLES=YES     compare handles: on\n"
                     "  NAMES=YES       compare real names: on\n"
                     "  PHONE=YES       compare phone numbers: on\n"
                     "  PASSWORDS=YES   compare passwords: on\n"
                     "  RESTRICT=-1     the restrict threshold: nobody goes to RESTRICT.CBV\n"
                     "  ALIKE=NO        report look-alike handles, names and phones: off\n"
                     "  BLANKS=YES      blank handles, names and passwords match: on\n"
                     "  GROUPS=NO       end the report with the groups of linked accounts: off\n"
                     "  CSV=NO          write TESSIVAR.CSV beside the report: off\n"
                     "  KNOWN=NO        leave out what TESSIVAR.OK names as known: off\n"
                     "  REPEATS=YES     add numbers RESTRICT.CBV holds, and blank ones: on\n"
                     "  OWNPHONE=NO     restrict only users with a phone match of their own: off\n"
                     "  LOG=NO          append what the run did to TESSIVAR.LOG: off\n"
                     "  SUMMARY=NO      end the report with a summary of the run: off\n"
                     "  INACTIVE=NO     also compare with closed accounts (level 0 or below): off\n"
                     "  WEAK=NO         list the accounts whose password can be guessed: off\n"
                     "\n"
                     "A run would go on with these settings.\n");
  EXPECT_TRUE(bbs.state.error_lines.empty());

  // A malformed RESTRICT= value ends a run there: the lines after it are not read.
  WriteFile(bbs.bbs + "/TESSIVAR.CFG", "RESTRICT=12X4\r\nHANDLES=NO\r\n");
  out.clear();
  EXPECT_EQ(Check(bbs, out), 3);
  EXPECT_NE(out.find("line 2: HANDLES=NO\n        not read: a run ends at line 1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nSettings read before line 1:\n  HANDLES=YES "), std::string::npos) << out;
  EXPECT_TRUE(
      out.ends_with("\nA run would end with:\n"
                    "*** Error: Numeric Format Incorrect at position 3 (12X4)\n"))
      << out;
  EXPECT_EQ(bbs.state.error_lines.size(), 1u);
}

TEST(Check, ReadsTheOptionsFileAloneAndWritesNothing) {
  Bbs bbs;
  bbs.WriteFiles(kTwoOwls, "HANDLES=NO\r\n");
  testing::SysCallsGuard guard;
  static std::vector<std::string> opened;
  opened.clear();
  Sys().open = [](const char* path, int flags, mode_t mode) {
    opened.push_back(std::string(path) +
                     ((flags & (O_WRONLY | O_RDWR)) != 0 ? " for writing" : ""));
    return RealSysCalls().open(path, flags, mode);
  };
  std::string out;
  EXPECT_EQ(Check(bbs, out), 0);
  EXPECT_EQ(opened, std::vector<std::string>{testing::NativePath(bbs.bbs + "/TESSIVAR.CFG")})
      << "neither SYSPATHS.CFG nor the user file is read";
}

// Whatever the file, --check ends as a run would (0, or 3 with the same error line) and tells
// where the run's lookup finds the file.
TEST(Check, ForetellsTheRunsEnd) {
  struct Case {
    const char* name;
    std::string options;  ///< TESSIVAR.CFG in the BBS directory; none when "-"
    int exit_code;
  };
  const Case cases[] = {
      {"a file a run goes on with", "PASSWORDS=NO\r\n", 0},
      {"a malformed RESTRICT= value", "HANDLES=NO\r\nRESTRICT=1.5\r\n", 3},
      {"every comparison off", "HANDLES=NO\nNAMES=NO\nPHONE=NO\nPASSWORDS=NO\n", 3},
      {"an options file too large", std::string(65529, ';'), 3},
      {"no options file", "-", 3},
      // Saved by Notepad as "Unicode" (UTF-16 little-endian, with its mark), and as UTF-16
      // big-endian without one: no line would read as meant.
      {"a UTF-16 file with its byte-order mark",
       std::string("\xFF\xFER\0=\0-\0"
                   "1\0\r\0\n\0",
                   14),
       3},
      {"a UTF-16 file without one",
       std::string("\0R\0=\0-\0"
                   "1\0\r\0\n",
                   12),
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.WriteFiles(kTwoOwls, c.options);
    if (c.options == "-") std::filesystem::remove(bbs.bbs + "/TESSIVAR.CFG");
    testing::ProcessResult run = testing::RunProgram(bbs.bbs, bbs.Env());
    testing::ProcessResult check = testing::RunProgramWithStdout(
        bbs.bbs, bbs.Env(), testing::StdoutKind::kPipe, {}, {"--check"});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(check.exit_code, c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_TRUE(check.out.ends_with("\nA run would go on with these settings.\n"));
      EXPECT_EQ(check.err, "");
      continue;
    }
    std::string error_line = LineAfter(check.out, "A run would end with:");
    EXPECT_TRUE(error_line.starts_with("*** Error: ")) << check.out;
    EXPECT_NE(run.out.find(error_line), std::string::npos) << run.out;
    EXPECT_EQ(check.err, run.err) << "the same line on standard error";
    EXPECT_EQ(bbs.Report(), "") << "no report is made";
  }

  // The file along PATH, as a run finds it when the current directory has none.
  Bbs bbs;
  bbs.WriteFiles(kTwoOwls);
  std::filesystem::remove(bbs.bbs + "/TESSIVAR.CFG");
  WriteFile(bbs.dir / "BIN/TESSIVAR.CFG", "NAMES=NO\r\n");
  bbs.environment.path_variable = bbs.dir / "BIN";
  std::string out;
  EXPECT_EQ(Check(bbs, out), 0);
  EXPECT_TRUE(out.starts_with("TESSIVAR.CFG is C:\\BIN\\TESSIVAR.CFG (" +
                              testing::NativePath(bbs.dir / "BIN/TESSIVAR.CFG") +
                              "), found along PATH:\n"))
      << out;
  EXPECT_NE(out.find("  NAMES=NO "), std::string::npos);
}

// tessivar --check | head -2: the reader has had what it wanted; the exit code still says that
// the output did not all go out, and no line on standard error says it again.
TEST(Check, AReaderThatStoppedReadingGetsNoBrokenPipeLine) {
  Bbs bbs;
  bbs.WriteFiles(kTwoOwls, "PASSWORDS=NO\r\n");
  testing::ProcessResult check = testing::RunProgramWithStdout(
      bbs.bbs, bbs.Env(), testing::StdoutKind::kBrokenPipe, {}, {"--check"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.err, "");
  // Any other output that cannot be written is told.
#ifndef _WIN32
  check = testing::RunProgramWithStdout(bbs.bbs, bbs.Env(), testing::StdoutKind::kFull, {},
                                        {"--check"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.err, "tessivar: cannot write to standard output: No space left on device\n");
#endif
}

TEST(Check, AnOptionsFileThatIsADirectoryIsSaidToBeOne) {
  Bbs bbs;
  bbs.WriteFiles(kTwoOwls);
  std::filesystem::remove(bbs.bbs + "/TESSIVAR.CFG");
  std::filesystem::create_directory(bbs.bbs + "/TESSIVAR.CFG");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--check"}}) {
    testing::ProcessResult run = testing::RunProgramWithStdout(
        bbs.bbs, bbs.Env(), testing::StdoutKind::kPipe, {}, arguments);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.out.find("*** Error: TESSIVAR.CFG not found!"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.starts_with("tessivar: TESSIVAR.CFG not found! C:\\BBS\\TESSIVAR.CFG (" +
                                    testing::NativePath(bbs.bbs + "/TESSIVAR.CFG") +
                                    ") is there, but it is a directory, not a regular file. "
                                    "Looked in "))
        << run.err;
  }
}

TEST(Check, SaysAUtf8ByteOrderMarkIsSkippedAndAUtf16FileIsRefused) {
  Bbs bbs;
  bbs.WriteFiles(kTwoOwls, "\xEF\xBB\xBFRESTRICT=-1\r\n");
  std::string out;
  EXPECT_EQ(Check(bbs, out), 0);
  EXPECT_NE(out.find(":\nit starts with a UTF-8 byte-order mark (as Notepad saves it), which a "
                     "run skips\nline 1: RESTRICT=-1\n"),
            std::string::npos)
      << out;

  WriteFile(bbs.bbs + "/TESSIVAR.CFG", std::string("\xFF\xFEP\0=\0", 6));
  testing::ProcessResult run = testing::RunProgram(bbs.bbs, bbs.Env());
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.out.find("*** Error: TESSIVAR.CFG is UTF-16 text: save it as plain text!"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err,
            "tessivar: TESSIVAR.CFG is UTF-16 text (it starts with the byte-order mark FF "
            "FE): save C:\\BBS\\TESSIVAR.CFG (" +
                testing::NativePath(bbs.bbs + "/TESSIVAR.CFG") +
                ") as plain text (in Notepad: Save As, Encoding ANSI or UTF-8)\n");
}

// Memory that runs out ends --check as it ends a run: exit code 1 and the same error line, on the
// screen and on standard error.
TEST(Check, EndsAsARunDoesWhenMemoryRunsOut) {
  Bbs bbs;
  bbs.WriteFiles(kTwoOwls, "NAMES=NO\r\n");
  testing::SysCallsGuard guard;
  Sys().pread = [](int, void*, size_t, int64_t) -> ssize_t { throw std::bad_alloc(); };
  EXPECT_EQ(bbs.Run(), 1);
  const std::string run_shown = bbs.stream;
  EXPECT_EQ(bbs.state.error_lines, std::vector<std::string>{"out of memory"});
  std::string out;
  EXPECT_EQ(Check(bbs, out), 1);
  EXPECT_EQ(bbs.state.error_lines, std::vector<std::string>{"out of memory"});
  ASSERT_NE(out.find("out of memory"), std::string::npos) << out;
  const std::string line = out.substr(out.rfind('\n', out.size() - 2) + 1);
  EXPECT_NE(run_shown.find(line), std::string::npos) << run_shown << "\n" << out;
}

}  // namespace
}  // namespace tessivar
