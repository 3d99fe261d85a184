// A list that may be absent, and the tolerant reading of answers from our own helper programs.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "formats/json/record.hpp"
#include "formats/json/sample_records.hpp"
#include "formats/json/strict.hpp"

namespace custodex {
namespace {

using testing::leafRecord;

// Two required lists that can be absent, and an optional plain list. The two forms differ when
// there is nothing to write: an absent required list is still written, as null, while an empty
// "plain" is left out with its key.
struct listsRecord {
  std::optional<std::vector<std::string>> Names;
  std::optional<std::vector<leafRecord>> Leaves;
  std::vector<std::string> Plain;

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("names", &listsRecord::Names), json::required("leaves", &listsRecord::Leaves),
                      json::optional("plain", &listsRecord::Plain));
  }
};

// Absent and empty have to stay apart in the written text: nullopt gives null, an empty vector
// gives []. A plain vector has no absent state, so no case expects null for "plain".
TEST(JsonOptionalList, AbsentIsNullPresentEmptyIsBrackets) {
  const struct {
    const char* what;
    listsRecord record;
    const char* compact;
  } cases[] = {
      {"both absent", {}, R"({"names":null,"leaves":null})"},
      {"both present and empty",
       {std::vector<std::string>{}, std::vector<leafRecord>{}, {}},
       R"({"names":[],"leaves":[]})"},
      {"one of each",
       {std::vector<std::string>{"á"}, std::nullopt, {"p"}},
       R"({"names":["á"],"leaves":null,"plain":["p"]})"},
      {"records inside",
       {std::nullopt, std::vector<leafRecord>{{"a", 1, ""}}, {}},
       R"({"names":null,"leaves":[{"name":"a","size":1}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compactJSON(c.record), c.compact);
  }
}

// The strict reader does not take back all that the writer produces. An absent list is written as
// null, and null is refused here even for a std::optional member, so a record with an absent
// required list cannot make the round trip.
TEST(JsonOptionalList, StrictReadingRefusesNullAndKeepsAnEmptyListPresent) {
  listsRecord back;
  EXPECT_FALSE(jsonStrict(R"({"names":null,"leaves":[]})", back));

  ASSERT_TRUE(jsonStrict(R"({"names":[],"leaves":[{"name":"x","size":2}]})", back));
  // has_value() is asserted before the list is used, because dereferencing an empty optional is
  // undefined. It is also the point of the test: [] must give a present list of length zero.
  ASSERT_TRUE(back.Names.has_value());
  EXPECT_TRUE(back.Names->empty());
  ASSERT_TRUE(back.Leaves.has_value());
  EXPECT_EQ(back.Leaves->at(0).Name, "x");
}

// The shape of a helper's answer. "action" and "values" are declared required, yet the tolerant
// reader accepts an object without them; the declaration still fixes the type each key must have.
struct answerRecord {
  std::string Action;
  std::map<std::string, std::string> Values;
  std::optional<std::vector<std::string>> Names;

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("action", &answerRecord::Action), json::required("values", &answerRecord::Values),
                      json::optional("names", &answerRecord::Names));
  }
};

// Tolerance covers unknown keys, missing members and a null list. A null text, a wrong type, a
// repeated key, bad UTF-8 or data after the object still refuses the whole answer.
TEST(JsonTolerant, IgnoresUnknownKeysOnlyAtTheTopAndStillChecksTheRest) {
  const struct {
    const char* what;
    const char* data;
    bool accepted;
  } cases[] = {
      {"known keys only", R"({"action":"a","values":{"k":"v"}})", true},
      {"unknown keys of any type", R"({"x":[1,{"y":null}],"action":"a","values":{"k":"v"},"z":null})", true},
      {"missing members keep zero values", R"({})", true},
      {"null list is absent", R"({"action":"a","names":null})", true},
      {"wrong type of a known key", R"({"action":1})", false},
      {"null for a text", R"({"action":null})", false},
      {"null inside the values", R"({"values":{"k":null}})", false},
      {"value that is not text", R"({"values":{"k":true}})", false},
      {"repeated key", R"({"action":"a","action":"b"})", false},
      {"not an object", R"(["action"])", false},
      {"not JSON", "action=a", false},
      {"data after the object", R"({"action":"a"} x)", false},
      {"invalid UTF-8", "{\"action\":\"\xc3\"}", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answerRecord back;
    // A mark to recognise an untouched target by. The case with a repeated "action" shows its use:
    // had the first value been stored before the second was met, "a" would stand here.
    back.Action = "stale";
    const Result<> read = jsonTolerant(c.data, back);
    EXPECT_EQ(read.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(back.Action, "stale");  // taken whole or not at all
    }
  }

  answerRecord back;
  // The "values" inside the ignored "extra" is a text, not a map. It must be passed over whole,
  // neither checked against the type of the top-level "values" nor counted as a repetition of it.
  ASSERT_TRUE(jsonTolerant(R"({"extra":{"values":"no"},"action":"go","values":{"ack":"true","p":"a b"}})", back));
  EXPECT_EQ(back.Action, "go");
  EXPECT_EQ(back.Values, (std::map<std::string, std::string>{{"ack", "true"}, {"p", "a b"}}));
  EXPECT_FALSE(back.Names.has_value());
}

}  // namespace
}  // namespace custodex
