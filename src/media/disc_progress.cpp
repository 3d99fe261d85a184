#include "media/disc_progress.hpp"

#include <algorithm>
#include <utility>

#include "base/format.hpp"

namespace custodex {

std::string discActivity(std::int64_t set, std::int64_t disc, std::int64_t discs, std::int64_t sets) {
  return sprintf("Pripravujem disk %d/%d", (set - 1) * discs + disc, discs * sets);
}

stepProgress::stepProgress(const progressFunc& report, std::string activity, std::int64_t total)
    : report_(report), activity_(std::move(activity)), total_(std::max<std::int64_t>(total, 0)) {}

void stepProgress::start() { show(0); }

copyObserver stepProgress::step() {
  before_ += current_;
  current_ = 0;
  return [this](std::int64_t bytes) {
    current_ = bytes;
    show(before_ + current_);
  };
}

void stepProgress::finish() { show(total_); }

void stepProgress::show(std::int64_t done) {
  // A file that grew after the total was taken must not push the bar past its end.
  reportProgress(report_, {.Activity = activity_, .Done = std::min(done, total_), .Total = total_});
}

}  // namespace custodex
