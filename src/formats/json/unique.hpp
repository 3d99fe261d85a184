// The structural check that every metadata reading starts with: it follows the tokens of the first
// JSON value and refuses a key that repeats within one object and nesting deeper than a record
// could ever need. It keeps one key set per open object and nothing else, so it suits large records.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace custodex {

// The top-level value has depth 0; the elements and member values of a container have its depth
// plus 1. A value at a depth above this fails, so a container at this depth must be empty.
inline constexpr int kMaxJSONDepth = 16;

// Checks the first JSON value of text from depth 0. Whatever follows that value is not examined.
// Syntax errors and empty input are reported as errors too.
Result<> uniqueJSON(std::string_view text);

}  // namespace custodex
