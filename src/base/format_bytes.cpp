#include "base/format_bytes.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "base/format.hpp"

namespace custodex {

std::string formatBytes(std::int64_t count) {
  if (count < 1000) return sprintf("%d B", count);
  constexpr std::array<std::string_view, 5> kUnits = {"B", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(count);
  std::size_t unit = 0;
  // The unit is chosen on the exact value; rounding happens only when printing, so 999,999 bytes
  // read "1000.00 kB" rather than jumping to MB.
  while (value >= 1000 && unit + 1 < kUnits.size()) {
    value /= 1000;
    ++unit;
  }
  return sprintf("%.2f %s (%d bajtov)", value, kUnits[unit], count);
}

}  // namespace custodex
