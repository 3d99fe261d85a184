// Result<T>: a value or an Error. TRY(expr) yields the value of a Result or returns its error from the
// enclosing function, so that code reads as its happy path. A Result must be looked at: ignoring one
// is a compile error, so that no failure is dropped by accident.
#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace custodex {

template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}  // NOLINT
  // Lets a function returning Result<T> write `return someError;`.
  Result(Error err) : std::expected<T, Error>(std::unexpect, std::move(err)) {}  // NOLINT
};

namespace detail {
template <class T>
T takeValue(std::expected<T, Error>&& r) {
  return std::move(*r);
}
inline void takeValue(std::expected<void, Error>&&) {}
}  // namespace detail

// The error of a result, if any (for joining errors of several steps).
template <class T>
std::optional<Error> errorOf(const Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

}  // namespace custodex

#define TRY(...)                                                                            \
  ({                                                                                        \
    auto custodexTryResult_ = (__VA_ARGS__);                                                \
    if (!custodexTryResult_) return std::unexpected(std::move(custodexTryResult_).error()); \
    ::custodex::detail::takeValue(std::move(custodexTryResult_));                           \
  })
