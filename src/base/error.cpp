/*
 * Searches error trees, joins errors, and builds and classifies operating-system errors. Joined
 * errors stay in the tree as causes, so a sentinel or a systemError below them can still be found.
 */
#include "base/error.hpp"

#include <cerrno>
#include <cstring>

#include "base/system_text.hpp"

namespace custodex {

bool is(const Error& err, const Error& target) {
  if (err.sameAs(target)) return true;
  for (const Error& cause : err.causes())
    if (is(cause, target)) return true;
  return false;
}

// Even a single present error is wrapped in a new node, so compare the result through is(), not
// sameAs().
std::optional<Error> joinErrors(std::span<const std::optional<Error>> errors) {
  std::vector<Error> present;
  std::string text;
  for (const auto& e : errors) {
    if (!e) continue;
    // Tests what was kept so far, not the position, so absent errors leave no empty lines.
    if (!present.empty()) text += '\n';
    text += e->message();
    present.push_back(*e);
  }
  if (present.empty()) return std::nullopt;
  return Error::wrapping(std::move(text), std::move(present));
}

std::optional<Error> joinErrors(std::initializer_list<std::optional<Error>> errors) {
  return joinErrors(std::span<const std::optional<Error>>(errors.begin(), errors.size()));
}

Error makeSystemError(std::string op, std::string path, int code) {
  // The text is built first because the next line moves op and path into the payload.
  std::string message = systemErrorText(op, path, systemCauseText(code), std::strerror(code));
  return Error::withPayload(std::move(message), systemError{std::move(op), std::move(path), code});
}

bool isNotExist(const Error& err) {
  const systemError* e = as<systemError>(err);
  return e != nullptr && e->Code == ENOENT;
}

bool isExist(const Error& err) {
  const systemError* e = as<systemError>(err);
  return e != nullptr && e->Code == EEXIST;
}

}  // namespace custodex
