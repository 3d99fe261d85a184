// FOR TESTS ONLY. Lets the tests stop a run of custodex-batch at an exact point of its course, the
// way a crash, a power cut or a killed window stops the program, without guessing the moment with a
// timer. Inactive unless CUSTODEX_BATCH_TEST_INTERRUPT_AT is set; the program itself (custodex)
// has nothing of it.
//
//   CUSTODEX_BATCH_TEST_INTERRUPT_AT     the activity of a progress report ("Vytváram balík 3/5")
//   CUSTODEX_BATCH_TEST_INTERRUPT_COUNT  the how-manieth time that activity begins (default 1)
//   CUSTODEX_BATCH_TEST_INTERRUPT        what happens then:
//       kill            SIGKILL at once (the default)
//       stop            SIGSTOP, so that the test can look at a run that holds its lock
//       kill-writing:N  SIGKILL as soon as any file being written would grow past N bytes, which
//                       leaves the file that the run writes next cut short
#pragma once

#include <cstdint>
#include <string>

#include "base/progress.hpp"

namespace custodex::batch {

class testInterrupt {
 public:
  static testInterrupt fromEnvironment();

  void observe(const progressEvent& event);

 private:
  enum class action { none, kill, stop, killWriting };

  action action_ = action::none;
  std::string activity_;
  std::int64_t count_ = 1;
  std::int64_t writeLimit_ = 0;
  std::int64_t seen_ = 0;
  std::string previous_;
};

}  // namespace custodex::batch
