// Errors are values: an immutable, cheaply copied node with a message, the errors it wraps or joins,
// and an optional typed payload. Identity survives wrapping: `is` finds a sentinel anywhere in the
// tree and `as<T>` finds the first payload of type T.
#pragma once

#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace custodex {

class Error {
 public:
  // A new error with its own identity; sentinels are made this way.
  explicit Error(std::string message) : Error(std::move(message), {}, nullptr, typeid(void)) {}

  template <class T>
  static Error withPayload(std::string message, T payload, std::vector<Error> causes = {}) {
    return Error(std::move(message), std::move(causes), std::make_shared<const T>(std::move(payload)), typeid(T));
  }
  static Error wrapping(std::string message, std::vector<Error> causes) {
    return Error(std::move(message), std::move(causes), nullptr, typeid(void));
  }

  const std::string& message() const { return node_->message; }
  std::span<const Error> causes() const { return node_->causes; }
  bool sameAs(const Error& other) const { return node_ == other.node_; }

  // The payload of this node alone, when it has one of type T.
  template <class T>
  const T* payload() const {
    return node_->payloadType == typeid(T) ? static_cast<const T*>(node_->payload.get()) : nullptr;
  }

 private:
  struct Node {
    std::string message;
    std::vector<Error> causes;
    std::shared_ptr<const void> payload;
    std::type_index payloadType;
  };
  Error(std::string message, std::vector<Error> causes, std::shared_ptr<const void> payload, std::type_index type)
      : node_(std::make_shared<const Node>(Node{std::move(message), std::move(causes), std::move(payload), type})) {}

  std::shared_ptr<const Node> node_;
};

// True when err is target or wraps or joins it at any depth.
bool is(const Error& err, const Error& target);

// The first payload of type T found in err, depth first; null when none.
template <class T>
const T* as(const Error& err) {
  if (const T* p = err.payload<T>()) return p;
  for (const Error& cause : err.causes())
    if (const T* p = as<T>(cause)) return p;
  return nullptr;
}

// Joins the present errors into one whose text lists them, one per line; none when all are absent.
std::optional<Error> joinErrors(std::span<const std::optional<Error>> errors);
std::optional<Error> joinErrors(std::initializer_list<std::optional<Error>> errors);

// An error of the operating system: keeps the operation, the path and the code; its text is Slovak
// with the system's own text in parentheses ("Otvorenie /x/y: súbor alebo priečinok neexistuje
// (No such file or directory)", base/system_text.hpp).
struct systemError {
  std::string Op;
  std::string Path;
  int Code = 0;
};
Error makeSystemError(std::string op, std::string path, int code);
bool isNotExist(const Error& err);
bool isExist(const Error& err);

}  // namespace custodex
