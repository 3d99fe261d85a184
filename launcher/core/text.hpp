// Small text helpers of the launcher.
#pragma once

#include <string>
#include <string_view>

namespace custodex::launcher {

// `text` without white space at either end (a tool's captured output inside a message).
inline std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

}  // namespace custodex::launcher
