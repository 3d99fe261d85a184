// Strict reading of one metadata record. A record read back decides what is restored, joined or
// accepted as verified, so it must match its declared shape exactly. The steps run in a fixed order
// and stop at the first failure:
//   1. the whole data is valid UTF-8;
//   2. the first value is well formed, has no repeated key in any object and is not nested too deep;
//   3. its shape matches the record (no null, no missing member, no unknown member);
//   4. every value has its member's type (integers whole and in range);
//   5. only white space follows the first value.
#pragma once

#include <string_view>
#include <utility>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/json/record.hpp"

namespace custodex {
namespace json {

// Steps 1 and 2; the text of the first value, without surrounding white space.
Result<std::string_view> firstValue(std::string_view data);
// Step 5; `value` lies inside `data`.
Result<> nothingAfter(std::string_view data, std::string_view value);

}  // namespace json

// Decodes data into target. On failure target is left as it was; a record is only ever taken whole,
// and members that the data leaves out hold their zero values.
template <json::record R>
Result<> jsonStrict(std::string_view data, R& target) {
  const std::string_view value = TRY(json::firstValue(data));
  TRY(validateJSONShape<R>(value));
  R decoded{};
  json::valuePath path;
  TRY(json::codec<R>::decode(value, decoded, path));
  TRY(json::nothingAfter(data, value));
  target = std::move(decoded);
  return {};
}

// Decodes an answer of another program of ours (the screen's form answer) into target: valid UTF-8,
// well formed, no repeated key, every value of its member's type and nothing after it, as in
// jsonStrict; but keys that R does not declare are ignored at the record's own level and members the
// data leaves out keep their zero values, so that the other side may add to its answer without
// breaking this one. Never for metadata: a record read back from a disc is always read strictly.
template <json::record R>
Result<> jsonTolerant(std::string_view data, R& target) {
  const std::string_view value = TRY(json::firstValue(data));
  R decoded{};
  json::valuePath path;
  TRY(json::codec<R>::decodeKnown(value, decoded, path));
  TRY(json::nothingAfter(data, value));
  target = std::move(decoded);
  return {};
}

template <json::record R>
Result<> jsonStrict(ByteView data, R& target) {
  return jsonStrict(asText(data), target);
}

}  // namespace custodex
