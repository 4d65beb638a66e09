// The sample-BBS writer: the bytes it makes for a seed, the layouts of its files, and that every
// kind of duplicate account the checker must find (or must not) is in the user file.
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/fixture.h"

#ifndef _WIN32
// posix_spawn in RunMkbbs takes the environment as an argument; passing this one lets the tool run
// with the test's own. POSIX leaves its declaration to the program.
extern char** environ;
#endif

namespace tessivar {
namespace {

using testing::FileExists;
using testing::MkbbsBinary;
using testing::ReadFile;
using testing::TempDir;

// An exit_code of -1 stands for a tool that never started or, on POSIX, was ended by a signal.
// That also differs from 0, so the tests of refused arguments ask for a message in err as well.
struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// Runs mkbbs with args, its standard output and error kept in files of `scratch`.
ToolRun RunMkbbs(const TempDir& scratch, std::vector<std::string> args) {
  std::string out_path = scratch / "mkbbs.out";
  std::string err_path = scratch / "mkbbs.err";
  // The program's path becomes argv[0]. It must go in before the loop below takes pointers, since
  // an insert moves the strings; args is a copy of its own, so the pointers stay good until the
  // tool has ended.
  args.insert(args.begin(), MkbbsBinary());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ToolRun run;
#ifdef _WIN32
  // The arguments hold no blank or quote, so the runtime passes them on as they are; standard
  // output and error are the files while the tool runs.
  std::fflush(stdout);
  // Here the test's own descriptors 1 and 2 are redirected and the tool inherits them, so copies
  // are kept to put them back afterwards.
  int saved_out = _dup(1), saved_err = _dup(2);
  int out = _open(out_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
  int err = _open(err_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
  _dup2(out, 1);
  _dup2(err, 2);
  _close(out);
  _close(err);
  // With _P_WAIT the call returns the tool's exit code once it has ended, or -1 if it could not be
  // started.
  intptr_t code = _spawnv(_P_WAIT, argv[0], argv.data());
  _dup2(saved_out, 1);
  _dup2(saved_err, 2);
  _close(saved_out);
  _close(saved_err);
  run.exit_code = static_cast<int>(code);
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens take place in the child, so the test's own output is never redirected. O_TRUNC
  // matters because several runs share one scratch directory: each starts with empty files.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The files are read only after this wait, so that they hold all the tool wrote.
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
#endif
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}

std::vector<UserRec> ReadUsers(const std::string& path) {
  std::string bytes = ReadFile(path);
  // The division drops a last partial record, and the copy below is limited to the whole ones.
  // Tests that care about the exact length check it themselves.
  std::vector<UserRec> users(bytes.size() / sizeof(UserRec));
  std::memcpy(users.data(), bytes.data(), users.size() * sizeof(UserRec));
  return users;
}

// Takes the field's full width from its array type, as it has no terminator to rely on. Padding
// blanks stay, so two fields are equal only if their padding is too.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, N);
}

// Folds ASCII letters only, whatever the locale; all other bytes stay as they are.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Only spaces count as blank: a field of zero bytes is not blank.
bool Blank(const std::string& field) {
  return field.find_first_not_of(' ') == std::string::npos;
}

TEST(Mkbbs, SameSeedGivesTheSameBytesAndAnotherSeedOthers) {
  TempDir dir;
  for (const char* out : {"a", "b"}) {
    ASSERT_EQ(RunMkbbs(dir, {"--out", dir / out, "--users", "300", "--seed", "77"}).exit_code, 0);
  }
  ASSERT_EQ(RunMkbbs(dir, {"--out", dir / "c", "--users", "300", "--seed", "78"}).exit_code, 0);
  for (const char* file : {"SYSPATHS.CFG", "TESSIVAR.CFG", "DATA/USERFILE.DAT"}) {
    EXPECT_EQ(ReadFile(dir / "a/" + file), ReadFile(dir / "b/" + file)) << file;
  }
  // Only the user file has to differ between seeds; nothing is asked of the two configuration
  // files.
  EXPECT_NE(ReadFile(dir / "a/DATA/USERFILE.DAT"), ReadFile(dir / "c/DATA/USERFILE.DAT"));
}

TEST(Mkbbs, WritesTheThreeFilesWhereAsked) {
  TempDir dir;
  ASSERT_EQ(RunMkbbs(dir, {"--out", dir / "BBS", "--users", "60"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "BBS/DATA/USERFILE.DAT").size(), 60 * kUserRecSize);
  std::string paths = ReadFile(dir / "BBS/SYSPATHS.CFG");
  ASSERT_GE(paths.size(), kSysPathsSize);
  // The data directory is a field of 40 bytes at offset 80, padded with blanks: the 12 characters
  // of the path and 28 blanks.
  EXPECT_EQ(paths.substr(80, 40), "C:\\BBS\\DATA\\" + std::string(28, ' '));
  std::string options = ReadFile(dir / "BBS/TESSIVAR.CFG");
  // Searching backwards from position 0 can match only there, so this asks whether the file starts
  // with a semicolon.
  EXPECT_EQ(options.rfind(';', 0), 0u);
  for (const char* line : {"\r\nHANDLES=YES\r\n", "\r\nNAMES=YES\r\n", "\r\nPHONE=YES\r\n",
                           "\r\nPASSWORDS=YES\r\n", "\r\nRESTRICT=3\r\n"}) {
    // The line ends on both sides make this a match of a whole line: RESTRICT=30 would not pass
    // for RESTRICT=3.
    EXPECT_NE(options.find(line), std::string::npos) << line;
  }

  // Zero users is a valid count and still makes the user file, with no records. In the options,
  // the first line break is a typed backslash and n, the last a real newline; both must come out
  // as CR LF.
  ASSERT_EQ(RunMkbbs(dir, {"--out", dir / "T", "--users", "0", "--data-dir", "D:\\TAVU\\DATA",
                           "--data-host", "tavu/data", "--options", "HANDLES=NO\\nPHONE=YES\n"})
                .exit_code,
            0);
  EXPECT_EQ(ReadFile(dir / "T/SYSPATHS.CFG").substr(80, 40),
            "D:\\TAVU\\DATA" + std::string(28, ' '));
  EXPECT_TRUE(FileExists(dir / "T/tavu/data/USERFILE.DAT"));
  EXPECT_EQ(ReadFile(dir / "T/tavu/data/USERFILE.DAT"), "");
  EXPECT_EQ(ReadFile(dir / "T/TESSIVAR.CFG"), "HANDLES=NO\r\nPHONE=YES\r\n");
}

TEST(Mkbbs, RefusesBadArguments) {
  TempDir dir;
  // In order: no --out, no --users, a count that is no number, a negative count, an option without
  // its value, an unknown option, and a directory of 41 characters for a field of 40.
  const std::vector<std::vector<std::string>> cases = {
      {"--users", "5"},
      {"--out", dir / "x"},
      {"--out", dir / "x", "--users", "many"},
      {"--out", dir / "x", "--users", "-1"},
      {"--out", dir / "x", "--users", "5", "--seed"},
      {"--out", dir / "x", "--users", "5", "--colour", "red"},
      {"--out", dir / "x", "--users", "5", "--data-dir", std::string(41, 'D')},
  };
  for (const auto& args : cases) {
    ToolRun run = RunMkbbs(dir, args);
    EXPECT_NE(run.exit_code, 0) << args.back();
    EXPECT_NE(run.err, "") << args.back();
  }
  EXPECT_FALSE(FileExists(dir / "x"));
}

TEST(Mkbbs, HelpExplainsEveryOptionItTakesWithItsDefault) {
  TempDir dir;
  ToolRun help;
  for (const char* option : {"--help", "-h"}) {
    // The help option stands between otherwise valid arguments, so it must win over them: the run
    // succeeds and makes no BBS.
    help = RunMkbbs(dir, {"--users", "5", option, "--out", dir / "x"});
    EXPECT_EQ(help.exit_code, 0) << option;
    EXPECT_EQ(help.out.rfind("usage: mkbbs --out DIR --users N", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
  }
  EXPECT_FALSE(FileExists(dir / "x"));

  // Each line that starts with "  -" begins the entry of the options it names ("-h, --help"); the
  // entry runs to the next such line or a blank one.
  std::map<std::string, std::string> entries;
  std::vector<std::string> current;
  size_t start = 0;
  while (start < help.out.size()) {
    size_t end = help.out.find('\n', start);
    if (end == std::string::npos) end = help.out.size();
    std::string line = help.out.substr(start, end - start);
    // For a last line without a newline, end is the text's size, so start passes it and the loop
    // ends.
    start = end + 1;
    EXPECT_LE(line.size(), 80u) << line;
    if (line.rfind("  -", 0) == 0) {
      current.clear();
      size_t at = 2;
      // For "  -h, --help  Text" this takes "-h", skips the comma and blank, takes "--help" and
      // stops at the "T". A name that ends its line gives npos for stop: substr then takes the
      // rest, and the next search gives npos and leaves the loop.
      while (at < line.size() && line[at] == '-') {
        size_t stop = line.find_first_of(" ,", at);
        current.push_back(line.substr(at, stop - at));
        at = line.find_first_not_of(" ,", stop);
        if (at == std::string::npos) break;
      }
    } else if (line.find_first_not_of(' ') == std::string::npos) {
      current.clear();
    }
    // A line that names two options is added to the entries of both; after a blank line current is
    // empty and nothing is added.
    for (const std::string& name : current) entries[name] += line + "\n";
  }

  // Every option mkbbs takes is there, each that takes a value with its default or as required.
  for (const char* option :
       {"--out", "--users", "--seed", "--data-dir", "--data-host", "--options", "--duplicates"}) {
    // The test must stop here if the option is missing, as entries[option] below would otherwise
    // create an empty entry for it.
    ASSERT_EQ(entries.count(option), 1u) << option << " is not explained in:\n" << help.out;
    const std::string& entry = entries[option];
    EXPECT_TRUE(entry.find("Default: ") != std::string::npos ||
                entry.find("Required.") != std::string::npos)
        << entry;
  }
  EXPECT_EQ(entries.count("--help") + entries.count("-h"), 2u);

  // And every option it names is one mkbbs takes: given a value, it is refused by none.
  for (const auto& [option, entry] : entries) {
    if (option == "--help" || option == "-h") continue;
    // The value "1" has to be valid for every option. For --out and --users the option is then
    // given twice, which must be accepted too.
    ToolRun run = RunMkbbs(dir, {option, "1", "--out", dir / "named", "--users", "1"});
    EXPECT_EQ(run.exit_code, 0) << option << ": " << run.err;
  }
}

/// Which kinds of planted duplicate and near miss a user file holds.
struct Kinds {
  bool handle_case_only = false;
  bool same_real_name = false;
  bool phone_crossing = false;
  bool both_phones_one = false;
  bool same_password = false;
  bool blank_handle_pair = false;
  bool blank_phones = false;
  bool leading_blank = false;
  bool inactive = false;
  bool negative = false;
  // Starts true and is cleared by the first blank unused field, while the other flags start false
  // and are set by a first find.
  bool unused_never_blank = true;
};

// One pass over the users sets the flags a single record or a running count can decide and gathers
// handles and phones; the loops after it decide what needs all the holders of a value.
Kinds FindKinds(const std::vector<UserRec>& users) {
  Kinds kinds;
  std::map<std::string, std::set<std::string>> handles;  // folded -> spellings
  std::map<std::string, int> names, passwords;
  std::map<std::string, std::set<size_t>> phone1_of, phone2_of;
  int blank_handles = 0;
  for (size_t i = 0; i < users.size(); ++i) {
    const UserRec& user = users[i];
    std::string handle = Field(user.Handle), phone1 = Field(user.Phone1);
    std::string phone2 = Field(user.Phone2);
    // A set keeps each spelling once, so "Owl" twice leaves one spelling, while "Owl" and "OWL"
    // under the same key leave two.
    handles[Upper(handle)].insert(handle);
    // Blank real names are counted like others here, whereas blank passwords are skipped below.
    if (++names[Upper(Field(user.RealName))] == 2) kinds.same_real_name = true;
    if (!Blank(Field(user.Password)) && ++passwords[Upper(Field(user.Password))] == 2) {
      kinds.same_password = true;
    }
    if (Blank(handle)) ++blank_handles;
    if (handle[0] == ' ' && !Blank(handle)) kinds.leading_blank = true;
    if (Blank(phone1) && Blank(phone2)) kinds.blank_phones = true;
    if (!Blank(phone1)) phone1_of[phone1].insert(i);
    if (!Blank(phone2)) phone2_of[phone2].insert(i);
    if (user.ActiveLevel == 0) kinds.inactive = true;
    if (user.ActiveLevel < 0) kinds.negative = true;
    if (Blank(Field(user.Unused1)) || Blank(Field(user.Unused2)) || Blank(Field(user.Unused3))) {
      kinds.unused_never_blank = false;
    }
  }
  for (const auto& [folded, spellings] : handles) {
    if (spellings.size() >= 2) kinds.handle_case_only = true;
  }
  kinds.blank_handle_pair = blank_handles >= 2;
  for (const auto& [phone, owners] : phone2_of) {
    auto first = phone1_of.find(phone);
    if (first == phone1_of.end()) continue;
    for (size_t i : first->second) {
      // User i is in both sets, so alone he makes 1 + 1 = 2. One more holder in either slot makes
      // 3, which is the case looked for.
      if (owners.count(i) != 0) {
        // Both of user i's phones are this number; another user has it too.
        if (first->second.size() + owners.size() > 2) kinds.both_phones_one = true;
      } else {
        for (size_t j : owners) {
          // Here i has the number only as his first phone, and j must have it only as his second,
          // so they are two different users whose match crosses the slots.
          if (first->second.count(j) == 0) kinds.phone_crossing = true;
        }
      }
    }
  }
  return kinds;
}

TEST(Mkbbs, PlantsEveryKindOfDuplicateInASmallSample) {
  for (const char* seed : {"1", "1995", "424242"}) {
    TempDir dir;
    ASSERT_EQ(RunMkbbs(dir, {"--out", dir.path, "--users", "60", "--seed", seed}).exit_code, 0);
    Kinds kinds = FindKinds(ReadUsers(dir / "DATA/USERFILE.DAT"));
    SCOPED_TRACE(seed);
    EXPECT_TRUE(kinds.handle_case_only);
    EXPECT_TRUE(kinds.same_real_name);
    EXPECT_TRUE(kinds.phone_crossing);
    EXPECT_TRUE(kinds.both_phones_one);
    EXPECT_TRUE(kinds.same_password);
    EXPECT_TRUE(kinds.blank_handle_pair);
    EXPECT_TRUE(kinds.blank_phones);
    EXPECT_TRUE(kinds.leading_blank);
    EXPECT_TRUE(kinds.inactive);
    EXPECT_TRUE(kinds.negative);
    EXPECT_TRUE(kinds.unused_never_blank);
  }
}

/// The users that share any of the four compared values with another user.
std::set<size_t> InvolvedUsers(const std::vector<UserRec>& users) {
  // The letter before each value keeps the kinds apart, so a handle that equals someone's password
  // is no match. Blank handles, names and passwords do count as shared; blank phones do not.
  std::map<std::string, std::vector<size_t>> holders;
  for (size_t i = 0; i < users.size(); ++i) {
    holders["H" + Upper(Field(users[i].Handle))].push_back(i);
    holders["N" + Upper(Field(users[i].RealName))].push_back(i);
    holders["W" + Upper(Field(users[i].Password))].push_back(i);
    for (const std::string& phone : {Field(users[i].Phone1), Field(users[i].Phone2)}) {
      if (!Blank(phone)) holders["P" + phone].push_back(i);
    }
  }
  std::set<size_t> involved;
  for (const auto& [value, owners] : holders) {
    // A user with one number in both slots is listed twice, so distinct users are counted: {5, 5}
    // is one user and not involved, {5, 5, 9} is two.
    if (std::set<size_t>(owners.begin(), owners.end()).size() > 1) {
      involved.insert(owners.begin(), owners.end());
    }
  }
  return involved;
}

TEST(Mkbbs, KeepsDuplicatesAFewPercentOfALargeFile) {
  TempDir dir;
  ASSERT_EQ(RunMkbbs(dir, {"--out", dir.path, "--users", "20000", "--seed", "9"}).exit_code, 0);
  std::vector<UserRec> users = ReadUsers(dir / "DATA/USERFILE.DAT");
  ASSERT_EQ(users.size(), 20000u);
  std::set<size_t> involved = InvolvedUsers(users);
  // The bounds are 2.5% and 12% of the 20000 users, and count the duplicated users along with
  // their duplicates.
  EXPECT_GT(involved.size(), 500u);
  EXPECT_LT(involved.size(), 2400u);
  Kinds kinds = FindKinds(users);
  EXPECT_TRUE(kinds.handle_case_only && kinds.phone_crossing && kinds.inactive && kinds.negative);
}

TEST(Mkbbs, MakesTheShareOfDuplicatesAskedFor) {
  TempDir dir;
  ASSERT_EQ(
      RunMkbbs(dir, {"--out", dir.path, "--users", "5000", "--seed", "9", "--duplicates", "30"})
          .exit_code,
      0);
  std::vector<UserRec> users = ReadUsers(dir / "DATA/USERFILE.DAT");
  ASSERT_EQ(users.size(), 5000u);
  // 30% are duplicates of another user; with the users they duplicate, over a third is involved.
  std::set<size_t> involved = InvolvedUsers(users);
  // 1500 is the 30% asked for; the users they duplicate must bring the count above it. 2700 is 54%
  // of the file.
  EXPECT_GT(involved.size(), 1500u);
  EXPECT_LT(involved.size(), 2700u);
  // Half of them share common passwords, many to a word.
  std::map<std::string, int> passwords;
  int largest = 0;
  for (const UserRec& user : users) {
    largest = std::max(largest, ++passwords[Upper(Field(user.Password))]);
  }
  EXPECT_GT(largest, 10);
  Kinds kinds = FindKinds(users);
  EXPECT_TRUE(kinds.handle_case_only && kinds.phone_crossing && kinds.inactive && kinds.negative);

  // None at all: no two users share a handle, a real name, a phone or a password.
  TempDir none;
  ASSERT_EQ(
      RunMkbbs(none, {"--out", none.path, "--users", "2000", "--seed", "9", "--duplicates", "0"})
          .exit_code,
      0);
  // As InvolvedUsers counts blank handles and passwords as values, this also means that no two
  // users have a blank one.
  EXPECT_EQ(InvolvedUsers(ReadUsers(none / "DATA/USERFILE.DAT")), std::set<size_t>{});

  for (const char* bad : {"46", "-1", "many"}) {
    ToolRun run = RunMkbbs(dir, {"--out", dir / "x", "--users", "5", "--duplicates", bad});
    EXPECT_NE(run.exit_code, 0) << bad;
    EXPECT_NE(run.err, "") << bad;
  }
  EXPECT_FALSE(FileExists(dir / "x"));
}

}  // namespace
}  // namespace tessivar
