// The launcher's error values: a text for the failure line and nothing else. The launcher shares no
// code with the program, so it keeps this small model of its own instead of the program's errors.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace custodex::launcher {

struct Error {
  std::string Text;
};

template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}  // NOLINT
  Result(Error err) : std::expected<T, Error>(std::unexpect, std::move(err)) {}         // NOLINT
};

inline Error failure(std::string text) { return Error{std::move(text)}; }

// "<op> <path>: <system text>", the system's text starting in lower case so that it reads as part
// of a sentence ("mkdir /tmp/x: file exists").
Error systemFailure(std::string_view op, std::string_view path, int code);

namespace detail {
template <class T>
T takeValue(std::expected<T, Error>&& r) {
  return std::move(*r);
}
inline void takeValue(std::expected<void, Error>&&) {}
}  // namespace detail

}  // namespace custodex::launcher

#define TRY(...)                                                                            \
  ({                                                                                        \
    auto custodexTryResult_ = (__VA_ARGS__);                                                \
    if (!custodexTryResult_) return std::unexpected(std::move(custodexTryResult_).error()); \
    ::custodex::launcher::detail::takeValue(std::move(custodexTryResult_));                 \
  })
