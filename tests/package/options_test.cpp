#include "package/options.hpp"

#include <gtest/gtest.h>

namespace custodex {
namespace {

TEST(Options, TextOption) {
  EXPECT_TRUE(textOption(""));
  EXPECT_TRUE(textOption("Verbatim M-DISC 25 GB"));
  EXPECT_TRUE(textOption(std::string(200, 'a')));
  EXPECT_FALSE(textOption(std::string(201, 'a')));
  EXPECT_TRUE(textOption("Archív účtovníctva 2031"));
  // 100 two-byte characters are 200 bytes; one more is over the limit.
  std::string slovak;
  for (int i = 0; i < 100; ++i) slovak += "č";
  EXPECT_TRUE(textOption(slovak));
  EXPECT_FALSE(textOption(slovak + "a"));
  EXPECT_FALSE(textOption(std::string("a\0b", 3)));
  EXPECT_FALSE(textOption("a\rb"));
  EXPECT_FALSE(textOption("a\nb"));
  EXPECT_FALSE(textOption("\xff"));
}

TEST(Options, Validate) {
  struct Case {
    const char* what;
    creationOptions options;
    const char* error;  // null: accepted
  };
  const char* kSets = "Neplatný počet sád alebo označenie média";
  const char* kPrivate = "PRIVATE vyžaduje potvrdenie upozornenia na stratu hesla a neprázdne heslo";
  const Case cases[] = {
      {"standard, one set", {.Medium = "dvd", .Sets = 1}, nullptr},
      {"standard, zero sets", {.Medium = "dvd", .Sets = 0}, nullptr},
      {"two sets", {.Medium = "bd25", .Sets = 2}, nullptr},
      {"twenty sets", {.Medium = "bd100", .Sets = 20}, nullptr},
      {"21 sets", {.Medium = "bd100", .Sets = 21}, kSets},
      {"negative sets", {.Medium = "dvd", .Sets = -1}, kSets},
      {"two sets of folder", {.Medium = "folder", .Sets = 2}, kSets},
      {"two sets without medium", {.Sets = 2}, kSets},
      {"long label", {.Medium = "dvd", .Sets = 1, .ProductLabel = std::string(201, 'x')}, kSets},
      {"code with newline", {.Medium = "dvd", .Sets = 1, .ProductCode = "a\nb"}, kSets},
      {"standard with password", {.Passphrase = "x", .Medium = "dvd", .Sets = 1}, "STANDARD nepoužíva heslo"},
      {"private ok", {.Private = true, .Passphrase = "x", .WarningAcknowledged = true, .Medium = "dvd"}, nullptr},
      {"private without warning", {.Private = true, .Passphrase = "x", .Medium = "dvd"}, kPrivate},
      {"private without password", {.Private = true, .WarningAcknowledged = true, .Medium = "dvd"}, kPrivate},
      // The set check comes first.
      {"bad sets and password", {.Passphrase = "x", .Medium = "dvd", .Sets = 30}, kSets},
  };
  for (const Case& c : cases) {
    const Result<> r = validateOptions(c.options);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace custodex
