// Helpers of the Windows platform tests: a scratch folder per test, and files written and read with
// the standard library (independently of the code under test).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"

namespace custodex::testing {

namespace fs = std::filesystem;

class windowsScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = tempDir::make({}, "custodex-windows-test-");
    ASSERT_TRUE(made.has_value()) << made.error().message();
    scratch_ = std::move(*made);
    fs::create_directory(root() / "inside");
    auto opened = openDir(root() / "inside");
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    inside_ = std::move(*opened);
  }
  void TearDown() override { (void)inside_.close(); }
  const fs::path& root() const { return scratch_.path(); }
  // The confined folder: root()/inside. Its sibling root()/outside.txt is what escapes aim at.
  const dirHandle& inside() const { return inside_; }

 private:
  tempDir scratch_;
  dirHandle inside_;
};

inline void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Result<> written(Result<fileHandle> file, const std::string& text) {
  if (!file) return std::unexpected(file.error());
  TRY(file->write(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  return file->close();
}

}  // namespace custodex::testing
