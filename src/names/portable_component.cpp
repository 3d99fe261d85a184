#include "names/portable_component.hpp"

#include <cstddef>

#include "base/bytes.hpp"
#include "base/unicode.hpp"
#include "formats/crypto/crypto.hpp"
#include "names/paths.hpp"

namespace custodex {
namespace {

constexpr std::string_view kMetadataFolder = ".custodex";
constexpr std::string_view kMetadataFolderReplacement = "_custodex";
// An extension longer than this is more likely part of the name than a type, and is not kept.
constexpr std::size_t kMaxKeptExtension = 32;
// "~" and eight hexadecimal digits.
constexpr std::size_t kHashMarkLength = 9;

std::string replaceRefusedCharacters(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  for (std::size_t pos = 0; pos < component.size();) {
    const unicode::DecodedChar c = unicode::decodeUtf8(component, pos);
    if (c.valid && refusedCharacter(c.code))
      out.push_back('_');
    else
      out.append(component.substr(pos, c.length));
    pos += c.length;
  }
  return out;
}

std::string withoutTrailingDotsAndSpaces(std::string_view name) {
  const std::size_t end = name.find_last_not_of(". ");
  if (end == std::string_view::npos) return "_";
  return std::string(name.substr(0, end + 1));
}

// The mark that tells shortened names apart: taken from the name on disk, so that it does not
// depend on which rules happened to apply before the cut.
std::string hashMark(std::string_view original) {
  const crypto::Digest digest = crypto::sha256(asBytes(original));
  std::string mark = "~";
  mark += hexEncode(ByteView(digest.data(), 4));
  return mark;
}

// The part from the last dot on, dot included; empty when there is no dot.
std::string_view extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The first bytes of text, at most allowance of them, never ending inside a UTF-8 character.
std::string_view cutUtf8(std::string_view text, long allowance) {
  if (allowance <= 0) return {};
  std::size_t cut = static_cast<std::size_t>(allowance);
  if (cut >= text.size()) return text;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string shortened(std::string_view name, std::string_view original, long budget) {
  const std::string mark = hashMark(original);
  std::string_view extension = extensionOf(name);
  if (extension.size() > kMaxKeptExtension || budget < static_cast<long>(kHashMarkLength + extension.size() + 1))
    extension = {};
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  const long allowance = budget - static_cast<long>(kHashMarkLength + extension.size());
  std::string out(cutUtf8(stem, allowance));
  out += mark;
  out += extension;
  return out;
}

}  // namespace

portableComponentResult portableComponent(std::string_view component, bool topLevel, int budget) {
  portableComponentResult result{.Component = std::string(component), .Reason = {}};
  auto apply = [&result](std::string next, std::string_view reason) {
    if (next == result.Component) return;
    result.Component = std::move(next);
    result.Reason = std::string(reason);
  };

  apply(replaceRefusedCharacters(result.Component), kReasonRefusedCharacters);
  apply(withoutTrailingDotsAndSpaces(result.Component), kReasonTrailingDots);
  if (topLevel && pathKey(result.Component) == pathKey(kMetadataFolder))
    apply(std::string(kMetadataFolderReplacement), kReasonMetadataFolder);
  if (reservedComponent(result.Component)) apply("_" + result.Component, kReasonDeviceName);
  if (static_cast<long>(result.Component.size()) > budget)
    apply(shortened(result.Component, component, budget), kReasonTooLong);
  return result;
}

std::string collisionName(std::string_view component, int number, int budget) {
  const std::string suffix = " (" + std::to_string(number) + ")";
  std::string_view extension = extensionOf(component);
  if (extension.size() == component.size() || extension.size() > kMaxKeptExtension ||
      static_cast<long>(suffix.size() + extension.size()) >= budget)
    extension = {};
  const std::string_view stem = component.substr(0, component.size() - extension.size());
  const long allowance = static_cast<long>(budget) - static_cast<long>(suffix.size() + extension.size());
  std::string out(cutUtf8(stem, allowance));
  out += suffix;
  out += extension;
  return out;
}

}  // namespace custodex
