/*
 * Decodes and encodes UTF-8 and answers character questions by binary search in generated tables.
 * validUtf8 and utf16Length both walk the text with decodeUtf8, moving on by the length it
 * reports; that length is at least 1 even for a bad byte, so the walks end on any input.
 */
#include "base/unicode.hpp"

#include <algorithm>
#include <cstdint>

namespace custodex::unicode {
namespace {

// lookup searches by halving, so a table of these must be sorted by from.
struct CodeMap {
  char32_t from;
  char32_t to;
};
// Both ends belong to the range. isPrintable needs its ranges sorted and not overlapping.
struct CodeRange {
  char32_t lo;
  char32_t hi;
};

#include "unicode_tables.inc"

// A code without an entry maps to itself, so a table needs only the characters that change.
template <std::size_t N>
char32_t lookup(const CodeMap (&table)[N], char32_t code) {
  auto it = std::lower_bound(std::begin(table), std::end(table), code,
                             [](const CodeMap& m, char32_t c) { return m.from < c; });
  return (it != std::end(table) && it->from == code) ? it->to : code;
}

}  // namespace

DecodedChar decodeUtf8(std::string_view text, std::size_t pos) {
  // char may be signed; without the cast, bytes from 0x80 up could turn negative and fail the
  // tests below.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const DecodedChar invalid{U'\uFFFD', 1, false};
  const std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length;
  char32_t code;
  char32_t minimum;
  // The lead byte gives the length and the top bits of the code. minimum is the smallest code that
  // needs this length, which exposes overlong forms: C0 80 decodes to 0, below 0x80.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07, minimum = 0x10000;
  } else {
    return invalid;
  }
  // A sequence cut off by the end of the text is invalid, and no byte past the end is read.
  if (pos + length > text.size()) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return invalid;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
  return {code, length, true};
}

bool validUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decodeUtf8(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

// Does not check the code: surrogates and values above U+10FFFF must be kept out by the caller.
// U+010D takes two bytes, C4 8D.
void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decodeUtf8(text, pos);
    // Codes from 0x10000 up need a surrogate pair. An invalid byte counts one unit, as U+FFFD
    // would.
    units += c.code >= 0x10000 ? 2 : 1;
    pos += c.length;
  }
  return units;
}

char32_t pathKeyChar(char32_t code) { return lookup(kPathKey, code); }

char32_t simpleUpper(char32_t code) { return lookup(kUpper, code); }

bool isPrintable(char32_t code) {
  if (code == U' ') return true;
  // Finds the first range that starts after code, so only the range just before it can contain
  // code.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), code,
                             [](char32_t c, const CodeRange& r) { return c < r.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return code >= it->lo && code <= it->hi;
}

}  // namespace custodex::unicode
