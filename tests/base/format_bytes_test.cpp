/*
 * Checks byte counts written in decimal units with two decimals, followed by the exact number from
 * 1000 up.
 */
#include "base/format_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace custodex {
namespace {

// The unit is chosen before rounding: 999999 is below a million, so it stays in kB and shows as
// 1000.00. TB is the largest unit, however big the count.
TEST(FormatBytes, DecimalUnitsWithTheExactCount) {
  struct Case {
    std::int64_t count;
    std::string text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {999, "999 B"},
      {1000, "1.00 kB (1000 bajtov)"},
      {1500, "1.50 kB (1500 bajtov)"},
      {999'999, "1000.00 kB (999999 bajtov)"},
      {1'000'000, "1.00 MB (1000000 bajtov)"},
      {4'700'000'000, "4.70 GB (4700000000 bajtov)"},
      {25'025'314'816, "25.03 GB (25025314816 bajtov)"},
      {1'000'000'000'000'000, "1000.00 TB (1000000000000000 bajtov)"},
      {std::numeric_limits<std::int64_t>::max(), "9223372.04 TB (9223372036854775807 bajtov)"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatBytes(c.count), c.text) << c.count;
}

}  // namespace
}  // namespace custodex
