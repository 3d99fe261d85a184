// A program with a bundle in its image (tests/bundle/CMakeLists.txt): it finds its programs there
// before any distribution folder, unpacked to the files the bundle was assembled from.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "media/embedded_programs.hpp"
#include "media/recovery.hpp"
#include "platform/paths.hpp"
#include "testing/files.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

TEST(embeddedBundle, TheProgramFindsItsOwnBundleByteForByte) {
  std::map<std::string, std::string> expected = {
      {"PROGRAM/CUSTODEX-Windows.exe", testing::readFile(CUSTODEX_BUNDLE_WINDOWS_PROGRAM)},
      {"PROGRAM/CUSTODEX-Linux.run", testing::readFile(CUSTODEX_BUNDLE_LINUX_LAUNCHER)},
  };
  for (const auto& e : fs::directory_iterator(CUSTODEX_BUNDLE_LICENCES))
    expected["LICENSES/age-cctv/" + e.path().filename().string()] = testing::readFile(e.path());

  auto programs = recoveryPrograms(Context());
  ASSERT_TRUE(programs) << programs.error().message();
  std::map<std::string, std::string> unpacked;
  fs::path folder;
  for (const programAsset& asset : programs->Assets) {
    unpacked[asset.Name] = testing::readFile(pathFromText(asset.Source));
    if (asset.Name == "PROGRAM/CUSTODEX-Windows.exe") folder = pathFromText(asset.Source).parent_path().parent_path();
  }
  EXPECT_EQ(unpacked.size(), expected.size());
  EXPECT_TRUE(unpacked == expected);
  ASSERT_TRUE(folder.filename().string().starts_with("custodex-programs-")) << folder;
  programs->Cleanup();
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace custodex
