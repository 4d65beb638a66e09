// The record layouts' one routine: the password mask that stands wherever a password would show.
#include "state/records.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tessivar {
namespace {

using testing::MakeUser;

TEST(PasswordMask, OneAsteriskPerCharacterOfTheTrimmedPassword) {
  EXPECT_EQ(PasswordMask(MakeUser("", "", "", "", "Se Cr")), "*****");
  EXPECT_EQ(PasswordMask(MakeUser("", "", "", "", "")), "");
}

}  // namespace
}  // namespace tessivar
