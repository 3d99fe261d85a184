#include "base/secret.hpp"

#include <utility>

namespace custodex {

void forgetText(std::string& text) {
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
  text.shrink_to_fit();
}

// Every move copies the bytes and forgets the source rather than moving the string: a short string
// lives inside the object, and a moved-from one would keep its bytes there.
secretText::secretText(std::string&& text) : text_(text) { forgetText(text); }

secretText::secretText(std::string_view text) : text_(text) {}

secretText::secretText(secretText&& other) noexcept : text_(other.text_) { forgetText(other.text_); }

secretText& secretText::operator=(secretText&& other) noexcept {
  if (this != &other) {
    forgetText(text_);
    text_ = other.text_;
    forgetText(other.text_);
  }
  return *this;
}

secretText::~secretText() { forgetText(text_); }

}  // namespace custodex
