// Letter case of ASCII text only: file extensions and other fixed names that users may type in
// either case. Other characters compare as they are.
#pragma once

#include <algorithm>
#include <string_view>

namespace custodex {

constexpr char asciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` ends with `suffix`, ignoring the case of ASCII letters.
constexpr bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return asciiLowerChar(a) == asciiLowerChar(b); });
}

}  // namespace custodex
