// The scan against the comparison rules written out literally (whole fields as strings, folded
// with UpperStr, blanks found with TrimRight), on random files whose fields are drawn from bytes
// that sit at the edges of the folding: the letters and their neighbours '@' '[' '`' '{', bytes
// above 127 that differ from each other only where a small letter differs from its capital, NUL
// and the blank. Many fields repeat, in other letter cases, so that matches of every kind occur.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostdata/readers.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "support/bbs.h"
#include "support/syscalls_guard.h"
#include "util/strings.h"

namespace tessivar {
namespace {

using testing::UserFileBytes;

struct Random {
  uint64_t state;
  uint32_t Below(uint32_t n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>((state >> 33) % n);
  }
};

const std::string kEdgeBytes =
    std::string("aAzZmM@[`{ -5", 13) + std::string("\0\xC1\xE1\x81\xA1", 5);

/// A field of `width` bytes: a short run of edge bytes, then blanks (sometimes another byte).
void RandomField(Random& random, char* field, size_t width) {
  size_t length = random.Below(4);
  for (size_t i = 0; i < width; ++i) {
    field[i] =
        i < length ? kEdgeBytes[random.Below(static_cast<uint32_t>(kEdgeBytes.size()))] : ' ';
  }
  if (random.Below(8) == 0) field[width - 1] = kEdgeBytes[random.Below(4)];
}

/// A copy of `from` with the case of its letters flipped here and there.
void EchoField(Random& random, char* field, const char* from, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    char c = from[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    field[i] = letter && random.Below(2) == 0 ? static_cast<char>(c ^ 0x20) : c;
  }
}

void FillField(Random& random, const std::vector<UserRec>& earlier, char* field, size_t offset,
               size_t width) {
  if (!earlier.empty() && random.Below(3) == 0) {
    const UserRec& from = earlier[random.Below(static_cast<uint32_t>(earlier.size()))];
    EchoField(random, field, reinterpret_cast<const char*>(&from) + offset, width);
  } else {
    RandomField(random, field, width);
  }
}

std::vector<UserRec> RandomUsers(Random& random, size_t count) {
  std::vector<UserRec> users;
  for (size_t k = 0; k < count; ++k) {
    UserRec user;
    std::memset(&user, 0, sizeof user);
    FillField(random, users, user.Handle, offsetof(UserRec, Handle), sizeof user.Handle);
    FillField(random, users, user.RealName, offsetof(UserRec, RealName), sizeof user.RealName);
    FillField(random, users, user.Phone1, offsetof(UserRec, Phone1), sizeof user.Phone1);
    // Now and then a phone turns up in the other slot of another user.
    if (!users.empty() && random.Below(4) == 0) {
      std::memcpy(user.Phone2, users[random.Below(static_cast<uint32_t>(users.size()))].Phone1, 12);
    } else {
      FillField(random, users, user.Phone2, offsetof(UserRec, Phone2), sizeof user.Phone2);
    }
    FillField(random, users, user.Password, offsetof(UserRec, Password), sizeof user.Password);
    const int16_t levels[] = {-1, 0, 1, 10, 255, 32767, -32768};
    user.ActiveLevel = levels[random.Below(7)];
    users.push_back(user);
  }
  return users;
}

/// The scan's result for examined user `n`, written out from the rules field by field.
struct Expected {
  std::vector<MatchNode> matches;
  int64_t phone_matches = 0;
};

Expected LiteralScan(const RunState& state, const std::vector<UserRec>& file, int32_t n) {
  auto folded = [](const char* field, size_t width) { return UpperStr(FieldToStr(field, width)); };
  const UserRec& examined = file[static_cast<size_t>(n - 1)];
  std::string phone1 = FieldToStr(examined.Phone1, 12);
  std::string phone2 = FieldToStr(examined.Phone2, 12);
  // Under BLANKS=NO a blank handle, real name or password matches nothing.
  auto compared = [&state](const char* field, size_t width) {
    return state.BlanksMatch || !TrimRight(FieldToStr(field, width)).empty();
  };
  Expected expected;
  for (int32_t k = 1; k <= static_cast<int32_t>(file.size()); ++k) {
    const UserRec& candidate = file[static_cast<size_t>(k - 1)];
    if (k == n || candidate.ActiveLevel <= 0) continue;
    MatchNode node;
    node.Number = k;
    node.HandleMatch = state.CheckHandles && compared(examined.Handle, 40) &&
                       folded(candidate.Handle, 40) == folded(examined.Handle, 40);
    node.NameMatch = state.CheckNames && compared(examined.RealName, 40) &&
                     folded(candidate.RealName, 40) == folded(examined.RealName, 40);
    std::string c1 = FieldToStr(candidate.Phone1, 12);
    std::string c2 = FieldToStr(candidate.Phone2, 12);
    bool first = state.CheckPhones && (c1 == phone1 || c1 == phone2) && !TrimRight(c1).empty();
    bool second = state.CheckPhones && (c2 == phone1 || c2 == phone2) && !TrimRight(c2).empty();
    node.PhoneMatch = first || second;
    if (node.PhoneMatch) ++expected.phone_matches;
    node.PasswordMatch = state.CheckPasswords && compared(examined.Password, 8) &&
                         folded(candidate.Password, 8) == folded(examined.Password, 8);
    if (node.HandleMatch || node.NameMatch || node.PhoneMatch || node.PasswordMatch) {
      expected.matches.push_back(node);
    }
  }
  return expected;
}

std::string Describe(const std::vector<MatchNode>& nodes) {
  std::string text;
  for (const MatchNode& node : nodes) {
    text += LongToStr(node.Number) + ":" + (node.HandleMatch ? "H" : "-") +
            (node.NameMatch ? "R" : "-") + (node.PhoneMatch ? "#" : "-") +
            (node.PasswordMatch ? "P" : "-") + " ";
  }
  return text;
}

/// How the scan comes to its candidates: every record read in blocks, or the index over a
/// proven copy of the file naming them.
enum class Way { kBlocks, kIndex };

int ExactTimesKind(int, std::string& name) {
  name = "ext2/ext3";
  return 0;
}
/// A clock an hour ahead, so that the file's stamps are well past the racy window.
int64_t LaterClock() {
  return RealSysCalls().realtime_ns() + int64_t{3600} * 1'000'000'000;
}
/// A clock stopped at 1970, so that every stamp lies in its future and proves nothing.
int64_t StoppedClock() {
  return 0;
}

class ScanDifferential : public ::testing::TestWithParam<Way> {};

/// Scans every user of random files of sizes around the scan's reads and compares each scan with
/// the literal one. With `opt_in_keys` each examined user is scanned under a random setting of
/// the opt-in keys as well; without, they keep their defaults and the files are those the test
/// has always used.
void CompareWithTheRules(Way way, bool opt_in_keys) {
  testing::SysCallsGuard guard;
  Sys().file_system_name = ExactTimesKind;
  Sys().realtime_ns = way == Way::kIndex ? LaterClock : StoppedClock;
  // Sizes around the scan's reads, one file with a partial record at its end.
  constexpr size_t kBlock = kRecordsPerBlock;
  const size_t sizes[] = {1, 2, 7, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 20};
  Random random{opt_in_keys ? 19950906u : 20240601u};
  for (size_t size : sizes) {
    SCOPED_TRACE("records " + std::to_string(size));
    std::vector<UserRec> file = RandomUsers(random, size);
    testing::Bbs bbs;
    std::string bytes = UserFileBytes(file);
    if (size == kBlock + 1) bytes += bytes.substr(0, 700);
    bbs.WriteUserBytes(bytes);

    RunState& state = bbs.state;
    int64_t phone_matches = 0;
    for (int32_t n = 1; n <= static_cast<int32_t>(size); ++n) {
      // Each examined user under another set of switched-on comparisons (never none).
      uint32_t checks = 1 + random.Below(15);
      state.CheckHandles = (checks & 1) != 0;
      state.CheckNames = (checks & 2) != 0;
      state.CheckPhones = (checks & 4) != 0;
      state.CheckPasswords = (checks & 8) != 0;
      if (opt_in_keys) state.BlanksMatch = random.Below(2) == 0;
      state.CurrentUser = n;
      ReadUser(state, n, state.examined);
      ScanForMatches(state);

      Expected expected = LiteralScan(state, file, n);
      phone_matches += expected.phone_matches;
      ASSERT_EQ(Describe(state.MatchList), Describe(expected.matches)) << "examined user " << n;
      ASSERT_EQ(state.UserMatchCount, static_cast<int32_t>(expected.matches.size()));
      ASSERT_EQ(state.PhoneMatches, phone_matches);
      ASSERT_EQ(std::memcmp(&state.candidate, &file.back(), sizeof(UserRec)), 0);
      ASSERT_EQ(state.user_file.proof.valid, way == Way::kIndex);
    }
  }
}

TEST_P(ScanDifferential, MatchesTheRulesWrittenOutOnRandomFiles) {
  CompareWithTheRules(GetParam(), false);
}

TEST_P(ScanDifferential, MatchesTheRulesWithTheOptInKeys) {
  CompareWithTheRules(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Ways, ScanDifferential, ::testing::Values(Way::kBlocks, Way::kIndex),
                         [](const auto& info) {
                           return info.param == Way::kIndex ? "Index" : "Blocks";
                         });

}  // namespace
}  // namespace tessivar
