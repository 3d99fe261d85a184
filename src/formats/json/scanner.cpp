/*
 * Measures and slices JSON text without building a tree. valueLength picks a measuring helper from
 * the first byte, and both cursors use it to cut out a member or element as a view and step past
 * it. A nested container is only measured by its brackets and strings at that point; a further
 * cursor on the slice goes deeper. Values stay views into the caller's text, which must outlive
 * them, while decoded keys and strings are copies. decodeString and parseInteger turn a finished
 * token into a value.
 */
#include "formats/json/scanner.hpp"

#include <charconv>

#include "base/unicode.hpp"

namespace custodex::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

// Length of the string token at the start of text, quotes included.
Result<std::size_t> stringLength(std::string_view text) {
  // Jump from quote to quote; a quote ends the string unless an odd run of backslashes precedes it.
  for (std::size_t quote = text.find('"', 1); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    // In a token of quote, x, two backslashes, quote, the quote at index 4 has two before it, so
    // the string ends with length 5. The bound of 1 keeps the opening quote out of the run.
    std::size_t backslashes = 0;
    while (quote - backslashes > 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
  }
  return malformedJSON();
}

Result<std::size_t> containerLength(std::string_view text) {
  // valueLength calls this only for text that starts with a bracket, so depth is at least 1 before
  // the first closing one and the unsigned counter cannot wrap.
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // Strings are skipped whole so that brackets inside them do not count. The loop adds the 1
        // taken off here: in ["]"] the string at 1 has length 3, i becomes 3, then 4, and the
        // result is 5.
        i += TRY(stringLength(text.substr(i))) - 1;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  return malformedJSON();
}

std::size_t digitsFrom(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  return pos;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, stopping where the grammar stops, as the
// tokenizer does ("0123" is the number 0 followed by more text).
Result<std::size_t> numberLength(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') ++pos;
  if (pos >= text.size() || !isDigit(text[pos])) return malformedJSON();
  pos = text[pos] == '0' ? pos + 1 : digitsFrom(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t end = digitsFrom(text, pos + 1);
    if (end == pos + 1) return malformedJSON();
    pos = end;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    // For "1.5e+3" pos is 3 here, the sign moves start to 5 and the digits end at 6. "1e+" has no
    // digit after the sign, so end equals start and it fails.
    std::size_t start = pos + 1;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) ++start;
    const std::size_t end = digitsFrom(text, start);
    if (end == start) return malformedJSON();
    pos = end;
  }
  return pos;
}

Result<std::size_t> literalLength(std::string_view text, std::string_view literal) {
  // Only the prefix is compared: "trueX" gives 4, and the caller finds the X when it looks for a
  // comma or a closing bracket.
  if (!text.starts_with(literal)) return malformedJSON();
  return literal.size();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u" at pos (pos points at the backslash).
Result<char32_t> unicodeEscape(std::string_view inner, std::size_t pos) {
  // The length test comes first, so that the reads of inner below stay within all six bytes of the
  // escape.
  if (pos + 6 > inner.size() || inner[pos + 1] != 'u') return malformedJSON();
  char32_t value = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int d = hexDigit(inner[i]);
    if (d < 0) return malformedJSON();
    value = value * 16 + static_cast<char32_t>(d);
  }
  return value;
}

}  // namespace

