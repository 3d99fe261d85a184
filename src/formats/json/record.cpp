/*
 * Supplies the non-template parts of the record codecs: the path kept for messages, the error
 * texts and the strict decoders for text, integers and booleans. The templates in record.hpp pass
 * in the raw text of one value with the current path. Entering a member or element lengthens that
 * shared path, and the returned scope cuts it back when destroyed, so scopes must end in reverse
 * order.
 */
#include "formats/json/record.hpp"

#include <charconv>

#include "base/format.hpp"

namespace custodex::json {

// With "entries[3]" as the path, key "size_bytes" gives "entries[3].size_bytes", and the scope
// restores length 10.
valuePath::scope valuePath::enterMember(std::string_view key) {
  const std::size_t restore = text_.size();
  if (!text_.empty()) text_ += '.';
  text_ += key;
  return scope(text_, restore);
}

valuePath::scope valuePath::enterElement(std::size_t index) {
  const std::size_t restore = text_.size();
  // Enough for the 20 digits of the largest 64-bit index, so the conversion cannot run out of
  // room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  text_ += '[';
  text_.append(digits, end);
  text_ += ']';
  return scope(text_, restore);
}

Error nullValue() { return Error("Metadáta obsahujú null"); }

Error missingMember(std::string_view key) { return errorf("Chýbajúce pole metadát %q", key); }

Error unknownMember(std::string_view key) { return errorf("Neznáme pole metadát %q", key); }

// The path is empty when the outermost value itself has the wrong type.
Error wrongType(const valuePath& path, std::string_view expected) {
  if (path.text().empty()) return errorf("Nesprávny typ metadát: očakáva sa %s", expected);
  return errorf("Nesprávny typ poľa metadát %q: očakáva sa %s", path.text(), expected);
}

Error integerOutOfRange(const valuePath& path) {
  return errorf("Pole metadát %q je mimo rozsahu celého čísla", path.text());
}

Result<std::string> decodeText(std::string_view raw, const valuePath& path) {
  if (kindOf(raw) != valueKind::string) return wrongType(path, "text");
  return decodeString(raw);
}

Result<std::int64_t> decodeInteger(std::string_view raw, const valuePath& path) {
  if (kindOf(raw) != valueKind::number) return wrongType(path, "celé číslo");
  std::int64_t value = 0;
  switch (parseInteger(raw, value)) {
    case integerProblem::none:
      return value;
    case integerProblem::outOfRange:
      return integerOutOfRange(path);
    case integerProblem::notInteger:
      break;
  }
  return errorf("Pole metadát %q nie je celé číslo", path.text());
}

Result<bool> decodeBoolean(std::string_view raw, const valuePath& path) {
  if (raw == "true") return true;
  if (raw == "false") return false;
  return wrongType(path, "logická hodnota");
}

// Keys are copied but values remain views, so the result must not outlive the text.
Result<std::vector<rawMember>> membersOf(std::string_view object) {
  std::vector<rawMember> members;
  objectCursor cursor(object);
  while (TRY(cursor.next())) members.push_back({cursor.key(), cursor.value()});
  return members;
}

}  // namespace custodex::json
