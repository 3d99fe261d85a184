/*
 * These tests pin the character functions behind path comparison: key folding, simple upper case,
 * printability, UTF-8 decoding and encoding, and UTF-16 length. Small tables fix the awkward cases
 * by hand, and one test runs pathKeyChar over the whole code space against the system's
 * CaseFolding.txt. For that, fields splits each line, readFolding groups characters into orbits,
 * and simpleUpper turns an orbit's smallest member into the expected key. An error in simpleUpper
 * could therefore shift the expected value too, which is why it has literal expectations of its
 * own.
 */
#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace custodex::unicode {
namespace {

// Members of an orbit must share one key, or two spellings that differ only in case would count as
// different paths.
TEST(PathKeyChar, SimpleFoldingOrbits) {
  struct Orbit {
    const char* name;
    std::vector<char32_t> members;
    char32_t key;
  };
  const Orbit orbits[] = {
      {"Latin a", {U'a', U'A'}, U'A'},
      {"k and the Kelvin sign", {U'k', U'K', 0x212A}, U'K'},
      {"the three sigmas", {0x03C3, 0x03C2, 0x03A3}, 0x03A3},
      {"sharp s and its capital", {0x00DF, 0x1E9E}, 0x00DF},
      {"i and I, with dotless i keyed by its upper case", {U'i', U'I', 0x0131}, U'I'},
      {"dotted capital I alone", {0x0130}, 0x0130},
      {"angstrom sign and A with ring", {0x00E5, 0x00C5, 0x212B}, 0x00C5},
      {"long s", {U's', U'S', 0x017F}, U'S'},
      {"Deseret, outside the BMP", {0x10400, 0x10428}, 0x10400},
      {"no case", {U'7'}, U'7'},
  };
  for (const Orbit& o : orbits)
    for (char32_t c : o.members)
      EXPECT_EQ(pathKeyChar(c), o.key) << o.name << " U+" << std::hex << static_cast<std::uint32_t>(c);
  EXPECT_NE(pathKeyChar(0x0130), pathKeyChar(U'i'));
  EXPECT_NE(pathKeyChar(0x00DF), pathKeyChar(U's'));
}

// Both maps are needed: target leads from a character to its orbit's name, orbits from that name
// to the sorted members, whose first element is the smallest.
struct FoldingData {
  std::map<char32_t, std::set<char32_t>> orbits;  // by folding target
  std::map<char32_t, char32_t> target;            // every member to its target
};

// Cuts the comment at '#', splits at ';' and trims spaces. "0041; C; 0061; # LATIN" gives "0041",
// "C", "0061" and an empty last field; a blank or pure comment line gives no fields at all.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string f; std::getline(in, f, ';');) {
    f.erase(0, f.find_first_not_of(' '));
    f.erase(f.find_last_not_of(' ') + 1);
    out.push_back(f);
  }
  return out;
}

FoldingData readFolding(const std::string& path) {
  std::ifstream in(path);
  // Not fatal here, because ASSERT cannot be used in a function that returns a value; with no file
  // the result is empty and the caller's size check stops the test.
  EXPECT_TRUE(in) << path;
  FoldingData data;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = fields(line);
    // Only common (C) and simple (S) foldings map one character to one. Full foldings (F) can
    // yield several characters and the Turkic ones (T) depend on language, so both are skipped.
    if (f.size() < 3 || (f[1] != "C" && f[1] != "S")) continue;
    const auto code = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
    const auto to = static_cast<char32_t>(std::stoul(f[2], nullptr, 16));
    // The target goes in with the source, since the file has no line for a character that folds to
    // itself. U+004B and U+212A both fold to U+006B, which gives the orbit {004B, 006B, 212A}.
    data.orbits[to].insert({to, code});
    data.target[code] = to;
    data.target[to] = to;
  }
  return data;
}

