/*
 * Decides which progress reports are shown. A rejected report changes no state, so the interval
 * runs from the last report shown, not the last one received.
 */
#include "base/progress_rate_limit.hpp"

#include <chrono>

namespace custodex {

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool progressRateLimit::pass(const progressEvent& event) {
  const std::int64_t now = clock_();
  // Requires a known total, so 0 of 0 does not count as finished.
  const bool finished = event.Total > 0 && event.Done == event.Total;
  const bool due = !lastShown_ || now - *lastShown_ >= kProgressInterval;
  if (event.Activity == lastActivity_ && !due && !finished) return false;
  lastShown_ = now;
  lastActivity_ = event.Activity;
  return true;
}

}  // namespace custodex
