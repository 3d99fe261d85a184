// Reading JSON text that the tokenizer has already accepted: finding where a value ends, walking the
// members of an object and the elements of an array as slices of the text, and turning string and
// number tokens into values. The record decoder works on these slices, so that a large record is
// never held as a tree in memory. Every function still checks its bounds and reports malformed text
// as an error instead of trusting its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace custodex::json {

enum class valueKind { object, array, string, number, boolean, null, invalid };

// The kind of the value that starts at the first byte of `value` (no leading white space).
valueKind kindOf(std::string_view value);

bool isSpace(char c);
// `text` without JSON white space (space, tab, line feed, carriage return) at either end.
std::string_view trimSpace(std::string_view text);

// The length of the value that starts at the first byte of `text`.
Result<std::size_t> valueLength(std::string_view text);

// The members of one object, in the order of the text. Keys are unescaped.
class objectCursor {
 public:
  // `object` must start with "{".
  explicit objectCursor(std::string_view object);
  // Moves to the next member; false at the closing brace.
  Result<bool> next();
  const std::string& key() const { return key_; }
  std::string_view value() const { return value_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 1;
  bool first_ = true;
  std::string key_;
  std::string_view value_;
};

// The elements of one array, in order.
class arrayCursor {
 public:
  // `array` must start with "[".
  explicit arrayCursor(std::string_view array);
  // Moves to the next element; false at the closing bracket.
  Result<bool> next();
  std::string_view value() const { return value_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 1;
  bool first_ = true;
  std::string_view value_;
};

// The text of a string token (with its quotes), escapes resolved.
Result<std::string> decodeString(std::string_view token);

enum class integerProblem { none, notInteger, outOfRange };
// A number token as a signed 64-bit integer. A fraction or an exponent is not an integer, even when
// its value is whole; "-0" is 0.
integerProblem parseInteger(std::string_view token, std::int64_t& out);

// The error for text that the scanner cannot follow.
Error malformedJSON();

}  // namespace custodex::json
