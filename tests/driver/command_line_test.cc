// The command line: what each argument asks for, and that --help, --version and a refused
// argument neither read nor write a file of the BBS (three `tessivar --help` once grew the
// restrict list three times).
#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/bbs.h"
#include "support/fixture.h"
#include "support/process.h"

namespace tessivar {
namespace {

using testing::MakeUser;
using testing::ReadFile;
using testing::WriteFile;

TEST(ReadCommandLine, EachArgumentAsksForOneThing) {
  struct Case {
    std::vector<std::string_view> arguments;
    CommandLineAction action;
    std::string refused;
    bool dry_run = false;
  };
  const Case cases[] = {
      {{}, CommandLineAction::kRun, ""},
      {{"--"}, CommandLineAction::kRun, ""},  // a lone "--": the run with no options
      {{"--dry-run"}, CommandLineAction::kRun, "", true},
      {{"--dry-run", "--dry-run", "--"}, CommandLineAction::kRun, "", true},
      {{"--dry-run", "--help"}, CommandLineAction::kHelp, ""},
      {{"--dry-run", "--version"}, CommandLineAction::kVersion, ""},
      {{"--check", "--dry-run"}, CommandLineAction::kRefuse, "--dry-run"},
      {{"--", "--dry-run"}, CommandLineAction::kRefuse, "--dry-run"},
      {{"-h"}, CommandLineAction::kHelp, ""},
      {{"--help"}, CommandLineAction::kHelp, ""},
      {{"/?"}, CommandLineAction::kHelp, ""},  // as a DOS sysop types it
      {{"--version"}, CommandLineAction::kVersion, ""},
      {{"--version", "--help"}, CommandLineAction::kHelp, ""},
      {{"--check"}, CommandLineAction::kCheck, ""},
      {{"--check", "--"}, CommandLineAction::kCheck, ""},
      {{"--check", "--version"}, CommandLineAction::kVersion, ""},
      {{"--bogus"}, CommandLineAction::kRefuse, "--bogus"},
      {{"-help"}, CommandLineAction::kRefuse, "-help"},
      {{"/h"}, CommandLineAction::kRefuse, "/h"},
      {{""}, CommandLineAction::kRefuse, ""},
      {{"DATA"}, CommandLineAction::kRefuse, "DATA"},
      // After "--" nothing is an option, and the run takes no arguments.
      {{"--", "--help"}, CommandLineAction::kRefuse, "--help"},
      {{"--", "--"}, CommandLineAction::kRefuse, "--"},
      // Any argument that is not an option refuses the whole line, also after --help.
      {{"--help", "x"}, CommandLineAction::kRefuse, "x"},
      {{"-x", "--help"}, CommandLineAction::kRefuse, "-x"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view argument : c.arguments) shown += "'" + std::string(argument) + "' ";
    SCOPED_TRACE(shown);
    CommandLine command_line = ReadCommandLine(c.arguments);
    EXPECT_EQ(command_line.action, c.action);
    EXPECT_EQ(command_line.refused, c.refused);
    EXPECT_EQ(command_line.dry_run, c.dry_run);
  }
}

TEST(QuotedArgument, CutAfterSixtyCharacters) {
  const std::string sixty(60, 'x');
  EXPECT_EQ(QuotedArgument(""), "''");
  EXPECT_EQ(QuotedArgument(sixty), "'" + sixty + "'");
  EXPECT_EQ(QuotedArgument(sixty + "y"), "'" + sixty + "...'");
  // A character of several bytes counts as one, and is never cut in two.
  std::string umlauts;
  for (int i = 0; i < 61; ++i) umlauts += "\xC3\xB6";
  EXPECT_EQ(QuotedArgument(umlauts), "'" + umlauts.substr(0, 120) + "...'");
  // A byte that starts no character counts as one.
  EXPECT_EQ(QuotedArgument(std::string(59, 'x') + "\xC3\xC3\xB6"),
            "'" + std::string(59, 'x') + "\xC3...'");
}

/// Every entry under `dir`: its name, type, size, modification time and bytes, in order.
std::string Snapshot(const std::string& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // A link is described itself, not what it points to.
    std::filesystem::file_status status = entry.symlink_status();
    std::string line = entry.path().string() + " type " +
                       std::to_string(static_cast<int>(status.type())) + " permissions " +
                       std::to_string(static_cast<int>(status.permissions()));
    if (std::filesystem::is_regular_file(status)) {
      line += " size " +
              std::to_string(
                  static_cast<unsigned long long>(std::filesystem::file_size(entry.path()))) +
              " mtime " +
              std::to_string(static_cast<long long>(
                  std::filesystem::last_write_time(entry.path()).time_since_epoch().count())) +
              " bytes " + ReadFile(entry.path().string());
    }
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& line : entries) all += line + "\n";
  return all;
}

/// The real program in `bbs` with `arguments`.
testing::ProcessResult RunWith(const testing::Bbs& bbs, const std::vector<std::string>& arguments) {
  return testing::RunProgramWithStdout(bbs.bbs, bbs.Env(), testing::StdoutKind::kPipe, {},
                                       arguments);
}

TEST(CommandLine, HelpVersionAndRefusalsTouchNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out_starts;  ///< how standard output begins; "" when it is empty
    std::string err;         ///< standard error, whole
  };
  const std::string version = std::string("tessivar ") + TESSIVAR_PROJECT_VERSION + "\n";
  const std::string usage = "Usage: tessivar ";
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"/?"}, 0, usage, ""},
      {{"--version"}, 0, version, ""},
      // --check reads the options file alone and writes nothing.
      {{"--check"}, 0, "TESSIVAR.CFG is C:\\BBS\\TESSIVAR.CFG (", ""},
      {{"--bogus"}, 2, "", "tessivar: unknown argument '--bogus' (see tessivar --help)\n"},
      {{"--check", "--dry-run"},
       2,
       "",
       "tessivar: --check and --dry-run do not go together (see tessivar --help)\n"},
      {{"-h", "DATA"}, 2, "", "tessivar: unknown argument 'DATA' (see tessivar --help)\n"},
      {{""}, 2, "", "tessivar: unknown argument '' (see tessivar --help)\n"},
      {{"--", "DATA"},
       2,
       "",
       "tessivar: unexpected argument 'DATA' (tessivar takes no arguments but its options; see "
       "tessivar --help)\n"},
      // An argument's control bytes reach the terminal as glyphs, its UTF-8 as typed; a long one
      // is cut.
      {{"\x1b[2J\xC3\xB6"},
       2,
       "",
       "tessivar: unknown argument '\u2190[2J\u00F6' (see tessivar --help)\n"},
      {{std::string(100, 'z')},
       2,
       "",
       "tessivar: unknown argument '" + std::string(60, 'z') + "...' (see tessivar --help)\n"},
  };
  // A BBS whose run restricts (users 1 and 2 share a number) and whose restrict list and report
  // exist already, so a run would change both.
  testing::Bbs bbs;
  bbs.WriteFiles({MakeUser("Owl", "Ann", "555-0101"), MakeUser("Lark", "Bob", "555-0101")},
                 "RESTRICT=0\r\n");
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-9999    \r\n");
  WriteFile(bbs.data + "/TESSIVAR.TXT", "last night's report\r\n");
  const std::string before = Snapshot(bbs.dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    for (int run = 0; run < 3; ++run) {
      testing::ProcessResult result = RunWith(bbs, c.arguments);
      EXPECT_EQ(result.exit_code, c.exit_code);
      EXPECT_EQ(result.out.substr(0, c.out_starts.size()), c.out_starts);
      if (c.out_starts.empty()) {
        EXPECT_EQ(result.out, "");
      }
      EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(Snapshot(bbs.dir.path), before) << "a file was read into being or written";
  }

  // The snapshot does see a run: with no arguments the report and the restrict list change.
  testing::ProcessResult run = RunWith(bbs, {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(Snapshot(bbs.dir.path), before);
  EXPECT_NE(bbs.RestrictList(), "555-9999    \r\n");
}

TEST(CommandLine, UsageTellsTheExitCodesAndTheEnvironment) {
  std::string usage = UsageText();
  // Every option and every environment variable the program reads.
  for (const char* part :
       {"-h, --help", "/?", "--version", "--check", "--dry-run", "  --  ", "TESSIVAR_DRIVES",
        "TESSIVAR_REREAD", "NO_COLOR", "  0  ", "  1  ", "  2  ", "  3  "}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
#ifdef _WIN32
  // Windows's own words: its paths, no manual page, and Z: as any other letter.
  for (const char* part : {"C=D:\\DOSBOX\\C", "README.txt", "Z: has no default"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(usage.find("tessivar(1)"), std::string::npos);
  EXPECT_EQ(usage.find("/home/"), std::string::npos);
#else
  EXPECT_NE(usage.find("tessivar(1)"), std::string::npos);
#endif
  size_t start = 0;
  for (size_t end = usage.find('\n'); end != std::string::npos; end = usage.find('\n', start)) {
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(start, usage.size()) << "ends with a line end";
}

}  // namespace
}  // namespace tessivar
