#include "names/portable_component.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/format.hpp"
#include "names/paths.hpp"

namespace custodex {
namespace {

const std::string kCharacters = "znaky nepodporované vo Windows";
const std::string kTrailing = "bodka alebo medzera na konci názvu";
const std::string kMetadata = "názov rezervovaný pre metadáta archívu";
const std::string kDevice = "rezervovaný názov zariadenia Windows";
const std::string kTooLong = "príliš dlhý názov";

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

struct ComponentCase {
  std::string component;
  bool topLevel;
  int budget;
  std::string expected;
  std::string reason;  // empty: the name stays as it is
};

// The hash marks below are the first four bytes of the SHA-256 of the name on disk, computed with
// sha256sum, so that the mark is checked against an independent digest.
TEST(PortableComponent, MakesNamesPortable) {
  const ComponentCase cases[] = {
      // Names that need nothing stay byte for byte, also at the exact budget.
      {"report.pdf", false, 255, "report.pdf", ""},
      {"ťava čučoriedka.txt", true, 255, "ťava čučoriedka.txt", ""},
      {repeat("a", 255), false, 255, repeat("a", 255), ""},
      {".custodex", false, 255, ".custodex", ""},
      {"CONSOLE", false, 255, "CONSOLE", ""},
      {" CON", false, 255, " CON", ""},
      // Refused characters, one "_" each, also control characters and C1 controls.
      {"a:b.txt", false, 255, "a_b.txt", kCharacters},
      {"<>\"|?*\\", false, 255, "_______", kCharacters},
      {"tab\there\x7f", false, 255, "tab_here_", kCharacters},
      {"next\xc2\x85line", false, 255, "next_line", kCharacters},
      // Trailing dots and spaces in any mix; nothing left becomes "_".
      {"notes. ", false, 255, "notes", kTrailing},
      {"x . .", false, 255, "x", kTrailing},
      {"...", false, 255, "_", kTrailing},
      {"a:.", false, 255, "a_", kTrailing},
      // The metadata folder only at the top level, in any letter case.
      {".custodex", true, 255, "_custodex", kMetadata},
      {".CUSTODEX", true, 255, "_custodex", kMetadata},
      {".custodex. ", true, 255, "_custodex", kMetadata},
      // Device names.
      {"CON.txt", false, 255, "_CON.txt", kDevice},
      {"aux", false, 255, "_aux", kDevice},
      {"COM\xc2\xb9", false, 255, "_COM\xc2\xb9", kDevice},
      {"con.", false, 255, "_con", kDevice},
      {"CON:", false, 255, "CON_", kCharacters},
      // Too long: stem cut, hash mark, extension kept where it fits.
      {repeat("a", 296) + ".pdf", true, 255, repeat("a", 242) + "~1cfa3906.pdf", kTooLong},
      {repeat("\xc3\xa9", 150) + ".docx", true, 255, repeat("\xc3\xa9", 120) + "~ee950674.docx", kTooLong},
      {repeat("a", 256), false, 255, repeat("a", 246) + "~02d7160d", kTooLong},
      {repeat("z", 300), false, 255, repeat("z", 246) + "~7cf7dc7f", kTooLong},
      {repeat("q", 250), false, 249, repeat("q", 240) + "~36377a72", kTooLong},
      // An extension longer than 32 bytes is dropped: the hash mark ends the name.
      {repeat("n", 200) + "." + repeat("x", 40), false, 100, repeat("n", 91) + "~263f7121", kTooLong},
      // An extension is dropped where the budget cannot hold it with the mark and one more byte.
      {"abcdefghijklmnopqrstuvwxyz.html", false, 16, "ab~1f2f8d62.html", kTooLong},
      {"abcdefghijklmnopqrstuvwxyz.markdown", false, 16, "abcdefg~026cfbd5", kTooLong},
      // Cuts never split a character: three-byte characters fit exactly, four-byte ones move back.
      {repeat("€", 100), false, 255, repeat("€", 82) + "~dc4bc6da", kTooLong},
      {repeat("😀", 70), false, 255, repeat("😀", 61) + "~6461d28f", kTooLong},
      // The hash comes from the name on disk, before any other rule changed it.
      {repeat("b:", 70), false, 100, repeat("b_", 45) + "b~1c92e1d0", kTooLong},
      {repeat("r", 300) + ".", false, 255, repeat("r", 246) + "~a7b60df5", kTooLong},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(quote(c.component));
    const portableComponentResult result = portableComponent(c.component, c.topLevel, c.budget);
    EXPECT_EQ(result.Component, c.expected);
    EXPECT_EQ(result.Reason, c.reason);
    EXPECT_LE(result.Component.size(), static_cast<std::size_t>(c.budget));
    // Below the top level the name is checked where it will stand, inside a folder.
    const std::string path = c.topLevel ? result.Component : "d/" + result.Component;
    EXPECT_TRUE(validatePath(path, false).has_value()) << path;
  }
}

TEST(PortableComponent, ShortenedNamesHaveTheExpectedLengths) {
  // 242 bytes of stem, the 9-byte mark and ".pdf".
  EXPECT_EQ(portableComponent(repeat("a", 296) + ".pdf", true, 255).Component.size(), 255u);
  // The allowance of 241 bytes falls inside a two-byte character and moves back to 240.
  EXPECT_EQ(portableComponent(repeat("\xc3\xa9", 150) + ".docx", true, 255).Component.size(), 254u);
}

struct CollisionCase {
  std::string component;
  int number;
  int budget;
  std::string expected;
};

TEST(CollisionName, InsertsTheNumberBeforeTheExtension) {
  const CollisionCase cases[] = {
      {"report.pdf", 2, 255, "report (2).pdf"},
      {".profile", 2, 255, ".profile (2)"},
      {"a.TXT", 2, 255, "a (2).TXT"},
      {"a.tar.gz", 3, 255, "a.tar (3).gz"},
      {"noext", 10, 255, "noext (10)"},
      {"a_b", 2, 255, "a_b (2)"},
      // A long extension is part of the name and the number goes to the end.
      {"x." + repeat("y", 33), 2, 255, "x." + repeat("y", 33) + " (2)"},
      {"x." + repeat("y", 31), 2, 255, "x (2)." + repeat("y", 31)},
      // The stem gives way to the number and the extension.
      {repeat("a", 250) + ".pdf", 2, 255, repeat("a", 247) + " (2).pdf"},
      {repeat("\xc3\xa9", 125) + ".txt", 2, 255, repeat("\xc3\xa9", 123) + " (2).txt"},
      // The extension stays only while the number and it are smaller than the budget.
      {"abcdefghij.html", 2, 10, "a (2).html"},
      {"abcdefghij.html", 2, 9, "abcde (2)"},
  };
  for (const CollisionCase& c : cases) {
    SCOPED_TRACE(quote(c.component) + " " + std::to_string(c.number));
    const std::string name = collisionName(c.component, c.number, c.budget);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), static_cast<std::size_t>(c.budget));
  }
}

}  // namespace
}  // namespace custodex
