// Test helper: a result told as text, so that one comparison shows what went wrong.
#pragma once

#include <string>

#include "base/result.hpp"

namespace custodex::testing {

// The message of a failed result, or "<success>".
template <class T>
std::string outcomeText(const Result<T>& result) {
  return result ? std::string("<success>") : result.error().message();
}

}  // namespace custodex::testing
