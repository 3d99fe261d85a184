// The base64 of age headers: the standard alphabet without "=" padding. Decoding is strict, because a
// header must have exactly one encoding: anything else could be altered without changing its meaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace custodex::age {

bool isBase64Char(char c);

std::string base64Encode(ByteView bytes);

// None for padding, a character outside the alphabet, an impossible length or unused bits that are
// not zero (a non-canonical encoding).
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace custodex::age
