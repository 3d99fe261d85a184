// The lexical normal form of a "/"-separated path, computed on the text alone (no file system).
// Archive paths must already be in this form, so that one name has exactly one spelling.
#pragma once

#include <string>
#include <string_view>

namespace custodex {

// Collapses runs of "/", drops "." elements, drops each ".." with the element before it, drops ".."
// right after the root, drops a trailing "/"; an empty result is ".". Leading ".." elements of a
// relative path stay. Same results as Go's path.Clean, byte for byte.
std::string cleanPath(std::string_view path);

}  // namespace custodex
