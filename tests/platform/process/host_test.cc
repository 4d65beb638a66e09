// What the program takes from its process, and writing to a standard output that has gone away.
#include "platform/process/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.h"

#ifdef _WIN32
#include <io.h>
// The C runtime's pipe; dup2 onto descriptor 1 changes the process's standard output handle too.
int pipe(int ends[2]) {
  return _pipe(ends, 4096, _O_BINARY);
}
#endif

namespace tessivar {
namespace {

/// Sets environment variables for one test and puts the old values back.
struct ScopedVariables {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    testing::SetVariable(name, value);
  }
  ~ScopedVariables() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      testing::SetVariable(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
};

TEST(HostEnvironment, ReadsVariablesDirectoryAndDate) {
  ScopedVariables variables;
  variables.Set("PATH", "/usr/bin::/bin");
  variables.Set("TESSIVAR_DRIVES", "C=/srv/bbs");
  variables.Set("NO_COLOR", "1");
  variables.Set("TERM", "dumb");
  HostEnvironment environment = ReadHostEnvironment();
  EXPECT_EQ(environment.path_variable, "/usr/bin::/bin");
  EXPECT_EQ(environment.drives_variable, "C=/srv/bbs");
  EXPECT_TRUE(environment.no_color);
  EXPECT_TRUE(environment.term_is_dumb);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(environment.working_dir, cwd);

  const RunDate& date = environment.date;
  std::chrono::year_month_day day{std::chrono::year(date.Year), std::chrono::month(date.Month),
                                  std::chrono::day(date.Day)};
  ASSERT_TRUE(day.ok()) << date.Year << "-" << date.Month << "-" << date.Day;
  EXPECT_EQ(std::chrono::weekday(std::chrono::sys_days(day)).c_encoding(), date.DayOfWeek)
      << "0 is Sunday";

  variables.Set("NO_COLOR", "");  // set but empty does not count
  variables.Set("TERM", "xterm");
  variables.Set("PATH", nullptr);
  variables.Set("TESSIVAR_DRIVES", nullptr);
  environment = ReadHostEnvironment();
  EXPECT_FALSE(environment.no_color);
  EXPECT_FALSE(environment.term_is_dumb);
  EXPECT_EQ(environment.path_variable, "");
  EXPECT_EQ(environment.drives_variable, "");
}

TEST(HostEnvironment, TessivarRereadTakesTheUsualSwitchWordsAndIsOnWhenUnknown) {
  struct Case {
    const char* value;  ///< null: unset
    bool reread;
    const char* unknown;  ///< the value kept for the note; "" when it is a switch
  };
  const Case cases[] = {
      {nullptr, false, ""}, {"", false, ""},        {"0", false, ""}, {"no", false, ""},
      {"False", false, ""}, {"OFF", false, ""},     {"1", true, ""},  {"yes", true, ""},
      {"TRUE", true, ""},   {"On", true, ""},       {"2", true, "2"}, {"maybe", true, "maybe"},
      {" 1", true, " 1"},   {"nope", true, "nope"}, {"y", true, "y"},
  };
  ScopedVariables variables;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("'") + c.value + "'" : std::string("unset"));
    variables.Set("TESSIVAR_REREAD", c.value);
    HostEnvironment environment = ReadHostEnvironment();
    EXPECT_EQ(environment.reread, c.reread);
    EXPECT_EQ(environment.reread_unknown, c.unknown);
  }
}

/// Points standard output at `fd` for the life of the object.
struct RedirectedStdout {
  int saved;
  explicit RedirectedStdout(int fd) {
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~RedirectedStdout() {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
};

TEST(WriteToStdout, WritesAllOrReportsABrokenPipe) {
  StdoutState stdout_state;
  PrepareProcess(stdout_state);
  EXPECT_EQ(stdout_state.first_error, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Results are checked once standard output is back, so a failure message is not lost.
  bool written;
  {
    RedirectedStdout redirected(ends[1]);
    written = WriteToStdout(stdout_state, std::string("screen\0text", 11));
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(stdout_state.first_error, 0);
  char buffer[16];
  EXPECT_EQ(read(ends[0], buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer, 11), std::string("screen\0text", 11));

  close(ends[0]);
  {
    RedirectedStdout redirected(ends[1]);
    written = WriteToStdout(stdout_state, "nobody reads this");
  }
  EXPECT_FALSE(written) << "a broken pipe is an error, not a signal";
  EXPECT_EQ(stdout_state.first_error, EPIPE);
  close(ends[1]);

  // Only the first failure is kept.
#ifdef _WIN32
  int closed = open("NUL", O_RDONLY);
#else
  int closed = open("/dev/null", O_RDONLY);
#endif
  ASSERT_GE(closed, 0);
  {
    RedirectedStdout redirected(closed);
    written = WriteToStdout(stdout_state, "into a read-only descriptor");
  }
  close(closed);
  EXPECT_FALSE(written);
  EXPECT_EQ(stdout_state.first_error, EPIPE);
}

}  // namespace
}  // namespace tessivar
