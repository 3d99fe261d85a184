// Keeps the progress dialog from being flooded: operations report after every chunk, the dialog is
// updated at most once per 120 ms for one activity, while a new activity and the final report of a
// known total always get through. Touched only from the task that runs the work.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/progress.hpp"

namespace custodex {

// Nanoseconds on a clock that never goes back.
using monotonicClock = std::function<std::int64_t()>;
std::int64_t steadyNanoseconds();

inline constexpr std::int64_t kProgressInterval = 120'000'000;  // ns

class progressRateLimit {
 public:
  explicit progressRateLimit(monotonicClock clock = steadyNanoseconds) : clock_(std::move(clock)) {}

  // True when the report is to be shown; then it becomes the last shown report.
  bool pass(const progressEvent& event);

 private:
  monotonicClock clock_;
  std::string lastActivity_;
  std::optional<std::int64_t> lastShown_;  // none until the first report is shown
};

}  // namespace custodex
