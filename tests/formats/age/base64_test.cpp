#include "formats/age/base64.hpp"

#include <gtest/gtest.h>

namespace custodex::age {
namespace {

// RFC 4648 section 10, without the padding that age leaves out.
TEST(Base64, EncodesAndDecodesRfc4648Examples) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(asBytes(plain)), encoded);
    const auto decoded = base64Decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(asText(*decoded), plain);
  }
}

// One value, one text: anything else could be altered without changing what it says.
TEST(Base64, RefusesEveryOtherSpelling) {
  // Padding, unused bits set ("Zh" and "Zm9" beside "Zg" and "Zm8"), impossible lengths, characters
  // of other alphabets or none.
  for (const std::string_view text : {"Zg==", "Zg=", "Zh", "Zm9", "Z", "Zm9vY", "Zm9 v", "Zm9-", "Zm9_", "Zm9v\n"})
    EXPECT_FALSE(base64Decode(text).has_value()) << text;
}

}  // namespace
}  // namespace custodex::age
