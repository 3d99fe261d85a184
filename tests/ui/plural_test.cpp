/*
 * Checks that counted puts the number before the Slovak noun form that the number calls for.
 */
#include "ui/plural.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace custodex {
namespace {

TEST(Plural, SlovakFormFollowsTheCount) {
  // The form depends on the whole number, not on its last digit: 2 gives "2 disky", but 22 gives
  // "22 diskov". Zero and -1 take that same form.
  const struct {
    std::int64_t Count;
    std::string Discs;
    std::string Sets;
  } cases[] = {
      {0, "0 diskov", "0 sád"},    {1, "1 disk", "1 sada"},     {2, "2 disky", "2 sady"},
      {3, "3 disky", "3 sady"},    {4, "4 disky", "4 sady"},    {5, "5 diskov", "5 sád"},
      {11, "11 diskov", "11 sád"}, {21, "21 diskov", "21 sád"}, {22, "22 diskov", "22 sád"},
      {64, "64 diskov", "64 sád"}, {-1, "-1 diskov", "-1 sád"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    EXPECT_EQ(counted(c.Count, kDiscNoun), c.Discs);
    EXPECT_EQ(counted(c.Count, kSetNoun), c.Sets);
  }
}

}  // namespace
}  // namespace custodex
