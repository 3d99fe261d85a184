// Message formatting with the placeholders used by every text of the program:
//   %s text, %d decimal integer, %q quoted text, %w wrapped error's text, %v default text,
//   %x lower-case hexadecimal, %f decimal fraction, %% a percent sign.
// Flags "0" and "-", a width and a precision may precede the verb ("%09d", "%.1f").
// errorf keeps every error given to %w findable through `is` and `as`.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace custodex {

// Double quotes with backslash escapes for quotes, backslashes and non-printable characters;
// invalid UTF-8 bytes become \xNN.
std::string quote(std::string_view text);

class FormatArg {
 public:
  FormatArg(std::string_view s) : value_(std::string(s)) {}  // NOLINT
  FormatArg(const std::string& s) : value_(s) {}             // NOLINT
  FormatArg(const char* s) : value_(std::string(s)) {}       // NOLINT
  FormatArg(const Error& e) : value_(e) {}                   // NOLINT
  FormatArg(bool b) : value_(b) {}                           // NOLINT
  FormatArg(double d) : value_(d) {}                         // NOLINT
  template <std::signed_integral T>
  FormatArg(T i) : value_(static_cast<std::int64_t>(i)) {}  // NOLINT
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) FormatArg(T u) : value_(static_cast<std::uint64_t>(u)) {}  // NOLINT

  using Value = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Error>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args);

template <class... A>
std::string sprintf(std::string_view format, const A&... args) {
  return formatArgs(format, {FormatArg(args)...});
}

Error errorArgs(std::string_view format, const std::vector<FormatArg>& args);

template <class... A>
Error errorf(std::string_view format, const A&... args) {
  return errorArgs(format, {FormatArg(args)...});
}

}  // namespace custodex
