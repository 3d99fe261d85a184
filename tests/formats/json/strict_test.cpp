/*
 * Feeds jsonStrict complete records that were damaged in one or two chosen places and compares the
 * exact error message, which fixes both the rules and the order in which they are applied.
 * sampleWith builds the good text, memberValue finds one member in it, and replacing and removing
 * cut the text there. The tables of cases go through expectCases, which reads each text into a
 * fresh sampleRecord. The expected messages depend on the keys, types and declaration order of
 * sampleRecord, so a change there has to be followed here. A last group reads a record nested up
 * to the depth limit.
 */
#include "formats/json/strict.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "formats/json/sample_records.hpp"

namespace custodex {
namespace {

using testing::leafRecord;
using testing::sampleRecord;

// Every member present; the value of "text" and extra members can be chosen.
std::string sampleWith(const std::string& text = R"("t")", const std::string& extra = "") {
  // Both arguments go in as raw JSON, so the caller supplies the quotes and can smuggle in more
  // than a value: passing "t","text":"t" yields a duplicate key. `extra` must bring its own
  // leading comma. "text" stays first, right after the brace, because other cases edit the record
  // at offset 1.
  return R"({"text":)" + text +
         R"(,"number":5,"flag":true,"child":{"name":"c","size":1},"leaves":[{"name":"a","size":2},{"name":"b","size":3,"note":"n"}],"tags":["x"],"checked_at":"now","values":{"k":"v"},"small":-4)" +
         extra + "}";
}

// The position just past the value of the top-level member `key` ("text" excluded: it comes first).
std::pair<std::size_t, std::size_t> memberValue(const std::string& text, const std::string& key) {
  // The leading comma is why "text" cannot be found: a brace stands before it. The search takes
  // the first match at any depth, so a key that also occurs in a nested record, such as "size",
  // would be found there instead.
  const std::string marker = ",\"" + key + "\":";
  const std::size_t at = text.find(marker);
  // A misspelt key must stop the test. Without this the record would be edited at a meaningless
  // offset, and the case would fail, or even pass, for the wrong reason.
  if (at == std::string::npos) throw std::logic_error("no member " + key);
  const std::size_t from = at + marker.size();
  // The scan counts brackets opened inside the value and ignores everything within strings, so a
  // comma or brace in a text does not end the value. It expects well-formed input; if no end is
  // found, the value runs to the end of the text.
  int depth = 0;
  bool inString = false;
  std::size_t to = from;
  for (; to < text.size(); ++to) {
    const char c = text[to];
    if (inString) {
      if (c == '\\')
        ++to;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth-- == 0) {
      // A closing bracket at depth 0 belongs to the enclosing record; this is how the last member,
      // "small":-4}, ends. For a bracket of the value itself the condition is false, but it has
      // already lowered the depth by one.
      break;
    } else if (c == ',' && depth == 0) {
      // Only a comma outside all nested brackets separates members. In ["x","y"] the depth is 1 at
      // the comma, so the list is kept whole.
      break;
    }
  }
  return {from, to};
}

// The record with one top-level member's value replaced.
std::string replacing(std::string text, const std::string& key, const std::string& value) {
  const auto [from, to] = memberValue(text, key);
  return text.replace(from, to - from, value);
}

// The record without one top-level member.
std::string removing(std::string text, const std::string& key) {
  const auto [from, to] = memberValue(text, key);
  // Goes back over the key and the four characters around it: comma, two quotes and colon. For
  // "number" that is 6 + 4 = 10 characters before the value. Taking the comma in front along keeps
  // the remaining text valid JSON, also when the last member goes.
  const std::size_t start = from - key.size() - 4;
  return text.erase(start, to - start);
}

std::string sampleReplacing(const std::string& key, const std::string& value) {
  return replacing(sampleWith(), key, value);
}

// This message names no member, so the cases that expect it show that a null was refused but not
// which one was met.
constexpr const char* kNull = "Metadáta obsahujú null";

// `data` is a std::string rather than a C string because one case ends in a NUL byte, which has to
// reach the reader as part of the data.
struct Case {
  const char* what;
  std::string data;
  const char* error;  // null: accepted
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record for each case, so that nothing read by one case can help the next to pass.
    sampleRecord record;
    const Result<> result = jsonStrict(c.data, record);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error().message() << "\n" << c.data;
    } else {
      // ASSERT leaves the function, since a successful result has no error message to compare. The
      // remaining cases of the same table are then not run.
      ASSERT_FALSE(result) << c.data;
      EXPECT_EQ(result.error().message(), c.error) << c.data;
    }
  }
}

