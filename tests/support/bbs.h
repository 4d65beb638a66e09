// The one small BBS that the tests build on. A fresh temporary directory is drive C:; the BBS
// directory C:\BBS (<dir>/BBS) is the working directory, and the data directory C:\BBS\DATA
// (<dir>/BBS/DATA, named with a trailing '\' in the paths record) holds the user file and what a
// run writes. Both directories exist from the start; the files are written when a test asks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/host.h"
#include "platform/screen/console.h"
#include "state/records.h"
#include "state/run_state.h"
#include "support/fixture.h"

namespace tessivar::testing {

/// The data directory as the BBS's paths record names it.
inline constexpr std::string_view kDataDirField = "C:\\BBS\\DATA\\";

struct Bbs {
  TempDir dir;                    ///< drive C:
  std::string bbs = dir / "BBS";  ///< the BBS directory, C:\BBS
  /// The data directory on the host. A test that names another one in the paths record sets this
  /// to where that lies.
  std::string data = dir / "BBS/DATA";
  /// The host as an in-process run sees it: the working directory `bbs`, C: mapped to `dir`, no
  /// PATH, a UTF-8 locale, the test date. Prepare and Run take it as it is when they are called.
  HostEnvironment environment;
  /// A run as the routines find it after start-up: its DOS layer set up for `environment`, its
  /// console in text mode, its paths record naming kDataDirField.
  RunState state;
  RunResources resources;
  /// What the console has sent since the latest Prepare.
  std::string stream;

  Bbs();
  // The console's sink writes into `stream`: the BBS stays where it was made.
  Bbs(const Bbs&) = delete;
  Bbs& operator=(const Bbs&) = delete;

  /// Makes `state` afresh for `environment`, with the console in `mode` sending to `stream`;
  /// `watch`, when given, sees the screen model after every block the console sends.
  void Prepare(ConsoleMode mode = ConsoleMode::kText,
               std::function<void(const Console&)> watch = {});
  /// A whole run in-process: Prepare(mode, watch), then RunTessivar. Returns its exit code.
  int Run(ConsoleMode mode = ConsoleMode::kText, std::function<void(const Console&)> watch = {});
  /// A whole run in-process on the state as it is: after Prepare and what the test set in it.
  int RunPrepared();
  /// The variables for the real program (RunProgram): TESSIVAR_DRIVES mapping C: to `dir`, and
  /// `more`.
  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) const;

  /// The files of a whole BBS: SYSPATHS.CFG naming `data_dir_field` and TESSIVAR.CFG holding
  /// `options` in the BBS directory, USERFILE.DAT holding `users` in the data directory.
  void WriteFiles(const std::vector<UserRec>& users, std::string_view options = "",
                  std::string_view data_dir_field = kDataDirField) const;
  /// The data directory's USERFILE.DAT, holding `users`.
  void WriteUsers(const std::vector<UserRec>& users) const;
  /// The data directory's USERFILE.DAT, holding `bytes` (a partial record, say).
  void WriteUserBytes(std::string_view bytes) const;
  /// Sets the data directory field of `state`'s paths record, space-filled.
  void SetDataDir(std::string_view data_dir_field);

  /// One step of the driver's loop on `state`: user `n` read, scanned for when active, reported
  /// when matched.
  void ExamineUser(int32_t n);
  /// The run's steps by hand on `state`: the report's header, user 1, `between` (the host changing
  /// something), then users 2 to `last`, and the report closed. Returns how the steps ended:
  /// "completed", "I/O error: <message>" or "ended <exit code>".
  std::string ExamineWithChange(int32_t last, const std::function<void()>& between);

  std::string UserFile() const;      ///< the host path of the data directory's USERFILE.DAT
  std::string Report() const;        ///< the data directory's TESSIVAR.TXT; "" when missing
  std::string RestrictList() const;  ///< the data directory's RESTRICT.CBV; "" when missing
};

}  // namespace tessivar::testing