// Every code point against the database: the key is the simple upper case of the smallest member of
// the code point's simple case-folding orbit.
TEST(PathKeyChar, AgreesWithTheCaseFoldingDatabase) {
  const FoldingData data = readFolding("/usr/share/unicode/CaseFolding.txt");
  // Guards against a missing or unparsed file, with which every character would count as its own
  // orbit.
  ASSERT_GT(data.orbits.size(), 1000u);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto t = data.target.find(c);
    const char32_t smallest = t == data.target.end() ? c : *data.orbits.at(t->second).begin();
    // Fatal on purpose: a systematic error would otherwise report up to a million failures.
    ASSERT_EQ(pathKeyChar(c), simpleUpper(smallest)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(SimpleUpper, OneToOneMappingOnly) {
  EXPECT_EQ(simpleUpper(U'a'), U'A');
  EXPECT_EQ(simpleUpper(U'A'), U'A');
  EXPECT_EQ(simpleUpper(0x010D), 0x010Cu);  // č
  EXPECT_EQ(simpleUpper(0x0131), U'I');     // dotless i
  EXPECT_EQ(simpleUpper(U'i'), U'I');
  EXPECT_EQ(simpleUpper(0x00DF), 0x00DFu);  // ß has no one-character upper case
  EXPECT_EQ(simpleUpper(0x03C2), 0x03A3u);  // final sigma
  // The upper case is the full capital U+01C4, not the title case form U+01C5 that lies between
  // the two.
  EXPECT_EQ(simpleUpper(0x01C6), 0x01C4u);  // dž
  EXPECT_EQ(simpleUpper(0x00B2), 0x00B2u);  // superscript two
  EXPECT_EQ(simpleUpper(0x10428), 0x10400u);
}

TEST(IsPrintable, GeneralCategories) {
  struct Case {
    char32_t c;
    bool printable;
    const char* what;
  };
  // Letters, marks, numbers, punctuation and symbols print. Of the space separators only the ASCII
  // space does, so a no-break or ideographic space in a name can be told from an ordinary one.
  const Case cases[] = {
      {U'A', true, "Lu"},
      {0x00DF, true, "Ll"},
      {0x4E00, true, "Lo, first of a range"},
      {0x9FFF, true, "Lo, last of a range"},
      {0xAC01, true, "Hangul syllable range"},
      {0x0301, true, "Mn"},
      {U'7', true, "Nd"},
      {0x00B2, true, "No"},
      {U'-', true, "Pd"},
      {U'+', true, "Sm"},
      {0x20AC, true, "Sc"},
      {0x00A9, true, "So"},
      {0x1F600, true, "So outside the BMP"},
      {U' ', true, "ASCII space"},
      {0x0000, false, "Cc"},
      {0x0007, false, "Cc"},
      {0x007F, false, "Cc"},
      {0x0085, false, "Cc"},
      {0x00A0, false, "Zs"},
      {0x3000, false, "Zs"},
      {0x2028, false, "Zl"},
      {0x2029, false, "Zp"},
      {0x200B, false, "Cf"},
      {0xFEFF, false, "Cf"},
      {0xE000, false, "Co range"},
      {0x10FFFD, false, "Co, plane 16"},
      {0xD800, false, "Cs"},
      {0x0378, false, "unassigned"},
      {0x10FFFF, false, "noncharacter"},
      {0x110000, false, "beyond Unicode"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isPrintable(c.c), c.printable) << c.what << " U+" << std::hex << static_cast<std::uint32_t>(c.c);
}

// The cases sit on the edges of each encoded length and on both sides of the surrogate gap, U+D7FF
// and U+E000.
TEST(DecodeUtf8, AcceptsEveryLength) {
  struct Case {
    std::string bytes;
    char32_t code;
  };
  const Case cases[] = {
      {std::string("\0", 1), 0},
      {"\x7f", 0x7F},
      {"\xc2\x80", 0x80},
      {"\xdf\xbf", 0x7FF},
      {"\xe0\xa0\x80", 0x800},
      {"\xed\x9f\xbf", 0xD7FF},
      {"\xee\x80\x80", 0xE000},
      {"\xef\xbf\xbf", 0xFFFF},
      {"\xf0\x90\x80\x80", 0x10000},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF},
  };
  for (const Case& c : cases) {
    // The trailing "x" shows that the reported length covers the sequence alone and not the rest
    // of the text.
    const DecodedChar d = decodeUtf8(c.bytes + "x", 0);
    EXPECT_TRUE(d.valid) << std::hex << static_cast<std::uint32_t>(c.code);
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.length, c.bytes.size());
    std::string encoded;
    appendUtf8(encoded, c.code);
    EXPECT_EQ(encoded, c.bytes);
  }
}

TEST(DecodeUtf8, RefusesMalformedSequences) {
  const char* cases[] = {
      "\xc0\x80",              // overlong NUL
      "\xc1\xbf",              // overlong U+007F
      "\xe0\x9f\xbf",          // overlong U+07FF
      "\xf0\x8f\xbf\xbf",      // overlong U+FFFF
      "\xed\xa0\x80",          // high surrogate
      "\xed\xbf\xbf",          // low surrogate
      "\xf4\x90\x80\x80",      // U+110000
      "\xf7\xbf\xbf\xbf",      // U+1FFFFF
      "\xf8\x88\x80\x80\x80",  // five-byte form
      "\xff",
      "\x80",          // continuation byte alone
      "\xe2\x82",      // truncated
      "\xe2\x28\xa1",  // second byte not a continuation
  };
  for (const char* bytes : cases) {
    const DecodedChar d = decodeUtf8(bytes, 0);
    EXPECT_FALSE(d.valid) << bytes;
    EXPECT_EQ(d.code, 0xFFFDu);
    EXPECT_EQ(d.length, 1u);  // the caller steps over one byte and resynchronises
    // The valid prefix makes the check walk on to the bad bytes instead of meeting them at the
    // start.
    EXPECT_FALSE(validUtf8(std::string("ok") + bytes));
  }
  EXPECT_TRUE(validUtf8("Dokumenty/účty ľ \xf0\x9f\x98\x80"));
  EXPECT_TRUE(validUtf8(""));
}

TEST(Utf16Length, CountsSurrogatePairs) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xc4\x8d\xe2\x82\xac"), 2u);  // č€
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \x80 escape. The count is 1 + 2 + 1.
  EXPECT_EQ(utf16Length("a\xf0\x9f\x98\x80"
                        "b"),
            4u);                                                   // a😀b
  EXPECT_EQ(utf16Length("\xf4\x8f\xbf\xbf\xf0\x90\x80\x80"), 4u);  // U+10FFFF U+10000
}

}  // namespace
}  // namespace custodex::unicode
