/*
 * Decodes a manifest by reading the same text twice. The lenient codecs fill the record, leaving
 * zero values for what is absent or null. The raw members of the top object and of each file entry
 * are then collected and held against the exact field names. The raw values are views into the
 * caller's bytes, so a rawObject must not outlive them.
 */
#include "restore/legacy_manifest.hpp"

#include <array>

#include "base/format.hpp"
#include "base/unicode.hpp"
#include "formats/json/scanner.hpp"
#include "formats/json/unique.hpp"

namespace custodex {
namespace {

constexpr std::array<std::string_view, 4> kManifestFields = {"format", "version", "files", "directories"};
constexpr std::array<std::string_view, 3> kFileFields = {"path", "size", "sha256"};

// The decoding of the record declarations with one difference from the strict metadata reading: an
// absent or null member keeps its zero value instead of failing, so that the checks after the
// decoding can say which member is missing. Unknown members and values of the wrong type still fail.
template <class V>
struct lenientCodec {
  static Result<> decode(std::string_view raw, V& out, json::valuePath& path) {
    if (raw == "null") return {};
    return json::codec<V>::decode(raw, out, path);
  }
};

// Without this form and the record form below, a list or record would go whole to json::codec, and
// the tolerance for null would not reach its elements or members.
template <class T>
struct lenientCodec<std::vector<T>> {
  static Result<> decode(std::string_view raw, std::vector<T>& out, json::valuePath& path) {
    if (raw == "null") return {};
    if (json::kindOf(raw) != json::valueKind::array) return json::wrongType(path, "zoznam");
    out.clear();
    json::arrayCursor cursor(raw);
    for (std::size_t i = 0; TRY(cursor.next()); ++i) {
      const auto at = path.enterElement(i);
      // The element is appended before it is decoded, so a null in the list stays as a zero value.
      // In "files" such an element is refused later: rawMembers gives it no members, and 0 is not
      // 3.
      TRY(lenientCodec<T>::decode(cursor.value(), out.emplace_back(), path));
    }
    return {};
  }
};

template <json::record R>
struct lenientCodec<R> {
  static Result<> decode(std::string_view raw, R& out, json::valuePath& path) {
    if (raw == "null") return {};
    if (json::kindOf(raw) != json::valueKind::object) return json::wrongType(path, "objekt");
    json::objectCursor cursor(raw);
    while (TRY(cursor.next())) {
      Result<> result;
      const bool known = std::apply(
          [&](const auto&... m) {
            // The fold stops at the member whose key matches. The trailing true counts the match
            // even when its decoding failed, so that the failure comes out through result and is
            // not mistaken for an unknown member.
            return ((m.Key == cursor.key() && (result = member(m, cursor.value(), out, path), true)) || ...);
          },
          R::jsonMembers());
      if (!known) return json::unknownMember(cursor.key());
      TRY(result);
    }
    return {};
  }

 private:
  template <class V>
  static Result<> member(const json::member<R, V>& m, std::string_view raw, R& out, json::valuePath& path) {
    const auto at = path.enterMember(m.Key);
    return lenientCodec<V>::decode(raw, out.*m.Field, path);
  }
};

// The first JSON value of text, without the white space around it.
Result<std::string_view> firstValue(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && json::isSpace(text[start])) ++start;
  const std::size_t length = TRY(json::valueLength(text.substr(start)));
  return text.substr(start, length);
}

bool onlySpaceAfter(std::string_view text, std::string_view value) {
  // value must be a view into text, since its end is a pointer difference: in " {} " it starts at
  // 1 and ends at 3, so only index 3 is looked at.
  const std::size_t end = static_cast<std::size_t>(value.data() - text.data()) + value.size();
  for (std::size_t i = end; i < text.size(); ++i)
    if (!json::isSpace(text[i])) return false;
  return true;
}

bool presentList(const rawObject& object, std::string_view name) {
  const auto it = object.find(name);
  return it != object.end() && json::kindOf(json::trimSpace(it->second)) == json::valueKind::array;
}

}  // namespace

Result<rawObject> rawMembers(std::string_view value) {
  value = json::trimSpace(value);
  rawObject object;
  if (json::kindOf(value) != json::valueKind::object) return object;
  // Of two equal keys the map keeps the last value, so the count in requiredFields could not
  // reveal a repeated member.
  json::objectCursor cursor(value);
  while (TRY(cursor.next())) object.insert_or_assign(cursor.key(), cursor.value());
  return object;
}

Result<> requiredFields(const rawObject& object, std::span<const std::string_view> names) {
  // Keys in the map are distinct, so an equal count together with every name found leaves no room
  // for an extra member.
  if (object.size() != names.size()) return Error("neplatné polia manifestu");
  for (const std::string_view name : names) {
    const auto it = object.find(name);
    if (it == object.end() || json::trimSpace(it->second) == "null") return errorf("chýbajúce pole manifestu %q", name);
  }
  return {};
}

Result<manifest> decodeManifest(ByteView bytes) {
  const std::string_view text = asText(bytes);
  if (!unicode::validUtf8(text)) return Error("manifest nie je platný UTF-8");
  TRY(uniqueJSON(text));
  const std::string_view value = TRY(firstValue(text));

  manifest decoded;
  json::valuePath path;
  TRY(lenientCodec<manifest>::decode(value, decoded, path));
  if (!onlySpaceAfter(text, value)) return Error("ďalšie údaje za manifestom");

  const rawObject top = TRY(rawMembers(value));
  // An absent or null list decodes to the same empty vector as a real [], so only the raw text can
  // tell them apart.
  if (decoded.Format != kLegacyManifestFormat || decoded.Version != kLegacyManifestVersion ||
      !presentList(top, "files") || !presentList(top, "directories"))
    return Error("nepodporovaný formát, verzia alebo chýbajúce zoznamy");

  TRY(requiredFields(top, kManifestFields));
  // The presentList test above guarantees that find succeeds here; without it this would
  // dereference the end iterator.
  json::arrayCursor files(json::trimSpace(top.find("files")->second));
  while (TRY(files.next())) {
    const rawObject file = TRY(rawMembers(files.value()));
    TRY(requiredFields(file, kFileFields));
  }
  return decoded;
}

}  // namespace custodex
