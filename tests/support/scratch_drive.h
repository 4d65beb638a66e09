// A DOS drive C: on a scratch directory, for the tests of the file layer and of the write rules,
// and the message that an action's IoFailure shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/run_end.h"
#include "platform/files/dos_fs.h"
#include "support/fixture.h"

namespace tessivar::testing {

/// C: is a scratch directory, and the current directory is its root.
struct ScratchDrive {
  TempDir dir;
  DosFs fs;
  ScratchDrive() {
    std::string error;
    if (!SetUpDosFs(fs, "C=" + dir.path, dir.path, error)) ADD_FAILURE() << error;
  }
  std::string operator/(std::string_view relative) const { return dir / relative; }
};

/// The message of the IoFailure that `action` throws; "" when it throws none.
template <typename Action>
std::string FailureOf(Action action) {
  try {
    action();
  } catch (const IoFailure& failure) {
    return failure.message;
  }
  return "";
}

}  // namespace tessivar::testing
