// The fixture of the recovery program tests: a scratch folder, distributions written into it, and
// the environment variables that steer the program search, set for the test alone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/media_support.hpp"
#include "media/recovery.hpp"
#include "platform/paths.hpp"

namespace custodex::recoverytest {

namespace fs = std::filesystem;

// Every test starts with no program folder set and an origin in an empty folder, so that nothing
// beside the test program itself is ever searched.
class recoveryTest : public testing::scratchTest {
 protected:
  void SetUp() override {
    scratchTest::SetUp();
    fs::create_directories(root() / "nowhere" / "empty");
    env_.set("CUSTODEX_PROGRAM_DIR", std::nullopt);
    env_.set("CUSTODEX_ORIGIN", (root() / "nowhere" / "empty" / "custodex").string());
  }

  fs::path distribution(const std::string& name,
                        std::map<std::string, std::string> files = testing::completeDistribution()) {
    const fs::path folder = root() / pathFromText(name);
    fs::create_directories(folder);
    testing::writeTree(folder, files);
    return folder;
  }

  static std::vector<std::string> namesOf(const std::vector<programAsset>& assets) {
    std::vector<std::string> names;
    for (const programAsset& a : assets) names.push_back(a.Name);
    return names;
  }

  testing::environmentGuard env_;
};

// A list of program assets and what validatePrograms says of it: nothing (empty), the message, or
// (ending with "*") the beginning of the message.
struct validationCase {
  const char* what;
  std::vector<programAsset> assets;
  std::string error;
};

inline void expectValidations(const std::vector<validationCase>& cases) {
  for (const validationCase& c : cases) {
    const Result<> result = validatePrograms(c.assets);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << result.error().message();
      continue;
    }
    ASSERT_FALSE(result) << c.what;
    if (c.error.ends_with("*"))
      EXPECT_TRUE(result.error().message().starts_with(c.error.substr(0, c.error.size() - 1)))
          << c.what << ": " << result.error().message();
    else
      EXPECT_EQ(result.error().message(), c.error) << c.what;
  }
}

}  // namespace custodex::recoverytest
