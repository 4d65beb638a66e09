// What the fuzz targets share: a check that stops the fuzzer with a message when something that
// must always hold does not, so that libFuzzer keeps the input as a crash.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/screen/console.h"

namespace tessivar::fuzz {

[[noreturn]] inline void Violated(std::string_view what) {
  std::fprintf(stderr, "\ninvariant violated: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void Check(bool holds, std::string_view what) {
  if (!holds) Violated(what);
}

inline void Check(const ::testing::AssertionResult& result, std::string_view what) {
  if (!result) Violated(std::string(what) + ":" + result.message());
}

/// The cursor stands on the screen.
inline void CheckCursor(const Console& console) {
  Check(console.screen.column >= 1 && console.screen.column <= kScreenColumns &&
            console.screen.row >= 1 && console.screen.row <= kScreenRows,
        "the cursor is off the screen");
}

}  // namespace tessivar::fuzz
