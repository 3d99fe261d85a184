/*
 * Checks how errors keep their identity, payload and text while they are wrapped and joined, and
 * how TRY hands them up through functions returning Result. Identity belongs to the error object,
 * not to its message, so the tests compare against one shared sentinel.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/format.hpp"
#include "base/result.hpp"

namespace custodex {
namespace {

const Error kSentinel{"sentinel"};

struct jobPayload {
  int Code;
};

TEST(Error, IdentitySurvivesWrappingAndJoining) {
  const Error wrapped = errorf("vonku: %w", errorf("vnútri: %w", kSentinel));
  EXPECT_EQ(wrapped.message(), "vonku: vnútri: sentinel");
  EXPECT_TRUE(is(wrapped, kSentinel));
  // Same text, different identity.
  EXPECT_FALSE(is(Error("sentinel"), kSentinel));
  // %s and %v print the text but do not wrap.
  EXPECT_FALSE(is(errorf("%s %v", kSentinel, kSentinel), kSentinel));

  // Empty entries are skipped and leave no blank lines; if all are empty there is no error at all.
  // The sentinel is still found inside a wrapped member of the joined error.
  const auto joined = joinErrors({std::nullopt, Error("prvá"), std::nullopt, wrapped});
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->message(), "prvá\nvonku: vnútri: sentinel");
  EXPECT_TRUE(is(*joined, kSentinel));
  EXPECT_FALSE(joinErrors({std::nullopt, std::nullopt}).has_value());
}

TEST(Error, PayloadFoundThroughWrapping) {
  const Error inner = Error::withPayload("úloha", jobPayload{7});
  const Error outer = errorf("Chyba: %w", inner);
  ASSERT_NE(as<jobPayload>(outer), nullptr);
  EXPECT_EQ(as<jobPayload>(outer)->Code, 7);
  EXPECT_EQ(as<systemError>(outer), nullptr);
}

TEST(Error, SystemErrorKeepsOperationPathAndText) {
  const Error e = errorf("Čítanie: %w", makeSystemError("open", "y.txt", ENOENT));
  EXPECT_EQ(e.message(),
            "Čítanie: Otvorenie y.txt: súbor alebo priečinok neexistuje (" + std::string(std::strerror(ENOENT)) + ")");
  EXPECT_TRUE(isNotExist(e));
  EXPECT_FALSE(isExist(e));
  ASSERT_NE(as<systemError>(e), nullptr);
  EXPECT_EQ(as<systemError>(e)->Op, "open");
}

Result<int> half(int v) {
  if (v % 2 != 0) return errorf("nepárne číslo %d", v);
  return v / 2;
}

Result<int> quarter(int v) {
  // For 12 the steps are 6 and 3. For 6 the first half gives 3 and the second call fails, so the
  // message names 3 and not 6.
  const int h = TRY(half(v));
  return TRY(half(h));
}

Result<> checkEven(int v) {
  TRY(half(v));
  return {};
}

TEST(Result, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(12).value(), 3);
  ASSERT_FALSE(quarter(6).has_value());
  EXPECT_EQ(quarter(6).error().message(), "nepárne číslo 3");
  EXPECT_TRUE(checkEven(4).has_value());
  EXPECT_FALSE(checkEven(5).has_value());
}

}  // namespace
}  // namespace custodex
