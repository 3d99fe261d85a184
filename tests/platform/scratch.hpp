// Helpers of the platform tests: a scratch folder per test, files written and read with the
// standard library (independently of the code under test); work done as an ordinary user is in
// platform/ordinary_user.hpp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/result.hpp"
#include "platform/temp.hpp"
#include "testing/files.hpp"

namespace custodex::testing {

namespace fs = std::filesystem;

class scratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = tempDir::make({}, "custodex-platform-test-");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    scratch_ = std::move(*dir);
  }
  const fs::path& root() const { return scratch_.path(); }

 private:
  tempDir scratch_;
};

// The outcome of an operation without its value, for tables of operations of different types.
template <class T>
Result<> outcome(Result<T>&& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

inline void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(diskPath(path), std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string readText(const fs::path& path) {
  std::ifstream in(diskPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace custodex::testing
