/*
 * Checks the project's own quoting and printf-like formatting against tables of exact output. Both
 * produce text for messages, so unprintable input must come out visible and a wrong call must
 * still give readable text.
 */
#include "base/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace custodex {
namespace {

TEST(Format, QuoteEscapesLikeTheMessagesNeed) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Valid but invisible characters are escaped by code point, while bytes that are not valid
  // UTF-8, overlong forms included, are escaped one by one as \x.
  const Case cases[] = {
      {"", R"("")"},
      {"a.txt", R"("a.txt")"},
      {"Dokumenty/účty ľ.pdf", R"("Dokumenty/účty ľ.pdf")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"tab\there\nnew", R"("tab\there\nnew")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"\xc2\x85", R"("\u0085")"},                   // NEL, a control character
      {"\xe2\x80\xa8", R"("\u2028")"},               // line separator
      {"\xef\xbb\xbf", R"("\ufeff")"},               // format character
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},       // tag character outside the BMP
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // printable emoji stays
      {"bad\xff", R"("bad\xff")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},  // overlong form
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Format, Verbs) {
  EXPECT_EQ(sprintf("P%09d", 42), "P000000042");
  EXPECT_EQ(sprintf("S%03d-D%09d", 1, 12), "S001-D000000012");
  // The verb follows the argument's own type, so the largest unsigned 64-bit value does not turn
  // negative.
  EXPECT_EQ(sprintf("%d %d", std::int64_t{-5}, std::uint64_t{18446744073709551615u}), "-5 18446744073709551615");
  EXPECT_EQ(sprintf("%x %x", 255, std::string("\x01\xab")), "ff 01ab");
  EXPECT_EQ(sprintf("%.1f / %.1f MiB", 1.5, 3.0), "1.5 / 3.0 MiB");
  EXPECT_EQ(sprintf("%s=%v %q", "a", true, "b"), "a=true \"b\"");
  EXPECT_EQ(sprintf("100%%"), "100%");
  // A missing argument leaves a marker in the text instead of reading past the arguments.
  EXPECT_EQ(sprintf("%s %s", "one"), "one %!s(MISSING)");
  EXPECT_EQ(sprintf("%-4s|%4d", "ab", 7), "ab  |   7");
}

}  // namespace
}  // namespace custodex
