// A password held only while it is needed. It cannot be copied; a move leaves the source empty, and
// every byte a secret held is overwritten before its memory is given back, so that no copy of a
// password typed for an archive outlives its use.
#pragma once

#include <string>
#include <string_view>

namespace custodex {

// Overwrites the text's bytes in a way the compiler cannot leave out, then empties it and lets its
// memory go. For texts that held a secret on their way into a secretText (an answer of a screen, a
// form's values).
void forgetText(std::string& text);

class secretText {
 public:
  secretText() = default;
  // Takes the text and overwrites the caller's bytes.
  explicit secretText(std::string&& text);
  // A copy of text; the caller's bytes stay the caller's to forget.
  secretText(std::string_view text);  // NOLINT(google-explicit-constructor): literals in tests
  secretText(const char* text) : secretText(std::string_view(text)) {}
  secretText(secretText&& other) noexcept;
  secretText& operator=(secretText&& other) noexcept;
  secretText(const secretText&) = delete;
  secretText& operator=(const secretText&) = delete;
  ~secretText();

  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }
  bool operator==(const secretText& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

}  // namespace custodex
