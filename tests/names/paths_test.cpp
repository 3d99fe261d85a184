/*
 * Tests the rules for names inside an archive: validatePath, which accepts a path or gives the
 * reason for refusing it, reservedComponent for Windows device names, and pathKey, which folds
 * letter case for comparison. The validatePath tests run tables of cases through expectValidation,
 * which compares the complete message, so they also fix which rule is reported when several are
 * broken. The pathKey tests end with a pass over nearly the whole of Unicode.
 */
#include "names/paths.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/format.hpp"
#include "base/unicode.hpp"

namespace custodex {
namespace {

// These texts are only the reasons; expectValidation puts the common opening and the quoted path
// before them.
const std::string kNotNormal = "cesta musí byť relatívna a bez prázdnych častí, . alebo ..";
const std::string kTooLong = "relatívna cesta presahuje 3000 bajtov";
const std::string kUnsafe = "nebezpečná časť cesty";
const std::string kReserved = "priečinok .custodex je rezervovaný pre formát";
const std::string kComponentTooLong = "časť názvu presahuje 255 bajtov alebo znakov UTF-16";
const std::string kTrailing = "Windows nepodporuje bodku alebo medzeru na konci názvu";
const std::string kCharacter = "názov obsahuje znak nepodporovaný vo Windows";
const std::string kDevice = "rezervovaný názov zariadenia Windows";

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Twelve components whose lengths add up, with the eleven separators, to `bytes` (2800 to 3059).
std::string pathOfBytes(std::size_t bytes) {
  // Eleven times 249 bytes and a slash make 2750. A total of 3000 leaves 250 bytes for the last
  // component and 3001 leaves 251, both within the 255 allowed, so only the total length can fail.
  // A total below 2750 would wrap in the subtraction.
  std::string path;
  for (int i = 0; i < 11; ++i) path += repeat("p", 249) + "/";
  return path + repeat("q", bytes - path.size());
}

struct ValidateCase {
  std::string path;
  bool allowReserved;
  std::string reason;  // empty: accepted
};

// Returns void because ASSERT needs it. A failed ASSERT leaves just this helper, so the caller's
// loop goes on with its remaining cases.
void expectValidation(const ValidateCase& c) {
  const Result<> r = validatePath(c.path, c.allowReserved);
  if (c.reason.empty()) {
    EXPECT_TRUE(r.has_value()) << quote(c.path) << ": " << r.error().message();
  } else {
    ASSERT_FALSE(r.has_value()) << quote(c.path) << " was accepted";
    EXPECT_EQ(r.error().message(), "Nepodporovaný názov " + quote(c.path) + ": " + c.reason);
  }
}

// ".." and "../a" are already in their shortest form and fail as unsafe components, while
// "a/../.." could be shortened and fails as not normal. Text that is not valid UTF-8 is reported
// as not normal too.
TEST(ValidatePath, NormalFormAndUnsafeComponents) {
  const ValidateCase cases[] = {
      {"", false, kNotNormal},
      {".", false, kNotNormal},
      {"..", false, kUnsafe},
      {"../a", false, kUnsafe},
      {"a/../..", false, kNotNormal},
      {"a/../b", false, kNotNormal},
      {"a/./b", false, kNotNormal},
      {"./a", false, kNotNormal},
      {"a//b", false, kNotNormal},
      {"a/", false, kNotNormal},
      {"/a", false, kNotNormal},
      {"/", false, kNotNormal},
      {"a/..", false, kNotNormal},
      {"bad\xff/x", false, kNotNormal},
      {"\xc0\xaf", false, kNotNormal},      // overlong "/"
      {"\xed\xa0\x80", false, kNotNormal},  // a surrogate
      {"a", false, ""},
      {"a/b/c.txt", false, ""},
      {"Dokumenty/účty ľ.pdf", false, ""},
      {"...x", false, ""},
      {"\xf0\x9f\x98\x80.png", false, ""},
  };
  for (const ValidateCase& c : cases) expectValidation(c);
}

TEST(ValidatePath, Lengths) {
  const std::string euro = "\xe2\x82\xac";       // 3 bytes, one UTF-16 unit
  const std::string emoji = "\xf0\x9f\x98\x80";  // 4 bytes, two UTF-16 units
  // The component limit is reached at 85 x 3 = 255 bytes and at 63 x 4 + 3 = 255, and one more
  // byte breaks it. Valid UTF-8 has at least as many bytes as UTF-16 units, so the byte count
  // decides here. The "x/" in front shows that a component is measured without its parent.
  const ValidateCase cases[] = {
      {pathOfBytes(3000), false, ""},
      {pathOfBytes(3001), false, kTooLong},
      {"\xff" + pathOfBytes(3001), false, kNotNormal},  // the normal form is checked first
      {repeat("a", 255), false, ""},
      {repeat("a", 256), false, kComponentTooLong},
      {"x/" + repeat(euro, 85), false, ""},
      {"x/" + repeat(euro, 85) + "a", false, kComponentTooLong},
      {repeat(emoji, 63) + "abc", false, ""},  // 255 bytes, 129 UTF-16 units
      {repeat(emoji, 64), false, kComponentTooLong},
  };
  for (const ValidateCase& c : cases) expectValidation(c);
}

// The folder is reserved only as the first component, in any letter case. The flag lifts this one
// rule; longer or shorter names such as ".custodex2" are ordinary.
TEST(ValidatePath, ReservedMetadataFolder) {
  const ValidateCase cases[] = {
      {".custodex/package.json", false, kReserved},
      {".custodex/package.json", true, ""},
      {".custodex", false, kReserved},
      {".CUSTODEX/x", false, kReserved},
      {".Custodex", false, kReserved},
      {".cu\xc5\xbftodex/x", false, kReserved},  // long s folds with s
      {"data/.custodex", false, ""},
      {"data/.custodex", true, ""},
      {".custodex2/x", false, ""},
      {".custode", false, ""},
  };
  for (const ValidateCase& c : cases) expectValidation(c);
}

TEST(ValidatePath, WindowsCharactersAndNames) {
  // Some literals are split because a hex escape takes in every hex digit that follows, and "b" is
  // one. The text with a zero byte is given its length, since it would otherwise end at that byte.
  const ValidateCase cases[] = {
      {"notes.", false, kTrailing},
      {"notes ", false, kTrailing},
      {"dir./x", false, kTrailing},
      {"...", false, kTrailing},
      {"a.b", false, ""},
      {" a", false, ""},
      {"a\xc2\xa0", false, ""},  // a no-break space is not a space
      {"a\tb", false, kCharacter},
      {"a\x7f"
       "b",
       false, kCharacter},
      {"a\xc2\x85"
       "b",
       false, kCharacter},  // U+0085
      {"a\xc2\x9f"
       "b",
       false, kCharacter},  // U+009F
      {std::string("a\0b", 3), false, kCharacter},
      {"\x1f", false, kCharacter},
      {"a\\b", false, kCharacter},
      {"c:", false, kCharacter},
      {"a<b", false, kCharacter},
      {"a>b", false, kCharacter},
      {"say \"hi\"", false, kCharacter},
      {"a|b", false, kCharacter},
      {"why?", false, kCharacter},
      {"*.txt", false, kCharacter},
      {"100%", false, ""},
      {"a;b", false, ""},
      {"x/con", false, kDevice},
      {"Con.txt", false, kDevice},
      {"LPT9.log", false, kDevice},
      {"CONSOLE", false, ""},
  };
  for (const ValidateCase& c : cases) expectValidation(c);
}

// Components are judged from first to last, and the first one that fails decides. Hence "con/"
// with 300 letters after it reports the device name, although within one component the length is
// checked before the characters, and those before the device name.
TEST(ValidatePath, ReportsTheEarliestFailedRule) {
  const ValidateCase cases[] = {
      {"con.", false, kTrailing},                           // trailing dot before device name
      {"x:" + repeat("a", 298), false, kComponentTooLong},  // length before characters
      {"con:", false, kCharacter},                          // characters before device name
      {"a:b/" + repeat("a", 300), false, kCharacter},       // components first to last
      {"con/" + repeat("a", 300), false, kDevice},
      {".custodex/" + repeat("a", 300), true, kComponentTooLong},
      {".custodex./x", false, kTrailing},  // not the metadata folder's key
      {"nul/a?", false, kDevice},
  };
  for (const ValidateCase& c : cases) expectValidation(c);
}

// Control characters and invalid bytes appear as visible escapes in the message, and quotes and
// backslashes get a backslash in front. The expected literals escape these once more for C++.
TEST(ValidatePath, MessageQuotesThePath) {
  const Result<> tab = validatePath("a\tb", false);
  ASSERT_FALSE(tab.has_value());
  EXPECT_EQ(tab.error().message(), "Nepodporovaný názov \"a\\tb\": názov obsahuje znak nepodporovaný vo Windows");
  const Result<> quoted = validatePath("x/\"q\\\"", false);
  ASSERT_FALSE(quoted.has_value());
  EXPECT_EQ(quoted.error().message(),
            "Nepodporovaný názov \"x/\\\"q\\\\\\\"\": názov obsahuje znak nepodporovaný vo Windows");
  const Result<> invalid = validatePath("a\xff", false);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message(),
            "Nepodporovaný názov \"a\\xff\": cesta musí byť relatívna a bez prázdnych častí, . alebo ..");
}

// What counts is the part before the first dot without its trailing spaces, in any letter case:
// "aux.tar.gz" and "CON .txt" are reserved. COM and LPT need exactly one more character, a digit
// such as 1 or 9 or a superscript ¹, ² or ³; 0 and 10 do not count. A leading space or a trailing
// tab makes an ordinary name.
TEST(ReservedComponent, WindowsDeviceNames) {
  struct Case {
    const char* component;
    bool reserved;
  };
  const Case cases[] = {
      {"con", true},
      {"CON", true},
      {"Con.txt", true},
      {"CON .txt", true},
      {"CON  ", true},
      {"aux.tar.gz", true},
      {"prn", true},
      {"nul", true},
      {"CONIN$", true},
      {"conout$.log", true},
      {"com1", true},
      {"LPT9.log", true},
      {"COM\xc2\xb2", true},    // COM²: four characters, five bytes
      {"lpt\xc2\xb9", true},    // lpt¹
      {"COM\xc2\xb3.x", true},  // COM³
      {"con\xc4\xb1n$", true},  // dotless i has the simple upper case I
      {" CON", false},
      {"CONSOLE", false},
      {"NUL_", false},
      {"COM10", false},
      {"COM0", false},
      {"LPT0", false},
      {"COM", false},
      {"LPT", false},
      {"COMA", false},
      {"CON_", false},
      {"xcon", false},
      {".con", false},
      {"COM\xe2\x81\xb4", false},  // COM⁴: not a Windows device
      {"COM\xc2\xb2x", false},
      {"CONIN", false},
      {"CON\t", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reservedComponent(c.component), c.reserved) << c.component;
}

TEST(PathKey, FoldsCaseCharacterByCharacter) {
  struct Case {
    const char* in;
    const char* key;
  };
  // Letters map one to one to upper case, so a letter whose full upper case would be longer, such
  // as ß, is not expanded.
  const Case cases[] = {
      {"", ""},
      {"a/B.txt", "A/B.TXT"},
      {"Dokumenty/Účty", "DOKUMENTY/ÚČTY"},
      {"k K \xe2\x84\xaa", "K K K"},                             // Kelvin sign
      {"\xcf\x83\xcf\x82\xce\xa3", "\xce\xa3\xce\xa3\xce\xa3"},  // σςΣ
      {"stra\xc3\x9f"
       "e",
       "STRA\xc3\x9f"
       "E"},                             // ß stays one character
      {"\xe1\xba\x9e", "\xc3\x9f"},      // ẞ keys like ß
      {"\xc4\xb1 i I", "I I I"},         // dotless ı
      {"\xc4\xb0", "\xc4\xb0"},          // dotted İ is its own key
      {"\xef\xac\x80", "\xef\xac\x80"},  // the ligature ﬀ is not "FF"
      {"a\xff"
       "b",
       "A\xff"
       "B"},  // invalid bytes kept
  };
  for (const Case& c : cases) EXPECT_EQ(pathKey(c.in), c.key) << c.in;
  // If ß were expanded, these two different names would share a key and be taken for a clash.
  EXPECT_NE(pathKey("stra\xc3\x9f"
                    "e"),
            pathKey("strasse"));
  EXPECT_NE(pathKey("\xc4\xb0"), pathKey("i"));
  // Invalid bytes go into the key unchanged; replacing them with one common mark would make
  // different names equal.
  EXPECT_NE(pathKey("a\xfe"), pathKey("a\xff"));
}

// Runs every code point from 1 to 0x10FFFF except the surrogates through one call, 1114111 - 2048
// = 1112063 characters.
TEST(PathKey, KeepsTheNumberOfCharactersOfEveryText) {
  std::string all;
  std::size_t characters = 0;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 form and would spoil the validity check on the key.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    unicode::appendUtf8(all, c);
    ++characters;
  }
  const std::string key = pathKey(all);
  // Must hold before counting, because the loop below steps from character to character by the
  // decoded length.
  ASSERT_TRUE(unicode::validUtf8(key));
  std::size_t keyCharacters = 0;
  // Counts characters, not bytes, because folding may change the encoded length: ẞ takes three
  // bytes and its key ß two.
  for (std::size_t pos = 0; pos < key.size(); ++keyCharacters) pos += unicode::decodeUtf8(key, pos).length;
  EXPECT_EQ(keyCharacters, characters);
}

}  // namespace
}  // namespace custodex
