/*
 * Checks the outermost guard, which turns an escaped exception into one line of text and exit
 * status 1, both on the calling thread and on others.
 */
#include "base/last_resort.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace custodex {
namespace {

struct guardedCase {
  std::string Name;
  std::function<int()> Body;
  int Status;
  std::string Err;
};

TEST(LastResort, AnExceptionBecomesOneLineAndStatusOne) {
  const guardedCase cases[] = {
      {"normal status passes through", [] { return 3; }, 3, ""},
      {"standard exception", []() -> int { throw std::runtime_error("broken"); }, 1, "Neočakávaná chyba: broken\n"},
      {"allocation failure", []() -> int { throw std::bad_alloc(); }, 1, "Neočakávaná chyba: nedostatok pamäte\n"},
      {"anything else", []() -> int { throw 7; }, 1, "Neočakávaná chyba: neznáma výnimka\n"},
  };
  for (const guardedCase& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(runGuarded(c.Body, err), c.Status) << c.Name;
    EXPECT_EQ(err.str(), c.Err) << c.Name;
  }
}

TEST(LastResort, AnExceptionEscapingAThreadEndsTheProcessWithOneLine) {
  // An exception leaving a thread function goes to std::terminate and cannot reach a catch around
  // the body. The line is therefore expected on the real standard error of the child process that
  // EXPECT_EXIT runs, not in the err stream.
  EXPECT_EXIT(
      {
        std::ostringstream err;
        runGuarded(
            [] {
              std::thread worker([] { throw std::runtime_error("in a worker"); });
              worker.join();
              return 0;
            },
            err);
      },
      ::testing::ExitedWithCode(1), "^Neočakávaná chyba: in a worker\n$");
}

}  // namespace
}  // namespace custodex