Error malformedJSON() { return Error("neplatný JSON"); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimSpace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Judges by the first byte alone, so "-" counts as a number and "txt" as a boolean; valueLength
// rejects both when it measures them.
valueKind kindOf(std::string_view value) {
  if (value.empty()) return valueKind::invalid;
  switch (value.front()) {
    case '{':
      return valueKind::object;
    case '[':
      return valueKind::array;
    case '"':
      return valueKind::string;
    case 't':
    case 'f':
      return valueKind::boolean;
    case 'n':
      return valueKind::null;
    default:
      return value.front() == '-' || isDigit(value.front()) ? valueKind::number : valueKind::invalid;
  }
}

Result<std::size_t> valueLength(std::string_view text) {
  switch (kindOf(text)) {
    case valueKind::object:
    case valueKind::array:
      return containerLength(text);
    case valueKind::string:
      return stringLength(text);
    case valueKind::number:
      return numberLength(text);
    case valueKind::boolean:
      return literalLength(text, text.front() == 't' ? "true" : "false");
    case valueKind::null:
      return literalLength(text, "null");
    case valueKind::invalid:
      break;
  }
  return malformedJSON();
}

objectCursor::objectCursor(std::string_view object) : text_(object) {}

Result<bool> objectCursor::next() {
  pos_ = skipSpace(text_, pos_);
  if (pos_ >= text_.size()) return malformedJSON();
  // pos_ stays on the closing brace, so a further call returns false again.
  if (text_[pos_] == '}') return false;
  if (!first_) {
    if (text_[pos_] != ',') return malformedJSON();
    pos_ = skipSpace(text_, pos_ + 1);
  }
  first_ = false;
  // This also refuses a comma before the closing brace: in {"a":1,} the byte after the comma is
  // not a quote.
  if (pos_ >= text_.size() || text_[pos_] != '"') return malformedJSON();
  const std::string_view rest = text_.substr(pos_);
  const std::size_t keyLength = TRY(stringLength(rest));
  key_ = TRY(decodeString(rest.substr(0, keyLength)));
  pos_ = skipSpace(text_, pos_ + keyLength);
  if (pos_ >= text_.size() || text_[pos_] != ':') return malformedJSON();
  pos_ = skipSpace(text_, pos_ + 1);
  const std::size_t length = TRY(valueLength(text_.substr(pos_)));
  value_ = text_.substr(pos_, length);
  pos_ += length;
  return true;
}

arrayCursor::arrayCursor(std::string_view array) : text_(array) {}

Result<bool> arrayCursor::next() {
  pos_ = skipSpace(text_, pos_);
  if (pos_ >= text_.size()) return malformedJSON();
  if (text_[pos_] == ']') return false;
  if (!first_) {
    if (text_[pos_] != ',') return malformedJSON();
    pos_ = skipSpace(text_, pos_ + 1);
  }
  first_ = false;
  // After a trailing comma, as in [1,], the slice starts with the bracket, which kindOf calls
  // invalid, so the call fails. pos_ may equal the size here; substr then gives an empty view,
  // which fails too.
  const std::size_t length = TRY(valueLength(text_.substr(pos_)));
  value_ = text_.substr(pos_, length);
  pos_ += length;
  return true;
}

Result<std::string> decodeString(std::string_view token) {
  // The size test matters for a lone quote, which is both front and back.
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return malformedJSON();
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  std::string out;
  // The result never outgrows inner: a two-byte escape gives one byte, a six-byte one at most
  // three, and a surrogate pair of twelve gives four.
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (static_cast<unsigned char>(c) < 0x20) return malformedJSON();
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= inner.size()) return malformedJSON();
    switch (inner[i + 1]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t code = TRY(unicodeEscape(inner, i));
        // Together with the two steps taken at the end of each round this passes the six bytes of
        // the escape. Until then i + 2 is the first byte after it, where the low surrogate is
        // read.
        i += 4;
        if (code >= 0xDC00 && code <= 0xDFFF) return malformedJSON();
        if (code >= 0xD800 && code <= 0xDBFF) {
          // A high surrogate only counts together with the low surrogate that must follow it.
          const char32_t low = TRY(unicodeEscape(inner, i + 2));
          if (low < 0xDC00 || low > 0xDFFF) return malformedJSON();
          // For D83D and DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        unicode::appendUtf8(out, code);
        break;
      }
      default:
        return malformedJSON();
    }
    ++i;
  }
  return out;
}

integerProblem parseInteger(std::string_view token, std::int64_t& out) {
  // Tested before the conversion so that a long fraction such as 99999999999999999999.5 is
  // reported as not an integer, not as out of range.
  if (token.find_first_of(".eE") != std::string_view::npos) return integerProblem::notInteger;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, out);
  if (ec == std::errc::result_out_of_range) return integerProblem::outOfRange;
  // For "12x" the conversion stops at the x with 12 already stored in out, so out counts only when
  // the result is none.
  if (ec != std::errc() || ptr != end) return integerProblem::notInteger;
  return integerProblem::none;
}

}  // namespace custodex::json
