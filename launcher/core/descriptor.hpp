// An owned file descriptor: closed when its owner goes away, or explicitly where the close's error
// matters (a file just written).
#pragma once

#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace custodex::launcher {

class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  descriptor& operator=(descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the failure; `path` names the file in the message.
  Result<> close(std::string_view path);
  void reset();

 private:
  int fd_ = -1;
};

// Writes all of `data`, resuming after short writes and interruptions.
Result<> writeAll(int fd, std::string_view data, std::string_view path);

}  // namespace custodex::launcher
