// Progress of the media preparation as a person follows it: discs are counted over all sets
// ("Pripravujem disk 3/4" is the first disc of the second set of two discs each), and every disc
// folder reports the bytes that pass through the program for it (copied, read back, hashed) against
// a total fixed before the first byte moves, so that the bar only ever moves forward.
#pragma once

#include <cstdint>
#include <string>

#include "base/progress.hpp"
#include "media/verified_write.hpp"

namespace custodex {

// "Pripravujem disk %d/%d" for disc `disc` of set `set`, counted over discs × sets media.
std::string discActivity(std::int64_t set, std::int64_t disc, std::int64_t discs, std::int64_t sets);

// One activity made of steps (a copy, a read-back, a checksum pass) whose bytes add up. A step's
// observer is told the step's bytes so far; a step starts where the one before it ended. Done never
// passes the total, and finish() reports the total itself.
class stepProgress {
 public:
  stepProgress(const progressFunc& report, std::string activity, std::int64_t total);

  // Reports the activity with nothing done yet.
  void start();
  // The observer of the next step; the step before it counts with the bytes it last reported.
  copyObserver step();
  // The whole total done.
  void finish();

 private:
  void show(std::int64_t done);

  const progressFunc& report_;
  std::string activity_;
  std::int64_t total_ = 0;
  std::int64_t before_ = 0;   // bytes of the finished steps
  std::int64_t current_ = 0;  // bytes of the running step
};

}  // namespace custodex
