// Metadata records declared once. A record type lists its members in a static constexpr function,
// in the order they are written:
//
//   struct discInfo {
//     std::int64_t Index = 0;
//     std::string Label;
//     std::string Note;
//     static constexpr auto jsonMembers() {
//       return std::tuple(json::required("index", &discInfo::Index),
//                         json::required("label", &discInfo::Label),
//                         json::optional("note", &discInfo::Note));
//     }
//   };
//
// From that one list come the strict shape check, the strict decoding and both writing forms, so a
// record's keys, order and optional members can never disagree between reading and writing.
//
// Member value types: std::string, signed integers (std::int64_t for every size), bool, another
// record, std::vector of a member type, std::map from text to a member type, and
// std::optional<std::string> for the one text that is written as null when absent, and
// std::optional<std::vector<T>> for a list whose absence means something else than an empty list
// (written as null when absent, [] when present and empty). An optional member is left out when it
// holds its zero value (empty text, 0, false, no value, no elements).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.hpp"
#include "formats/json/scanner.hpp"
#include "formats/json/writer.hpp"

namespace custodex::json {

template <class R, class V>
struct member {
  std::string_view Key;
  V R::*Field;
  bool Optional = false;
};

template <class R, class V>
constexpr member<R, V> required(std::string_view key, V R::*field) {
  return {key, field, false};
}

template <class R, class V>
constexpr member<R, V> optional(std::string_view key, V R::*field) {
  return {key, field, true};
}

template <class T>
concept record = requires {
  T::jsonMembers();
};

// Where the walk is inside a record, for messages: "entries[3].size_bytes".
class valuePath {
 public:
  class scope {
   public:
    scope(std::string& text, std::size_t restore) : text_(text), restore_(restore) {}
    ~scope() { text_.resize(restore_); }
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;

   private:
    std::string& text_;
    std::size_t restore_;
  };

  [[nodiscard]] scope enterMember(std::string_view key);
  [[nodiscard]] scope enterElement(std::size_t index);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

Error nullValue();
Error missingMember(std::string_view key);
Error unknownMember(std::string_view key);
Error wrongType(const valuePath& path, std::string_view expected);
Error integerOutOfRange(const valuePath& path);

Result<std::string> decodeText(std::string_view raw, const valuePath& path);
Result<std::int64_t> decodeInteger(std::string_view raw, const valuePath& path);
Result<bool> decodeBoolean(std::string_view raw, const valuePath& path);

// One member of an object as it stands in the text.
struct rawMember {
  std::string Key;
  std::string_view Value;
};
Result<std::vector<rawMember>> membersOf(std::string_view object);

// How each member type is checked, decoded and written. Shape checks look only at records and lists;
// the decoding checks every value's type.
template <class V>
struct codec;

// The null test comes first at every level the shape check reaches.
template <class V>
Result<> checkValue(std::string_view raw, valuePath& path) {
  if (raw == "null") return nullValue();
  return codec<V>::checkShape(raw, path);
}

template <>
struct codec<std::string> {
  static bool isZero(const std::string& v) { return v.empty(); }
  static void write(jsonWriter& w, const std::string& v) { w.string(v); }
  static Result<> checkShape(std::string_view, valuePath&) { return {}; }
  static Result<> decode(std::string_view raw, std::string& out, valuePath& path) {
    out = TRY(decodeText(raw, path));
    return {};
  }
};

template <>
struct codec<bool> {
  static bool isZero(bool v) { return !v; }
  static void write(jsonWriter& w, bool v) { w.boolean(v); }
  static Result<> checkShape(std::string_view, valuePath&) { return {}; }
  static Result<> decode(std::string_view raw, bool& out, valuePath& path) {
    out = TRY(decodeBoolean(raw, path));
    return {};
  }
};

template <class I>
requires std::signed_integral<I>
struct codec<I> {
  static bool isZero(I v) { return v == 0; }
  static void write(jsonWriter& w, I v) { w.integer(v); }
  static Result<> checkShape(std::string_view, valuePath&) { return {}; }
  static Result<> decode(std::string_view raw, I& out, valuePath& path) {
    const std::int64_t value = TRY(decodeInteger(raw, path));
    if (value < std::numeric_limits<I>::min() || value > std::numeric_limits<I>::max()) return integerOutOfRange(path);
    out = static_cast<I>(value);
    return {};
  }
};

template <>
struct codec<std::optional<std::string>> {
  static bool isZero(const std::optional<std::string>& v) { return !v; }
  static void write(jsonWriter& w, const std::optional<std::string>& v) {
    if (v)
      w.string(*v);
    else
      w.null();
  }
  static Result<> checkShape(std::string_view, valuePath&) { return {}; }
  static Result<> decode(std::string_view raw, std::optional<std::string>& out, valuePath& path) {
    if (raw == "null")
      out.reset();
    else
      out = TRY(decodeText(raw, path));
    return {};
  }
};

template <class T>
struct codec<std::vector<T>> {
  static_assert(!std::same_as<T, bool>, "a list of booleans cannot be decoded in place");

