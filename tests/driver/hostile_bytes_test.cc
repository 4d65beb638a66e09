// Whole runs over user records, options files, paths and a drive table that hold every byte
// 0-255. The terminal must get nothing but the renderer's own sequences and printable glyphs;
// the report and the restrict list keep every byte as stored but CR, LF, byte 26 and ESC (each
// written as '?'), and never a password.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/text/cp437.h"
#include "support/bbs.h"
#include "support/process.h"
#include "support/terminal.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::Bbs;
using testing::ReadFile;
using testing::ScreenRow;
using testing::TempDir;
using testing::WriteFile;

/// `width` bytes counting up from `start`, round past 255.
std::string CountingUp(int start, size_t width) {
  std::string bytes;
  for (size_t j = 0; j < width; ++j) bytes += static_cast<char>((start + j) % 256);
  return bytes;
}

/// `width` bytes counting down from `start`: a run that no field counting up ever holds.
std::string CountingDown(int start, size_t width) {
  std::string bytes;
  for (size_t j = 0; j < width; ++j) bytes += static_cast<char>((start - j + 512) % 256);
  return bytes;
}

void SetField(char* field, size_t width, const std::string& bytes) {
  for (size_t j = 0; j < width; ++j) field[j] = bytes[j];
}

constexpr int kHostileUsers = 32;

/// User i of 32: across the 32, every field holds every byte 0-255. The passwords count down,
/// every other field counts up, so a password can be told apart from anything else written.
UserRec HostileUser(int i) {
  UserRec user = testing::MakeUser("", "");
  SetField(user.Handle, sizeof user.Handle, CountingUp(i * 40, sizeof user.Handle));
  SetField(user.RealName, sizeof user.RealName, CountingUp(i * 40 + 128, sizeof user.RealName));
  SetField(user.Phone1, sizeof user.Phone1, CountingUp(i * 12, sizeof user.Phone1));
  SetField(user.Phone2, sizeof user.Phone2, CountingUp(i * 12 + 128, sizeof user.Phone2));
  SetField(user.Password, sizeof user.Password, CountingDown(255 - i * 8, sizeof user.Password));
  return user;
}

/// The 32 hostile users, then copies of users 1 and 2, which match them on every comparison.
std::vector<UserRec> HostileUsers() {
  std::vector<UserRec> users;
  for (int i = 0; i < kHostileUsers; ++i) users.push_back(HostileUser(i));
  users.push_back(HostileUser(0));
  users.push_back(HostileUser(1));
  return users;
}

std::string AllBytes() {
  return CountingUp(0, 256);
}

/// Whether `text` is UTF-8 with no control character but LF.
::testing::AssertionResult IsPrintableUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
      return ::testing::AssertionFailure() << "not UTF-8 at byte " << i;
    }
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return ::testing::AssertionFailure() << "cut UTF-8 at " << i;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    bool control = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
    if (control && code_point != '\n') {
      return ::testing::AssertionFailure()
             << "control character " << int(code_point) << " at " << i;
    }
    i += length;
  }
  return ::testing::AssertionSuccess();
}

TEST(HostileBytes, EveryByteInEveryFieldReachesTheTerminalOnlyAsGlyphs) {
  Bbs bbs;
  bbs.WriteFiles(HostileUsers());
  for (bool utf8 : {true, false}) {
    for (bool colour : {true, false}) {
      SCOPED_TRACE(std::string(utf8 ? "UTF-8" : "CP437") + (colour ? ", colour" : ", NO_COLOR"));
      bbs.environment.utf8_locale = utf8;
      bbs.environment.no_color = !colour;
      EXPECT_EQ(bbs.Run(ConsoleMode::kTerminal), 0);
      EXPECT_NE(testing::RowText(bbs.resources.console, 13).find("Done."), std::string::npos);
      EXPECT_TRUE(
          testing::ShowsModel(testing::ReplayTerminal(bbs.stream, utf8), bbs.resources.console));
    }
  }
}

/// Whether every CR and LF in `text` is part of a CR LF pair, and no byte 26 or ESC is in it.
::testing::AssertionResult HasOnlyWholeLines(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    bool pair_cr = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    bool pair_lf = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
    if ((text[i] == '\r' && !pair_cr) || (text[i] == '\n' && !pair_lf)) {
      return ::testing::AssertionFailure() << "a lone line end byte at " << i;
    }
    if (text[i] == 26 || text[i] == 27) {
      return ::testing::AssertionFailure() << "byte " << int(text[i]) << " at " << i;
    }
  }
  if (!text.empty() && text.substr(text.size() - 2) != "\r\n") {
    return ::testing::AssertionFailure() << "the last line is not ended";
  }
  return ::testing::AssertionSuccess();
}

