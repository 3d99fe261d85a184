#include "base/secret.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace custodex {
namespace {

// A short password lives inside the string object itself, a long one on the heap: both must leave
// nothing behind in what they came from.
TEST(SecretText, TakingOrMovingLeavesNoReadableCopyBehind) {
  for (const std::string& typed : {std::string("krátke"), std::string(200, 'h')}) {
    SCOPED_TRACE(typed.size());
    std::string answer = typed;
    secretText taken(std::move(answer));
    EXPECT_EQ(taken.view(), typed);
    EXPECT_TRUE(answer.empty());

    secretText moved(std::move(taken));
    EXPECT_EQ(moved.view(), typed);
    EXPECT_TRUE(taken.empty());  // NOLINT(bugprone-use-after-move): what a move leaves is the point

    secretText assigned("iné heslo");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), typed);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
  }
}

TEST(SecretText, ForgetTextEmptiesTheText) {
  std::string answer = R"({"action":"continue","values":{"password":"tajné"}})";
  forgetText(answer);
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(answer.capacity(), std::string().capacity());
}

}  // namespace
}  // namespace custodex