  static bool isZero(const std::vector<T>& v) { return v.empty(); }
  static void write(jsonWriter& w, const std::vector<T>& v) {
    w.beginArray();
    for (const T& element : v) codec<T>::write(w, element);
    w.endArray();
  }
  static Result<> checkShape(std::string_view raw, valuePath& path) {
    if (kindOf(raw) != valueKind::array) return wrongType(path, "zoznam");
    arrayCursor cursor(raw);
    for (std::size_t i = 0; TRY(cursor.next()); ++i) {
      const auto at = path.enterElement(i);
      TRY(checkValue<T>(cursor.value(), path));
    }
    return {};
  }
  static Result<> decode(std::string_view raw, std::vector<T>& out, valuePath& path) {
    if (kindOf(raw) != valueKind::array) return wrongType(path, "zoznam");
    out.clear();
    arrayCursor cursor(raw);
    for (std::size_t i = 0; TRY(cursor.next()); ++i) {
      const auto at = path.enterElement(i);
      TRY(codec<T>::decode(cursor.value(), out.emplace_back(), path));
    }
    return {};
  }
};

// A list that may be absent: null and [] are different answers (a screen with an empty selection
// list is still a selection screen), so the writer keeps them apart. The strict reader still refuses
// null, as it does for every member.
template <class T>
struct codec<std::optional<std::vector<T>>> {
  static bool isZero(const std::optional<std::vector<T>>& v) { return !v; }
  static void write(jsonWriter& w, const std::optional<std::vector<T>>& v) {
    if (v)
      codec<std::vector<T>>::write(w, *v);
    else
      w.null();
  }
  static Result<> checkShape(std::string_view raw, valuePath& path) {
    return codec<std::vector<T>>::checkShape(raw, path);
  }
  static Result<> decode(std::string_view raw, std::optional<std::vector<T>>& out, valuePath& path) {
    if (raw == "null") {
      out.reset();
      return {};
    }
    std::vector<T> list;
    TRY(codec<std::vector<T>>::decode(raw, list, path));
    out = std::move(list);
    return {};
  }
};

template <class T>
struct codec<std::map<std::string, T>> {
  static bool isZero(const std::map<std::string, T>& v) { return v.empty(); }
  // Keys in byte order, as the map holds them.
  static void write(jsonWriter& w, const std::map<std::string, T>& v) {
    w.beginObject();
    for (const auto& [key, value] : v) {
      w.key(key);
      codec<T>::write(w, value);
    }
    w.endObject();
  }
  static Result<> checkShape(std::string_view, valuePath&) { return {}; }
  // The shape check does not walk into maps, so every value gets it here before it is decoded.
  static Result<> decode(std::string_view raw, std::map<std::string, T>& out, valuePath& path) {
    if (kindOf(raw) != valueKind::object) return wrongType(path, "objekt");
    out.clear();
    objectCursor cursor(raw);
    while (TRY(cursor.next())) {
      const auto at = path.enterMember(cursor.key());
      TRY(checkValue<T>(cursor.value(), path));
      TRY(codec<T>::decode(cursor.value(), out[cursor.key()], path));
    }
    return {};
  }
};

template <class Members>
constexpr bool distinctKeys(const Members& members) {
  return std::apply(
      [](const auto&... m) {
        const std::string_view keys[] = {m.Key...};
        for (std::size_t i = 0; i < sizeof...(m); ++i)
          for (std::size_t j = i + 1; j < sizeof...(m); ++j)
            if (keys[i] == keys[j]) return false;
        return true;
      },
      members);
}

template <record R>
struct codec<R> {
  static constexpr auto kMembers = R::jsonMembers();
  static_assert(std::tuple_size_v<decltype(kMembers)> > 0, "a record has members");
  static_assert(distinctKeys(kMembers), "a record declares each key once");

