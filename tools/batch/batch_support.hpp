// What the subcommands of custodex-batch share: the password line, progress on standard error,
// failures reported as one message, the recovery programs held for one run, and number arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace custodex::batch {

// The first line of the input without its line end; empty when the input is empty. Passwords come
// this way only, never from arguments or the environment, where other users could read them.
secretText readPasswordLine(std::istream& in);

// The password that opens an archive, read as above. An empty one is refused before any work
// starts, as the unlock form refuses it, so that no package is tried and nothing is published.
Result<secretText> readUnlockPassword(std::istream& in);

// Prints the activity of every report whose activity differs from the previous one, one line each,
// so a log shows the course of a run without a line per block. Also lets the test interruption
// (test_interrupt.hpp) see every report.
progressFunc printProgress(std::ostream& out);

// Prints the error's text on its own lines.
void reportFailure(std::ostream& out, const Error& err);

// A whole non-negative decimal number, or none.
std::optional<std::int64_t> parseCount(std::string_view text);

// Runs a clean-up (of the recovery programs' temporary folder) when the run ends, on every path.
class cleanupGuard {
 public:
  explicit cleanupGuard(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {}
  cleanupGuard(const cleanupGuard&) = delete;
  cleanupGuard& operator=(const cleanupGuard&) = delete;
  ~cleanupGuard() {
    if (cleanup_) cleanup_();
  }

 private:
  std::function<void()> cleanup_;
};

}  // namespace custodex::batch
