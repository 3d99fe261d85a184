// Helper of the Linux media tests: a limit on the size of files this process writes, so that a
// write fails on purpose.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace custodex::testing {

// Makes every write beyond `bytes` of one file fail ("file too large") while it lives (the
// limit holds for root too, unlike permissions).
class fileSizeLimit {
 public:
  explicit fileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  fileSizeLimit(const fileSizeLimit&) = delete;
  fileSizeLimit& operator=(const fileSizeLimit&) = delete;
  ~fileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousSignal_);
  }

 private:
  rlimit saved_{};
  sighandler_t previousSignal_ = SIG_DFL;
};

}  // namespace custodex::testing
