// Opening a file for writing with every rule of a run's target, for a file that is none of a
// run's targets: the tests of the write rules on their own.
#pragma once

#include <string_view>

#include "output/target_files.h"
#include "platform/files/files.h"
#include "state/run_files.h"

namespace tessivar::testing {

/// OpenTarget for a file that is no target of a run's: kCreate without a lock.
inline OpenFile CreateTextFile(const DosFs& fs, std::string_view dos_path,
                               const HostFiles& host_files) {
  RunTargets none;
  return OpenTarget(fs, dos_path, TargetOpening{"", TargetOpen::kCreate}, host_files, none);
}

/// OpenTarget for a file that is no target of a run's: kAppend without a lock.
inline OpenFile OpenTextForAppend(const DosFs& fs, std::string_view dos_path,
                                  const HostFiles& host_files) {
  RunTargets none;
  return OpenTarget(fs, dos_path, TargetOpening{"", TargetOpen::kAppend}, host_files, none);
}

}  // namespace tessivar::testing
