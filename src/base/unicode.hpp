// Unicode services shared by the whole program: UTF-8 decoding and encoding, UTF-16 lengths, and the
// tables generated from the Unicode character database (simple case-folding keys, simple upper case,
// printable characters). There is one table for the whole system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace custodex::unicode {

struct DecodedChar {
  char32_t code = 0;       // U+FFFD for an invalid sequence
  std::size_t length = 0;  // bytes consumed; 1 for an invalid sequence
  bool valid = false;
};

// Decodes the UTF-8 sequence at `pos` (which must be < text.size()). Overlong forms, surrogates and
// values above U+10FFFF are invalid.
DecodedChar decodeUtf8(std::string_view text, std::size_t pos);
bool validUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t code);
// Number of UTF-16 code units of valid UTF-8 text (a character outside the BMP counts two).
std::size_t utf16Length(std::string_view text);

// The upper-case form of the smallest member of the character's simple case-folding orbit.
char32_t pathKeyChar(char32_t code);
// The simple (one-to-one) upper-case mapping; the character itself when it has none.
char32_t simpleUpper(char32_t code);
// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t code);

}  // namespace custodex::unicode