TEST(HostileBytes, ReportAndRestrictListKeepEveryByteButLineEndsAndNeverThePassword) {
  Bbs bbs;
  bbs.WriteFiles(HostileUsers());
  ASSERT_EQ(bbs.Run(), 0);
  EXPECT_TRUE(IsPrintableUtf8(bbs.stream)) << "the final screen as text";

  const UserRec first = HostileUser(0);
  auto field = [](const char* bytes, size_t width) { return LineSafe(FieldText(bytes, width)); };
  std::string handle = field(first.Handle, sizeof first.Handle);
  std::string name = field(first.RealName, sizeof first.RealName);
  std::string report = bbs.Report();
  // User 1 and its copy, user 33, match each other on everything.
  EXPECT_NE(report.find("Name:  #1 " + handle + " (" + name +
                        ")\r\nPhone: " + field(first.Phone1, sizeof first.Phone1) + " / " +
                        field(first.Phone2, sizeof first.Phone2) + " (Added to RESTRICT.CBV)\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("Dupe:  {HR#P} #33 " + handle + " (" + name + ")\r\n"), std::string::npos);
  for (int i = 0; i < kHostileUsers; ++i) {
    UserRec user = HostileUser(i);
    EXPECT_EQ(report.find(FieldToStr(user.Password, sizeof user.Password)), std::string::npos)
        << "user " << i + 1 << "'s password is in the report";
  }
  // The first restricted user's numbers open the list, each at its full width.
  std::string list = bbs.RestrictList();
  EXPECT_EQ(list.substr(0, 28), LineSafe(FieldToStr(first.Phone1, 12)) + "\r\n" +
                                    LineSafe(FieldToStr(first.Phone2, 12)) + "\r\n");
  EXPECT_EQ(list.size() % 14, 0u);
  // Every field byte 0-255 was written, yet each file is whole lines ended by CR LF alone.
  EXPECT_TRUE(HasOnlyWholeLines(report));
  EXPECT_TRUE(HasOnlyWholeLines(list));
  EXPECT_NE(report.find('\x07'), std::string::npos) << "other control bytes stay as stored";
}

TEST(HostileBytes, OptionsFileWithEveryByte) {
  struct OptionsCase {
    const char* name;
    std::string options;
    std::string line;  ///< how row 12 begins at the end; "" when the run completes
  };
  std::string without_lf = AllBytes();
  without_lf.erase(10, 1);
  const std::vector<OptionsCase> cases = {
      {"every byte in a comment and in a value", ";" + AllBytes() + "\r\nNAMES=" + AllBytes(), ""},
      {"every byte but LF in the restrict value", "RESTRICT=" + without_lf,
       "*** Error: Numeric Format Incorrect at position 1 ("},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.WriteFiles(HostileUsers(), c.options);
    for (bool utf8 : {true, false}) {
      bbs.environment.utf8_locale = utf8;
      EXPECT_EQ(bbs.Run(ConsoleMode::kTerminal), c.line.empty() ? 0 : 3);
      const Console& console = bbs.resources.console;
      EXPECT_TRUE(testing::ShowsModel(testing::ReplayTerminal(bbs.stream, utf8), console));
      if (c.line.empty()) {
        EXPECT_NE(testing::RowText(console, 13).find("Done."), std::string::npos);
      } else {
        EXPECT_EQ(ScreenRow(console, 12).substr(0, c.line.size()), c.line);
      }
    }
  }
}

TEST(HostileBytes, PathsAndDriveTableWithControlBytes) {
  // The data directory's name holds ESC, BEL, a backspace, byte 3, a C1 byte, DEL and 0xFF.
  const std::string hostile_dir = "\x1b[2J\x07\x08\x03q\x9b\x7f\xff";
#ifdef _WIN32
  // Its host name on Windows: each byte's character, as the DOS layer spells it.
  std::string host_dir;
  for (char c : hostile_dir) host_dir += Cp437ToUtf8(static_cast<unsigned char>(c));
#else
  const std::string host_dir = hostile_dir;
#endif
  struct PathCase {
    const char* name;
    std::string data_dir_field;
    std::string data_dir_host;  ///< "" when the directory does not exist
    int exit_code;
    int row;           ///< the row that shows the outcome
    std::string line;  ///< what that row holds from column 1 on (in the model's CP437 bytes)
  };
  const std::vector<PathCase> cases = {
      {"a data directory that exists", "C:\\" + hostile_dir, host_dir, 0, 13,
       // The closing line names the report, the directory by its 8.3 name as DOSBox shows it;
       // its backspace shows as '?'.
       "   \xF9 Done. 34 users, 8 reported, 8 restricted. See "
       "C:\\\x1b[2J\x07?~1\\TESSIVAR.TXT"},
      {"a data directory that does not exist", "C:\\" + hostile_dir, "", 1, 12,
       "*** Error: cannot create C:\\\x1b[2J\x07?\x03Q\x9b\x7f\xff\\TESSIVAR.TXT: "
       "No such file or directory"},
      {"a data directory holding NUL", std::string("C:\\DA\0TA", 8), "", 1, 12,
       std::string("*** Error: cannot create C:\\DA") + '\0' +
           "TA\\TESSIVAR.TXT: the path holds a NUL byte"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    // Where the data directory does not exist, the user file lies in the BBS directory.
    bbs.data = c.data_dir_host.empty() ? bbs.bbs : bbs.dir / c.data_dir_host;
    bbs.WriteFiles(HostileUsers(), "", c.data_dir_field);
    EXPECT_EQ(bbs.Run(ConsoleMode::kTerminal), c.exit_code);
    EXPECT_TRUE(testing::ShowsModel(testing::ReplayTerminal(bbs.stream), bbs.resources.console));
    EXPECT_EQ(testing::RowText(bbs.resources.console, c.row).substr(0, c.line.size()), c.line);
  }

  // A drive table whose entry holds control bytes is named in a plain line before anything is
  // drawn: as glyphs.
  TempDir dir;
  HostEnvironment environment = testing::TestEnvironment(dir.path);
  environment.drives_variable = "C\x1b]2\x07\x9b";
  RunState state;
  RunResources resources;
  std::string stream;
  resources.console.output.mode = ConsoleMode::kTerminal;
  resources.console.output.sink = [&stream](std::string_view bytes) { stream.append(bytes); };
  EXPECT_EQ(RunTessivar(environment, state, resources), 1);
  testing::TerminalReplay replay = testing::ReplayTerminal(stream);
  EXPECT_TRUE(replay.faults.empty()) << replay.faults.front();
  EXPECT_EQ(replay.plain,
            "TESSIVAR_DRIVES: malformed entry 'C\u2190]2\u2022\u00A2' (expected "
            "LETTER=DIRECTORY)\n");
}

// A byte 26 in a field is written as '?', so the report and the restrict list never hold a
// mark the next append would cut at, and a list that a DOS editor left with its mark followed by
// a line end gets the new numbers on lines of their own.
TEST(HostileBytes, AByte26InAFieldIsNoEndOfFileMark) {
  // Users 1 and 2 share a phone number, and so do users 3 and 4, so every entry is restricted
  // (threshold 1). User 1's second number and user 2's real name end in byte 26, which the
  // entries of users 2 and 3 write within the last 128 bytes of the files.
  std::vector<UserRec> users = {
      testing::MakeUser("Owl", "Ann", "555-0101", "555\x1a"),
      testing::MakeUser("Lark", "Bob\x1a", "555-0101", ""),
      testing::MakeUser("Wren", "Cy", "555-0202", ""),
      testing::MakeUser("Finch", "Di", "555-0202", ""),
  };
  Bbs bbs;
  bbs.WriteFiles(users, "PASSWORDS=NO\r\n", "DATA");
  WriteFile(bbs.data + "/RESTRICT.CBV", "555-9999    \x1a\r\n");
  ASSERT_EQ(bbs.Run(), 0);

  std::string list = bbs.RestrictList();
  EXPECT_EQ(list,
            "555-9999    \r\n"
            "555-0101    \r\n555?        \r\n"    // user 1
            "555-0101    \r\n            \r\n"    // user 2
            "555-0202    \r\n            \r\n"    // user 3
            "555-0202    \r\n            \r\n");  // user 4
  std::string report = bbs.Report();
  const std::string rule = std::string(80, '\xC4') + "\r\n";
  EXPECT_NE(report.find("Dupe:  {--#-} #2 Lark (Bob?)\r\n" + rule + "Name:  #2 Lark (Bob?)\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Dupe:  {--#-} #1 Owl (Ann)\r\n" + rule + "Name:  #3 Wren (Cy)\r\n"),
            std::string::npos)
      << report;
}

// The real program on a pseudo-terminal: the stream that reaches it, in a UTF-8 and in a plain
// locale, replays to what an in-process run of the same files shows.
TEST(HostileBytes, RealTerminalGetsOnlyGlyphsAndTheRenderersSequences) {
  TESSIVAR_NEEDS_PSEUDO_TERMINAL();
  Bbs bbs;
  bbs.WriteFiles(HostileUsers());
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "C.UTF-8" : "C");
    std::map<std::string, std::string> env =
        bbs.Env({{"TERM", "xterm"}, {"LC_ALL", utf8 ? "C.UTF-8" : "C"}});
    testing::ProcessResult result =
        testing::RunProgramWithStdout(bbs.bbs, env, testing::StdoutKind::kTerminal);
    EXPECT_EQ(result.exit_code, 0) << result.err;

    bbs.environment.utf8_locale = utf8;
    bbs.Run(ConsoleMode::kTerminal);
    EXPECT_TRUE(
        testing::ShowsModel(testing::ReplayTerminal(result.out, utf8), bbs.resources.console));
  }
}

}  // namespace
}  // namespace tessivar
