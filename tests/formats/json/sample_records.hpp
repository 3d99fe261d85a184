// Records used by the JSON tests: one of every member type, optional and required.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "formats/json/record.hpp"

namespace custodex::testing {

// The nested record of the samples. An empty Note is left out when written, so {"a", 1, ""}
// becomes {"name":"a","size":1}, and reading that gives the empty Note back.
struct leafRecord {
  std::string Name;
  std::int64_t Size = 0;
  std::string Note;

  // Compares all members, including those added later, so the round-trip tests notice a new member
  // that is missing from jsonMembers() as soon as a sample gives it a value.
  bool operator==(const leafRecord&) const = default;
  static constexpr auto jsonMembers() {
    return std::tuple(json::required("name", &leafRecord::Name), json::required("size", &leafRecord::Size),
                      json::optional("note", &leafRecord::Note));
  }
};

struct sampleRecord {
  std::string Text;
  std::int64_t Number = 0;
  bool Flag = false;
  leafRecord Child;
  std::vector<leafRecord> Leaves;
  std::vector<std::string> Tags;
  std::optional<std::string> CheckedAt;
  std::map<std::string, std::string> Values;
  // An int beside the 64-bit numbers, so that the range check can be seen to follow the member's
  // own type: 2147483648 is refused here but would fit Number.
  int Small = 0;
  std::string OptText;
  std::int64_t OptNumber = 0;
  bool OptFlag = false;

  bool operator==(const sampleRecord&) const = default;
  static constexpr auto jsonMembers() {
    using R = sampleRecord;
    // The order matters beyond looks. The writer emits members in this order, and the strict
    // reader looks for missing and null members in it, so moving an entry changes expected texts
    // and error messages in the tests.
    return std::tuple(json::required("text", &R::Text), json::required("number", &R::Number),
                      json::required("flag", &R::Flag), json::required("child", &R::Child),
                      json::required("leaves", &R::Leaves), json::required("tags", &R::Tags),
                      json::required("checked_at", &R::CheckedAt), json::required("values", &R::Values),
                      json::required("small", &R::Small), json::optional("opt_text", &R::OptText),
                      json::optional("opt_number", &R::OptNumber), json::optional("opt_flag", &R::OptFlag));
  }
};

// A record with a single text, for escaping tests.
struct textRecord {
  std::string Text;
  static constexpr auto jsonMembers() { return std::tuple(json::required("text", &textRecord::Text)); }
};

}  // namespace custodex::testing
