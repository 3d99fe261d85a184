// Byte counts as people read them on screens and in the check summary.
#pragma once

#include <cstdint>
#include <string>

namespace custodex {

// Below 1000: "999 B". Otherwise the value in decimal units (kB, MB, GB, TB) with two decimals and
// the exact count beside it: "1.50 kB (1500 bajtov)". Values of 1000 TB and more stay in TB.
std::string formatBytes(std::int64_t count);

}  // namespace custodex
