// What a person must see of one activity's progress: it starts at 0, never goes back, ends at its
// total, and the total stays the same throughout. With `between`, it also passes amounts in between
// (the bar moves while the work runs, not only at its end).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/progress.hpp"

namespace custodex::testing {

// The activity's total, for sums over several activities.
inline std::int64_t expectBytesMove(const std::vector<progressEvent>& seen, bool between) {
  EXPECT_GE(seen.size(), between ? 3u : 2u);
  if (seen.empty()) return 0;
  const std::int64_t total = seen.front().Total;
  EXPECT_GT(total, 0);
  EXPECT_EQ(seen.front().Done, 0);
  EXPECT_EQ(seen.back().Done, total);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Total, total);
    EXPECT_GE(seen[i].Done, seen[i - 1].Done);
  }
  if (between) {
    EXPECT_TRUE(std::ranges::any_of(seen, [&](const progressEvent& e) { return e.Done > 0 && e.Done < total; }));
  }
  return total;
}

}  // namespace custodex::testing
