/*
 * Checks uniqueJSON, which goes through the first JSON value of a text and refuses repeated keys,
 * nesting beyond 16 containers and broken syntax. Two tables of cases give a text and the exact
 * message expected, or null for acceptance; inArrays and inObjects build the nested texts at the
 * edge of the limit. The first table takes duplicates, depth and the general messages, the second
 * the syntax errors that carry a position.
 */
#include "formats/json/unique.hpp"

#include <gtest/gtest.h>

#include <string>

namespace custodex {
namespace {

// `levels` arrays around `inner`: the innermost value then lies inside `levels` containers.
std::string inArrays(int levels, const std::string& inner) {
  // With an empty `inner` the innermost array is itself the value, so inArrays(17, "") puts an
  // empty array inside 16 others and is still accepted.
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

// inObjects(2, "1") gives {"k":{"k":1}}. The same key at every level is no duplicate, because keys
// are compared only within one object.
std::string inObjects(int levels, const std::string& inner) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"k\":";
  text += inner;
  text += std::string(static_cast<std::size_t>(levels), '}');
  return text;
}

constexpr const char* kTooDeep = "príliš vnorený JSON";
constexpr const char* kDuplicate = "duplicitný kľúč JSON";
constexpr const char* kInvalid = "neplatný JSON";
constexpr const char* kEnd = "Neočakávaný koniec údajov JSON";

struct Case {
  const char* what;
  std::string text;
  const char* error;  // null: accepted
};

TEST(UniqueJSON, DuplicateKeysDepthAndSyntax) {
  const Case cases[] = {
      {"scalar at the top", "1", nullptr},
      {"string at the top", "\"a\"", nullptr},
      {"equal keys with equal values", R"({"a":1,"a":1})", kDuplicate},
      {"equal keys with other values", R"({"a":1,"b":2,"a":"x"})", kDuplicate},
      {"keys compared after unescaping", R"({"ab":1,"a\u0062":2})", kDuplicate},
      {"keys differing in case", R"({"a":1,"A":2})", nullptr},
      {"same key in two list elements", R"([{"a":1},{"a":1}])", nullptr},
      {"same key in parent and child", R"({"a":{"a":1}})", nullptr},
      {"duplicate deep inside", R"({"x":[{"y":{"a":1,"a":2}}]})", kDuplicate},
      {"a key again after its object closed", R"({"o":{"a":1},"p":{"a":1}})", nullptr},

      {"16 arrays around a number", inArrays(16, "1"), nullptr},
      {"17 arrays around a number", inArrays(17, "1"), kTooDeep},
      {"16 arrays around a string", inArrays(16, "\"s\""), nullptr},
      {"17 arrays around a string", inArrays(17, "\"s\""), kTooDeep},
      {"empty array at depth 16", inArrays(17, ""), nullptr},
      {"empty object at depth 16", inArrays(16, "{}"), nullptr},
      {"object at depth 16 with a member", inArrays(16, R"({"a":1})"), kTooDeep},
      {"16 objects around a number", inObjects(16, "1"), nullptr},
      {"17 objects around a number", inObjects(17, "1"), kTooDeep},
      {"17 objects around an empty object", inObjects(16, "{}"), nullptr},
      {"mixed nesting, 16 deep", inObjects(8, inArrays(8, "true")), nullptr},
      {"mixed nesting, 17 deep", inObjects(9, inArrays(8, "null")), kTooDeep},
      // The depth is tested before the next token is read, so what would be a syntax error there is
      // never reached.
      {"garbage where a too deep value would start", std::string(17, '[') + "x", kTooDeep},
      {"key of a too deep member", inArrays(16, R"({"a" x)"), kTooDeep},

      {"empty input", "", kEnd},
      {"only white space", " \n\t\r ", kEnd},
      {"truncated object", R"({"a":1)", kEnd},
      {"truncated string", R"({"a":"abc)", kEnd},
      {"truncated literal", "tru", kEnd},
      {"closing bracket in place of a value", "]", kInvalid},
      {"closing brace after a colon", R"({"a":})", kInvalid},
      {"comma in place of an element", "[1,,2]", kInvalid},
      {"trailing comma in a list", "[1,]", kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<> result = uniqueJSON(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error().message();
    } else {
      // Stops before error() is asked of a result that succeeded; the cases after it are then not
      // run.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// Positions count from 1 and point at the character that could not be accepted: in {"a":x} the x
// is the sixth. For a lone surrogate that is the closing quote, position 8, where the second half
// should have started. In [01] the 0 is a complete number, so the 1 after it is at fault. A
// trailing comma gets a position only in an object; in a list it falls under the general message
// of the table above.
TEST(UniqueJSON, OtherSyntaxErrorsNameThePosition) {
  const Case cases[] = {
      {"bare word", "{\"a\":x}", "Chybná syntax JSON na pozícii 6"},
      {"single quotes", "{'a':1}", "Chybná syntax JSON na pozícii 2"},
      {"missing colon", "{\"a\" 1}", "Chybná syntax JSON na pozícii 6"},
      {"trailing comma in an object", "{\"a\":1,}", "Chybná syntax JSON na pozícii 8"},
      {"raw control character in a string", "\"a\tb\"", "Chybná syntax JSON na pozícii 3"},
      {"lone surrogate escape", R"("\ud800")", "Chybná syntax JSON na pozícii 8"},
      {"leading zero is a number and more", "[01]", "Chybná syntax JSON na pozícii 3"},
      {"byte order mark", "\xEF\xBB\xBF{}", "Chybná syntax JSON na pozícii 1"},
      {"comment", "{} // x", nullptr},  // only the first value is examined
      {"comment inside", "[1 /* x */]", "Chybná syntax JSON na pozícii 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<> result = uniqueJSON(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error().message();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace custodex