TEST(JsonStrict, DecodesEveryMemberType) {
  sampleRecord record;
  ASSERT_TRUE(jsonStrict(sampleWith(R"("a\"\\\/\b\f\n\r\t\u00e9\u010d\ud83d\ude00\u2028<")"), record));
  EXPECT_EQ(record.Text, "a\"\\/\b\f\n\r\té\u010d\U0001F600\u2028<");
  EXPECT_EQ(record.Number, 5);
  EXPECT_TRUE(record.Flag);
  EXPECT_EQ(record.Child, (leafRecord{"c", 1, ""}));
  EXPECT_EQ(record.Leaves, (std::vector<leafRecord>{{"a", 2, ""}, {"b", 3, "n"}}));
  EXPECT_EQ(record.Tags, std::vector<std::string>{"x"});
  EXPECT_EQ(record.CheckedAt, "now");
  EXPECT_EQ(record.Values, (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(record.Small, -4);
  EXPECT_EQ(record.OptText, "");
}

// A failed read changes nothing, and a successful one replaces everything. After the second read
// the old "stale" and 7 must be gone although the data never mentions those members; a reader that
// only assigned what it found would leave them.
TEST(JsonStrict, FailureLeavesTargetAndAbsentMembersAreZero) {
  sampleRecord record;
  record.Text = "before";
  record.OptText = "stale";
  record.OptNumber = 7;
  ASSERT_FALSE(jsonStrict(sampleWith("1"), record));
  EXPECT_EQ(record.Text, "before");
  ASSERT_TRUE(jsonStrict(sampleWith(), record));
  EXPECT_EQ(record.Text, "t");
  EXPECT_EQ(record.OptText, "");
  EXPECT_EQ(record.OptNumber, 0);
}

// Most of these texts break another rule too, or hold the bad bytes where a later step would stop
// first, yet the UTF-8 message must win. The byte sequences are the classic forbidden ones: C0 AF
// is an overlong "/", ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000,
// one past the last code point.
TEST(JsonStrict, Utf8IsCheckedFirstEverywhere) {
  const char* kUtf8 = "Metadáta nie sú platné UTF-8";
  expectCases({
      {"stray byte in an unknown member", sampleWith(R"("t")", ",\"unused\":\"\xff\""), kUtf8},
      {"stray byte after duplicates and null", "{\"a\":null,\"a\":1,\"\xc3\":2}", kUtf8},
      {"truncated sequence in trailing data", sampleWith() + "\n\xe2\x82", kUtf8},
      {"overlong slash", sampleWith("\"\xc0\xaf\""), kUtf8},
      {"encoded surrogate", sampleWith("\"\xed\xa0\x80\""), kUtf8},
      {"above U+10FFFF", sampleWith("\"\xf4\x90\x80\x80\""), kUtf8},
      {"valid four-byte character", sampleWith("\"\xf0\x9f\x98\x80\""), nullptr},
  });
}

// Some edits rely on offsets in the sample. Its first 60 characters end inside the key "size of
// the child, before the closing quote, and replace(1, 6, ...) swaps exactly the six characters of
// "text" for an escaped spelling. Keys are matched exactly: with "Flag" in place of "flag" the
// missing member is reported before the unknown one. Keys inside the map are data, so "number" and
// even an empty key are fine there.
TEST(JsonStrict, StructureNullMissingAndUnknownMembers) {
  expectCases({
      {"complete record", sampleWith(), nullptr},
      {"optional members present", sampleWith(R"("t")", R"(,"opt_text":"o","opt_number":-1,"opt_flag":false)"),
       nullptr},
      {"empty input", "", "Neočakávaný koniec údajov JSON"},
      {"truncated record", sampleWith().substr(0, 60), "Neočakávaný koniec údajov JSON"},
      {"duplicate key", sampleWith(R"("t","text":"t")"), "duplicitný kľúč JSON"},
      {"duplicate key before null", sampleWith(R"(null,"text":null)"), "duplicitný kľúč JSON"},

      {"whole data null", " null\n", kNull},
      {"required text null", sampleWith("null"), kNull},
      {"required integer null", sampleReplacing("number", "null"), kNull},
      {"required boolean null", sampleReplacing("flag", "null"), kNull},
      {"nullable text given null", sampleReplacing("checked_at", "null"), kNull},
      {"list null", sampleReplacing("leaves", "null"), kNull},
      {"list element null", sampleReplacing("tags", R"(["x",null])"), kNull},
      {"member of a list element null", sampleReplacing("leaves", R"([{"name":"a","size":null}])"), kNull},
      {"optional member null", sampleWith(R"("t")", R"(,"opt_text":null)"), kNull},
      {"optional member of a nested record null", sampleReplacing("child", R"({"name":"c","size":1,"note":null})"),
       kNull},
      {"map value null", sampleReplacing("values", R"({"k":null})"), kNull},

      {"missing required member", removing(sampleWith(), "number"), "Chýbajúce pole metadát \"number\""},
      {"missing member of a list element", sampleReplacing("leaves", R"([{"name":"a"}])"),
       "Chýbajúce pole metadát \"size\""},
      {"key differing in case is missing first", removing(sampleWith(), "flag").insert(1, "\"Flag\":true,"),
       "Chýbajúce pole metadát \"flag\""},
      {"unknown member", sampleWith(R"("t")", R"(,"extra":1)"), "Neznáme pole metadát \"extra\""},
      {"unknown member of a nested record", sampleReplacing("child", R"({"name":"c","size":1,"x":2})"),
       "Neznáme pole metadát \"x\""},
      {"unknown key with a quote", sampleWith(R"("t")", R"(,"a\"b":1)"), "Neznáme pole metadát \"a\\\"b\""},
      {"escaped key names a member", sampleWith().replace(1, 6, R"("t\u0065xt")"), nullptr},
      {"any keys inside a map", sampleReplacing("values", R"({"number":"1","":"empty"})"), nullptr},

      {"record followed by line feed and spaces", sampleWith() + "\n   \r\n\t", nullptr},
      {"record followed by a second record", sampleWith() + "\n" + sampleWith(), "Nadbytočné údaje za JSON"},
      {"record followed by a broken second record", sampleWith() + "{\"a\":", "Nadbytočné údaje za JSON"},
      {"record followed by a letter", sampleWith() + "x", "Nadbytočné údaje za JSON"},
      {"record followed by a NUL", sampleWith() + std::string(1, '\0'), "Nadbytočné údaje za JSON"},
  });
}

// Errors name the path to the value, with list indexes from zero: leaves[1].name, values.k. An
// integer is judged by how it is written, not by its value, so 1.0 and 1e2 are refused though both
// are whole, while -0 is accepted. The range is that of the member: 64 bits for "number", 32 for
// "small".
TEST(JsonStrict, TypesAndIntegers) {
  expectCases({
      {"top-level list", "[" + sampleWith() + "]", "Nesprávny typ metadát: očakáva sa objekt"},
      {"top-level text", "\"x\"", "Nesprávny typ metadát: očakáva sa objekt"},
      {"list given an object", sampleReplacing("tags", "{}"), "Nesprávny typ poľa metadát \"tags\": očakáva sa zoznam"},
      {"nested record given a list", sampleReplacing("child", "[]"),
       "Nesprávny typ poľa metadát \"child\": očakáva sa objekt"},
      {"text given a number", sampleWith("1"), "Nesprávny typ poľa metadát \"text\": očakáva sa text"},
      {"text given a list", sampleWith("[\"t\"]"), "Nesprávny typ poľa metadát \"text\": očakáva sa text"},
      {"integer given text", sampleReplacing("number", "\"5\""),
       "Nesprávny typ poľa metadát \"number\": očakáva sa celé číslo"},
      {"boolean given text", sampleReplacing("flag", "\"true\""),
       "Nesprávny typ poľa metadát \"flag\": očakáva sa logická hodnota"},
      {"boolean given 1", sampleReplacing("flag", "1"),
       "Nesprávny typ poľa metadát \"flag\": očakáva sa logická hodnota"},
      {"list element of the wrong type", sampleReplacing("tags", "[\"x\",2]"),
       "Nesprávny typ poľa metadát \"tags[1]\": očakáva sa text"},
      {"member of a list element of the wrong type",
       sampleReplacing("leaves", R"([{"name":"a","size":1},{"name":1,"size":1}])"),
       "Nesprávny typ poľa metadát \"leaves[1].name\": očakáva sa text"},
      {"map value of the wrong type", sampleReplacing("values", R"({"k":1})"),
       "Nesprávny typ poľa metadát \"values.k\": očakáva sa text"},
      {"map given a list", sampleReplacing("values", "[]"), "Nesprávny typ poľa metadát \"values\": očakáva sa objekt"},

      {"largest integer", sampleReplacing("number", "9223372036854775807"), nullptr},
      {"smallest integer", sampleReplacing("number", "-9223372036854775808"), nullptr},
      {"minus zero", sampleReplacing("number", "-0"), nullptr},
      {"fraction", sampleReplacing("number", "1.5"), "Pole metadát \"number\" nie je celé číslo"},
      {"whole fraction", sampleReplacing("number", "1.0"), "Pole metadát \"number\" nie je celé číslo"},
      {"exponent", sampleReplacing("number", "1e2"), "Pole metadát \"number\" nie je celé číslo"},
      {"one above the largest", sampleReplacing("number", "9223372036854775808"),
       "Pole metadát \"number\" je mimo rozsahu celého čísla"},
      {"one below the smallest", sampleReplacing("number", "-9223372036854775809"),
       "Pole metadát \"number\" je mimo rozsahu celého čísla"},
      {"far beyond 64 bits", sampleReplacing("number", "123456789012345678901234567890"),
       "Pole metadát \"number\" je mimo rozsahu celého čísla"},
      {"beyond a 32-bit member", sampleReplacing("small", "2147483648"),
       "Pole metadát \"small\" je mimo rozsahu celého čísla"},
      {"bottom of a 32-bit member", sampleReplacing("small", "-2147483648"), nullptr},
  });
}

// Each text here has two faults, and the expected message tells which check comes first. Swapping
// two steps in the reader would still refuse all of them, so only the messages reveal such a
// change.
TEST(JsonStrict, StepsRunInOrder) {
  const std::string sample = sampleWith();
  expectCases({
      {"a duplicate before a later syntax error", R"({"a":1,"a":2,x})", "duplicitný kľúč JSON"},
      {"a missing member before a type error", removing(sampleWith("1"), "small"), "Chýbajúce pole metadát \"small\""},
      {"a missing member before an unknown one", removing(sampleWith(R"("t")", R"(,"zzz":1)"), "tags"),
       "Chýbajúce pole metadát \"tags\""},
      {"a type error before trailing data", sampleWith("1") + "{}",
       "Nesprávny typ poľa metadát \"text\": očakáva sa text"},
      {"a missing member before trailing data", removing(sample, "values") + "x", "Chýbajúce pole metadát \"values\""},
      // The shape walk follows the declaration, not the text: "number" is declared before "small".
      {"null declared earlier, missing later", replacing(removing(sample, "small"), "number", "null"), kNull},
      {"missing declared earlier, null later", replacing(removing(sample, "number"), "small", "null"),
       "Chýbajúce pole metadát \"number\""},
      {"inside a nested record first", replacing(replacing(sample, "child", R"({"size":1})"), "tags", "null"),
       "Chýbajúce pole metadát \"name\""},
  });
}

// A record nested as deep as the depth rule allows: an object, then lists down to the innermost value.
template <int N>
struct nestedList {
  using type = std::vector<typename nestedList<N - 1>::type>;
};
// Ends the recursion: nestedList<2> is a vector of vectors of int64, and without this case the
// template would go on instantiating itself below zero.
template <>
struct nestedList<0> {
  using type = std::int64_t;
};

struct deepRecord {
  nestedList<15>::type Deep;  // inside the record's object: 16 containers around each number
  static constexpr auto jsonMembers() { return std::tuple(json::required("deep", &deepRecord::Deep)); }
};

TEST(JsonStrict, DepthLimitInARecord) {
  // Wraps `inner` in n pairs of brackets: lists(2, "7") gives [[7]].
  const auto lists = [](int n, const std::string& inner) {
    return std::string(static_cast<std::size_t>(n), '[') + inner + std::string(static_cast<std::size_t>(n), ']');
  };
  deepRecord record;
  // The record's own object counts as one container, so 15 lists make 16, the deepest nesting a
  // value may have.
  ASSERT_TRUE(jsonStrict("{\"deep\":" + lists(15, "7") + "}", record));
  EXPECT_EQ(record.Deep.at(0).at(0).at(0).at(0).at(0).at(0).at(0).at(0).at(0).at(0).at(0).at(0).at(0).at(0).at(0), 7);
  EXPECT_TRUE(jsonStrict("{\"deep\":" + lists(15, "") + "}", record));

  // One list more makes 17 containers. The value is also a list where the record wants an integer,
  // so the message shows that depth is checked before types.
  const Result<> number = jsonStrict("{\"deep\":" + lists(16, "7") + "}", record);
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message(), "príliš vnorený JSON");
  const Result<> text = jsonStrict("{\"deep\":" + lists(16, "\"x\"") + "}", record);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "príliš vnorený JSON");
}

}  // namespace
}  // namespace custodex
