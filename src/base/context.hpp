// A cancellation context: a shared flag that any thread may set. Copies share the flag.
#pragma once

#include <atomic>
#include <memory>

#include "base/result.hpp"

namespace custodex {

// The error of an operation whose context was cancelled; recognised by identity through wrapping.
inline const Error errContextCanceled{"Operácia bola zrušená"};

class Context {
 public:
  Context() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const { cancelled_->store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_->load(std::memory_order_acquire); }
  // errContextCanceled once cancelled, success before.
  Result<> err() const {
    if (cancelled()) return errContextCanceled;
    return {};
  }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace custodex
