// Result<T>: a value or an Error. TRY(expr) yields the value of a Result or returns its error from the
// enclosing function, so that code reads as its happy path.
#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace custodex {

template <class T = void>
using Result = std::expected<T, Error>;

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

#define TRY(...)                                                                \
  ({                                                                            \
    auto custodexTryResult_ = (__VA_ARGS__);                                    \
    if (!custodexTryResult_) return std::unexpected(std::move(custodexTryResult_).error()); \
    ::custodex::detail::takeValue(std::move(custodexTryResult_));               \
  })
