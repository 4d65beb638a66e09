// The racy rule: which statuses prove a copy read at a given moment. A time with a fraction of a
// second was stamped to the nanosecond and must lie before the read by more than the racy window;
// a time with none may have been cut to its second (ext4 with 128-byte inodes, ext2, ext3) or to
// two (FAT), and must lie before the read by more than that.
#include "user_file_cache/status_proof.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tessivar {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMs = 1'000'000;
/// A whole second: 2009-02-13 23:31:30 UTC.
constexpr int64_t kWhole = 1234567890 * kSecond;

TEST(Unchanged, AStatusProvesACopyOnlyWhenBothTimesLieBeforeTheReadByTheirGranularity) {
  struct Case {
    const char* name;
    int64_t modified, changed, read_at;
    bool proves;
  };
  const Case cases[] = {
      {"nanosecond times 30 ms before the read", kWhole + 1, kWhole + 2, kWhole + 2 + 30 * kMs,
       true},
      {"nanosecond times 10 ms before the read", kWhole + 1, kWhole + 2, kWhole + 2 + 10 * kMs,
       false},
      {"the change time 10 ms before the read", kWhole + 1, kWhole + 90 * kMs, kWhole + 100 * kMs,
       false},
      {"a time after the read", kWhole + 1, kWhole + 2 * kSecond, kWhole + kSecond, false},
      {"whole seconds, read half a second into the second", kWhole, kWhole, kWhole + 500 * kMs,
       false},
      {"whole seconds, read 1.9 s after", kWhole, kWhole, kWhole + 1900 * kMs, false},
      {"whole seconds, read exactly 2 s after", kWhole, kWhole, kWhole + 2 * kSecond, false},
      {"whole seconds, read 2.1 s after", kWhole, kWhole, kWhole + 2100 * kMs, true},
      {"a whole-second modification time (as tar sets it), an exact change time",
       kWhole - 60 * kSecond, kWhole + 7, kWhole + 7 + 30 * kMs, true},
      {"a whole-second modification time set 1 s before the read", kWhole, kWhole + 7,
       kWhole + kSecond, false},
      {"a whole-second change time 1 s before the read", kWhole - 60 * kSecond + 3, kWhole,
       kWhole + kSecond, false},
      {"whole seconds before 1970, read 3 s after", -5 * kSecond, -5 * kSecond, -2 * kSecond, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileStatus status;
    status.type = FileType::kRegular;
    status.modified_ns = c.modified;
    status.changed_ns = c.changed;
    ReadProof proof = ProofFor(status, c.read_at);
    EXPECT_EQ(proof.valid, c.proves);
    // What proves a copy goes on proving it while nothing changes and the clock goes forward.
    EXPECT_EQ(StillUnchanged(proof, status, c.read_at + kSecond), c.proves);
    EXPECT_FALSE(StillUnchanged(proof, status, c.read_at - 1)) << "the clock went back";
  }
}

}  // namespace
}  // namespace tessivar
