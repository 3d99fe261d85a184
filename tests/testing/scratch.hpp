// Test helper: a fresh scratch folder per use, removed with its contents when its owner goes away.
// It is made by the platform library's tempDir, so only test programs of modules that link
// custodex_platform may include this header.
#pragma once

#include <stdexcept>
#include <utility>

#include "platform/temp.hpp"

namespace custodex::testing {

// Throws when the folder cannot be made, so that the test stops with the reason.
inline tempDir scratch() {
  auto made = tempDir::make({}, "custodex-test-");
  if (!made) throw std::runtime_error(made.error().message());
  return std::move(*made);
}

}  // namespace custodex::testing