  static bool isZero(const R&) { return false; }

  static void write(jsonWriter& w, const R& r) {
    w.beginObject();
    std::apply([&](const auto&... m) { (writeMember(w, r, m), ...); }, kMembers);
    w.endObject();
  }

  // Members in declaration order first, so that a missing member is named before an unknown key.
  static Result<> checkShape(std::string_view raw, valuePath& path) {
    if (kindOf(raw) != valueKind::object) return wrongType(path, "objekt");
    const std::vector<rawMember> present = TRY(membersOf(raw));
    Result<> result;
    std::apply([&](const auto&... m) { (void)((result = checkMember(m, present, path)) && ...); }, kMembers);
    TRY(result);
    for (const rawMember& p : present)
      if (!declares(p.Key)) return unknownMember(p.Key);
    return {};
  }

  static Result<> decode(std::string_view raw, R& out, valuePath& path) {
    if (kindOf(raw) != valueKind::object) return wrongType(path, "objekt");
    objectCursor cursor(raw);
    while (TRY(cursor.next())) {
      Result<> result;
      if (!decodeByKey(cursor.key(), cursor.value(), out, path, result)) return unknownMember(cursor.key());
      TRY(result);
    }
    return {};
  }

  // Like decode, but a key that R does not declare is skipped at this level (members below are
  // decoded as usual). For answers of another program that may carry more than we read.
  static Result<> decodeKnown(std::string_view raw, R& out, valuePath& path) {
    if (kindOf(raw) != valueKind::object) return wrongType(path, "objekt");
    objectCursor cursor(raw);
    while (TRY(cursor.next())) {
      Result<> result;
      if (decodeByKey(cursor.key(), cursor.value(), out, path, result)) TRY(result);
    }
    return {};
  }

 private:
  template <class V>
  static void writeMember(jsonWriter& w, const R& r, const member<R, V>& m) {
    const V& value = r.*m.Field;
    if (m.Optional && codec<V>::isZero(value)) return;
    w.key(m.Key);
    codec<V>::write(w, value);
  }

  template <class V>
  static Result<> checkMember(const member<R, V>& m, const std::vector<rawMember>& present, valuePath& path) {
    for (const rawMember& p : present) {
      if (p.Key != m.Key) continue;
      const auto at = path.enterMember(m.Key);
      return checkValue<V>(p.Value, path);
    }
    if (!m.Optional) return missingMember(m.Key);
    return {};
  }

  template <class V>
  static Result<> decodeMember(const member<R, V>& m, std::string_view raw, R& out, valuePath& path) {
    const auto at = path.enterMember(m.Key);
    return codec<V>::decode(raw, out.*m.Field, path);
  }

  // Decodes raw into the member with this key, leaving its outcome in result; false when the record
  // has no such member.
  static bool decodeByKey(std::string_view key, std::string_view raw, R& out, valuePath& path, Result<>& result) {
    return std::apply(
        [&](const auto&... m) { return ((m.Key == key && (result = decodeMember(m, raw, out, path), true)) || ...); },
        kMembers);
  }

  static bool declares(std::string_view key) {
    return std::apply([&](const auto&... m) { return ((m.Key == key) || ...); }, kMembers);
  }
};

}  // namespace custodex::json

namespace custodex {

// The record as compact JSON: no white space anywhere.
template <json::record R>
std::string compactJSON(const R& r) {
  json::jsonWriter w(json::writingForm::compact);
  json::codec<R>::write(w, r);
  return w.finish();
}

// The record as indented JSON, ending with a line feed: the form of every metadata file.
template <json::record R>
std::string indentedJSON(const R& r) {
  json::jsonWriter w(json::writingForm::indented);
  json::codec<R>::write(w, r);
  return w.finish();
}

// Checks one JSON value (no surrounding white space) against the shape of R: no null at any level
// reached, every required member present, no member that R does not declare.
template <json::record R>
Result<> validateJSONShape(std::string_view value) {
  json::valuePath path;
  return json::checkValue<R>(value, path);
}

}  // namespace custodex
