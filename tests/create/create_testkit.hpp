// Helpers of the creation tests: a scratch folder per test, and files written, read and described
// with the standard library and the system, independently of the code under test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/result.hpp"
#include "platform/temp.hpp"

namespace custodex::testing {

namespace fs = std::filesystem;

class createTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = tempDir::make({}, "custodex-create-test-");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    scratch_ = std::move(*dir);
  }
  const fs::path& root() const { return scratch_.path(); }

 private:
  tempDir scratch_;
};

inline void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder.
inline std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().native());
  return names;
}

// Permission bits of the entry itself (links not followed); -1 when it cannot be looked at.
inline int modeOf(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// The message of a failed result, or "<success>".
template <class T>
std::string outcomeText(const Result<T>& result) {
  return result ? std::string("<success>") : result.error().message();
}

}  // namespace custodex::testing
