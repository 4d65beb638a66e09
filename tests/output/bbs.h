// A small BBS for the output tests, on drive C: (a fresh temp dir): the working directory is
// C:\BBS (<dir>/bbs), the data directory C:\DATA (<dir>/data) unless a test sets another.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hostdata/readers.h"
#include "output/report.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "support/fixture.h"

namespace tessivar::testing {

struct OutputBbs {
  TempDir dir;
  RunState state;
  HostEnvironment environment;

  OutputBbs() {
    environment = TestEnvironment(dir / "bbs");
    environment.drives_variable = "C=" + dir.path;
    WriteFile(dir / "bbs/.keep", "");
    WriteFile(dir / "data/.keep", "");
    PrepareState(state, environment);
    SetDataDir("C:\\DATA");
  }
  void SetDataDir(std::string_view data_dir) {
    std::memset(state.paths.DataDir, ' ', sizeof state.paths.DataDir);
    std::memcpy(state.paths.DataDir, data_dir.data(), data_dir.size());
  }
  void WriteUsers(const std::vector<UserRec>& users) {
    WriteFile(dir / "data/USERFILE.DAT", UserFileBytes(users));
  }
  /// One step of the driver's loop: user n read, scanned for if active, reported if matched.
  void ExamineUser(int32_t n) {
    state.CurrentUser = n;
    ReadUser(state, n, state.examined);
    if (state.examined.ActiveLevel == 0) return;
    ScanForMatches(state);
    if (state.UserMatchCount > 0) WriteReportEntry(state);
    state.MatchList.clear();
  }
  std::string Report() const { return ReadFile(dir / "data/TESSIVAR.TXT"); }
  std::string DataList() const { return ReadFile(dir / "data/RESTRICT.CBV"); }
};

/// The report's rule line with its line end.
inline std::string Rule() {
  return std::string(80, '\xc4') + "\r\n";
}

}  // namespace tessivar::testing
