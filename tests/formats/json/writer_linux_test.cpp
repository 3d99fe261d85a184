/*
 * Checks the two written forms of a record, compact and indented, against texts spelled out by
 * hand, against Python's JSON encoder and by reading them back with jsonStrict. A table of escapes
 * drives the tests on single texts, and fullSample supplies a record with every member set for the
 * tests on layout, order and round trips. The comparison with Python starts python3 as a child
 * process, so that test needs it installed.
 */
#include "formats/json/writer.hpp"

#include <gtest/gtest.h>

#include "formats/json/sample_records.hpp"
#include "formats/json/strict.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

using testing::leafRecord;
using testing::sampleRecord;
using testing::textRecord;

struct EscapeCase {
  const char* what;
  std::string text;
  std::string token;  // as written between the quotes
};

// The table is built on the first call and kept, so the returned reference stays valid. The case
// with a NUL gives its length explicitly, since a string built from the bare literal would end at
// the NUL.
const std::vector<EscapeCase>& escapeCases() {
  static const std::vector<EscapeCase> cases = {
      {"plain ASCII, slash not escaped", "a/b c", "a/b c"},
      {"double quote", "say \"hi\"", "say \\\"hi\\\""},
      {"backslash", "C:\\dir", "C:\\\\dir"},
      {"backslashes before a quote and at the end", "a\\\"b\\", "a\\\\\\\"b\\\\"},
      {"named controls", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"NUL", std::string("a\0b", 3), "a\\u0000b"},
      {"other controls in lower-case hex", "\x01\x0b\x1b\x1f", "\\u0001\\u000b\\u001b\\u001f"},
      {"DEL is not a control to escape", "\x7f", "\x7f"},
      {"HTML-sensitive characters", "<a>&", "\\u003ca\\u003e\\u0026"},
      {"line and paragraph separators", "x\u2028y\u2029z", "x\\u2028y\\u2029z"},
      {"neighbours of the separators stay raw", "\u2027\u202a", "\u2027\u202a"},
      {"Slovak letters raw", "Archív účtovníctva", "Archív účtovníctva"},
      {"characters outside the BMP raw", "\U0001F600", "\U0001F600"},
      {"replacement character raw", "\uFFFD", "\uFFFD"},
  };
  return cases;
}

TEST(JsonWriter, EscapesEveryClassInBothFormsAndReadsBackByteExact) {
  for (const EscapeCase& c : escapeCases()) {
    SCOPED_TRACE(c.what);
    const textRecord record{c.text};
    const std::string compact = compactJSON(record);
    const std::string indented = indentedJSON(record);
    // Both forms must carry the same token; they differ only in white space, and only the indented
    // form ends in a line feed.
    EXPECT_EQ(compact, "{\"text\":\"" + c.token + "\"}");
    EXPECT_EQ(indented, "{\n  \"text\": \"" + c.token + "\"\n}\n");

    for (const std::string& written : {compact, indented}) {
      // The old text shows that reading really replaced it. Writing the result again in the same
      // form must then give the same bytes, so nothing is lost or escaped twice on the way.
      textRecord back{"stale"};
      ASSERT_TRUE(jsonStrict(written, back)) << written;
      EXPECT_EQ(back.Text, c.text);
      EXPECT_EQ(written == compact ? compactJSON(back) : indentedJSON(back), written);
    }
  }
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementEscape) {
  // The written record must stay readable: every stray byte is replaced, valid text around it kept.
  const std::string compact = compactJSON(textRecord{"a\xff\xc3(\xe2\x82z"});
  // Four replacements for four bad bytes: FF, then C3, which "(" does not continue, then E2 and
  // 82, a sequence cut short that counts as two. The "(" itself survives.
  EXPECT_EQ(compact, "{\"text\":\"a\\ufffd\\ufffd(\\ufffd\\ufffdz\"}");
  textRecord back;
  // The text can be read again but is not the original: the bad bytes come back as U+FFFD.
  ASSERT_TRUE(jsonStrict(compact, back));
  EXPECT_EQ(back.Text, "a\uFFFD\uFFFD(\uFFFD\uFFFDz");
}

// No member has its zero value, so nothing optional is left out at the top level. Of the two
// leaves one has a note and one has none, which shows both outcomes inside a list.
sampleRecord fullSample() {
  sampleRecord r;
  r.Text = "text";
  r.Number = -42;
  r.Flag = true;
  r.Child = {"child", 7, "note"};
  r.Leaves = {{"a", 1, ""}, {"b", 0, "x"}};
  r.Tags = {"t1", "t2"};
  r.CheckedAt = "2031-05-04T10:11:12+02:00";
  // Entered in reverse on purpose: std::map sorts its keys, so "a" is written before "z".
  r.Values = {{"z", "last"}, {"a", "first"}};
  r.Small = 3;
  r.OptText = "o";
  // The largest 64-bit integer. A double cannot hold it exactly, so a writer or reader that went
  // through floating point would change the digits.
  r.OptNumber = 9223372036854775807;
  r.OptFlag = true;
  return r;
}

