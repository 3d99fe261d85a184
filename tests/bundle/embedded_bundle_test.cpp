// A program with a bundle in its image (tests/bundle/CMakeLists.txt): it finds its programs there
// before any distribution folder, unpacked to the files the bundle was assembled from.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "media/embedded_programs.hpp"
#include "media/recovery.hpp"
#include "testing/environment.hpp"
#include "testing/files.hpp"
#include "testing/scratch.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

TEST(embeddedBundle, TheProgramFindsItsOwnBundleByteForByte) {
  const auto scratch = testing::scratch();
  fs::create_directories(scratch.path() / "tmp");
  testing::scopedEnv tmp("TMPDIR", (scratch.path() / "tmp").c_str());
  testing::scopedEnv dir("CUSTODEX_PROGRAM_DIR", nullptr);

  std::map<std::string, std::string> expected = {
      {"PROGRAM/CUSTODEX-Windows.exe", testing::readFile(CUSTODEX_BUNDLE_WINDOWS_PROGRAM)},
      {"PROGRAM/CUSTODEX-Linux.run", testing::readFile(CUSTODEX_BUNDLE_LINUX_LAUNCHER)},
  };
  for (const auto& e : fs::directory_iterator(CUSTODEX_BUNDLE_LICENCES))
    expected["LICENSES/age-cctv/" + e.path().filename().string()] = testing::readFile(e.path());

  auto programs = recoveryPrograms(Context());
  ASSERT_TRUE(programs) << programs.error().message();
  std::map<std::string, std::string> unpacked;
  for (const programAsset& asset : programs->Assets) {
    EXPECT_TRUE(fs::path(asset.Source).parent_path().string().starts_with((scratch.path() / "tmp").string())) << asset.Source;
    unpacked[asset.Name] = testing::readFile(asset.Source);
  }
  EXPECT_EQ(unpacked.size(), expected.size());
  EXPECT_TRUE(unpacked == expected);
  programs->Cleanup();
  EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
}

}  // namespace
}  // namespace custodex
