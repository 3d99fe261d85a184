/*
 * Checks the limiter that thins out progress reports, using a clock the test sets by hand, so no
 * case has to wait. Each table row gives a time, a report and whether it should pass.
 */
#include "base/progress_rate_limit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace custodex {
namespace {

constexpr std::int64_t kMs = 1'000'000;

struct Report {
  std::int64_t at;  // ns on the test clock
  std::string activity;
  std::int64_t done;
  std::int64_t total;
  bool shown;
};

TEST(ProgressRateLimit, PassesOrDropsReports) {
  struct Scenario {
    const char* name;
    std::vector<Report> reports;
  };
  // The 120 ms count from the last report that passed: after 130 ms, the one at 200 is 70 ms later
  // and drops, the one at 250 is exactly 120 ms later and passes. A report is final only when done
  // equals a total above zero.
  const Scenario scenarios[] = {
      {"the first report always passes, even with an empty activity",
       {{0, "", 0, 0, true}, {1 * kMs, "", 1, 0, false}}},
      {"same activity 50 ms apart is dropped",
       {{0, "Overujem balík", 0, 100, true}, {50 * kMs, "Overujem balík", 10, 100, false}}},
      {"same activity 50 ms apart passes when it is the final report",
       {{0, "Overujem balík", 0, 100, true}, {50 * kMs, "Overujem balík", 100, 100, true}}},
      {"exactly 120 ms passes, a nanosecond less does not",
       {{0, "Kopírujem", 0, 0, true}, {120 * kMs - 1, "Kopírujem", 1, 0, false}, {120 * kMs, "Kopírujem", 2, 0, true}}},
      {"the interval counts from the last report shown, not the last dropped",
       {{0, "Kopírujem", 0, 0, true},
        {100 * kMs, "Kopírujem", 1, 0, false},
        {130 * kMs, "Kopírujem", 2, 0, true},
        {200 * kMs, "Kopírujem", 3, 0, false},
        {250 * kMs, "Kopírujem", 4, 0, true}}},
      {"a change of activity always passes",
       {{0, "Kopírujem", 0, 10, true},
        {1 * kMs, "Overujem", 0, 10, true},
        {2 * kMs, "Kopírujem", 0, 10, true},
        {3 * kMs, "Kopírujem", 5, 10, false}}},
      {"an unknown total is never final",
       {{0, "Skenujem", 0, 0, true}, {1 * kMs, "Skenujem", 0, 0, false}, {2 * kMs, "Skenujem", -1, -1, false}}},
      {"beyond the total is not final", {{0, "Balím", 0, 100, true}, {1 * kMs, "Balím", 101, 100, false}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    std::int64_t now = 0;
    // New for each scenario, because the limiter remembers the last report it passed. It reads now
    // by reference, so the time must be set before each call.
    progressRateLimit limit([&] { return now; });
    for (const Report& r : s.reports) {
      now = r.at;
      EXPECT_EQ(limit.pass({r.activity, "a.txt", r.done, r.total}), r.shown) << "at " << r.at / kMs << " ms";
    }
  }
}

}  // namespace
}  // namespace custodex