TEST(JsonWriter, CompactFormHasNoWhiteSpaceAndKeepsDeclarationOrder) {
  EXPECT_EQ(
      compactJSON(fullSample()),
      "{\"text\":\"text\",\"number\":-42,\"flag\":true,\"child\":{\"name\":\"child\",\"size\":7,\"note\":\"note\"},"
      "\"leaves\":[{\"name\":\"a\",\"size\":1},{\"name\":\"b\",\"size\":0,\"note\":\"x\"}],\"tags\":[\"t1\",\"t2\"],"
      "\"checked_at\":\"2031-05-04T10:11:12+02:00\",\"values\":{\"a\":\"first\",\"z\":\"last\"},\"small\":3,"
      "\"opt_text\":\"o\",\"opt_number\":9223372036854775807,\"opt_flag\":true}");
}

TEST(JsonWriter, ZeroValuesLeaveOutOptionalMembersOnly) {
  // Required members are written even when zero; lists as [], the nullable text as null.
  EXPECT_EQ(compactJSON(sampleRecord{}),
            "{\"text\":\"\",\"number\":0,\"flag\":false,\"child\":{\"name\":\"\",\"size\":0},\"leaves\":[],\"tags\":[],"
            "\"checked_at\":null,\"values\":{},\"small\":0}");
}

TEST(JsonWriter, IndentedFormLayout) {
  sampleRecord r = fullSample();
  // Emptied to show that an empty list or map stays on one line as [] or {}. Clearing OptFlag
  // below leaves that member out, so "opt_number" becomes the last one and must have no comma
  // after it.
  r.Tags.clear();
  r.Values.clear();
  r.CheckedAt.reset();
  r.OptFlag = false;
  EXPECT_EQ(indentedJSON(r),
            "{\n"
            "  \"text\": \"text\",\n"
            "  \"number\": -42,\n"
            "  \"flag\": true,\n"
            "  \"child\": {\n"
            "    \"name\": \"child\",\n"
            "    \"size\": 7,\n"
            "    \"note\": \"note\"\n"
            "  },\n"
            "  \"leaves\": [\n"
            "    {\n"
            "      \"name\": \"a\",\n"
            "      \"size\": 1\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"b\",\n"
            "      \"size\": 0,\n"
            "      \"note\": \"x\"\n"
            "    }\n"
            "  ],\n"
            "  \"tags\": [],\n"
            "  \"checked_at\": null,\n"
            "  \"values\": {},\n"
            "  \"small\": 3,\n"
            "  \"opt_text\": \"o\",\n"
            "  \"opt_number\": 9223372036854775807\n"
            "}\n");
}

// Python's own encoder, told to keep non-ASCII raw and to indent by two, writes the same layout and
// the same escapes except for the three HTML-sensitive characters and the two separators; an
// independent implementation agreeing byte for byte is strong evidence for both forms.
TEST(JsonWriter, MatchesPythonEncoderOnTheSameValue) {
  sampleRecord r = fullSample();
  r.Text = "<&> \"q\" \\ \x01\x1f\t\n é \U0001F600 \u2028\u2029 \x7f";
  r.Leaves.push_back({"ľ\r", -1, "\b\f"});
  const char* script = R"(
import json, sys
data = sys.stdin.read()
def ours(value, indent):
    text = json.dumps(value, ensure_ascii=False, indent=indent,
                      separators=(',', ': ') if indent else (',', ':'))
    for raw, esc in (('<', '\\u003c'), ('>', '\\u003e'), ('&', '\\u0026'),
                     ('\u2028', '\\u2028'), ('\u2029', '\\u2029')):
        text = text.replace(raw, esc)
    return text
compact, indented = data.split('\0')
sys.stdout.write(ours(json.loads(compact), None) + '\0' + ours(json.loads(indented), 2) + '\n')
)";
  const std::string compact = compactJSON(r);
  const std::string indented = indentedJSON(r);
  // Both forms travel in one input with a NUL between them. The writer escapes NUL inside texts,
  // so the separator cannot occur in either form and the script's split gives exactly two parts.
  const auto result = testing::runProcess("python3", {"-c", script}, compact + std::string(1, '\0') + indented);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, compact + std::string(1, '\0') + indented);
}

TEST(JsonWriter, RecordRoundTripsInBothForms) {
  // A default record would not do here: its absent CheckedAt is written as null, which jsonStrict
  // refuses.
  const sampleRecord r = fullSample();
  for (const std::string& written : {compactJSON(r), indentedJSON(r)}) {
    sampleRecord back;
    ASSERT_TRUE(jsonStrict(written, back)) << written;
    EXPECT_EQ(back, r);
  }
}

}  // namespace
}  // namespace custodex
