// The bundle as the build assembles it (tools/recovery_bundle.py, Python's zipfile) read back by the
// program's own unpacking.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/embedded_programs.hpp"
#include "media/media_support.hpp"
#include "testing/process.hpp"
#include "testing/zip_builder.hpp"

namespace custodex {
namespace {

using testing::noisyData;
using testing::readText;
namespace fs = std::filesystem;

const std::string kScript = std::string(CUSTODEX_SOURCE_DIR) + "/tools/recovery_bundle.py";

class recoveryBundleTest : public testing::scratchTest {
 protected:
  // TMPDIR points below the scratch folder, so temporary files of code that honours the variable
  // stay inside this test's own area. The folder is created first, because looking up TMPDIR does
  // not create it.
  void SetUp() override {
    scratchTest::SetUp();
    fs::create_directories(root() / "tmp");
    env_.set("TMPDIR", (root() / "tmp").string());
  }

  // Runs the build's script; its exit status and error text.
  testing::ProcessResult assemble(const fs::path& output, const std::vector<std::string>& members) {
    // The script takes the output path first, then one name=source argument for each member.
    std::vector<std::string> args = {kScript, output.string()};
    args.insert(args.end(), members.begin(), members.end());
    return testing::runProcess("python3", args);
  }

  testing::environmentGuard env_;
};

TEST_F(recoveryBundleTest, TheAssembledBundleUnpacksToItsSourcesByteForByte) {
  const fs::path dist = root() / "dist";
  // The two programs pack very differently: 3,145,739 bytes of noisy data against 2,097,162 bytes
  // that are nearly all one letter. LICENSES has files at three depths.
  const std::map<std::string, std::string> files = {
      {"PROGRAM/CUSTODEX-Windows.exe", noisyData(3 * (1 << 20) + 11, 21)},
      {"PROGRAM/CUSTODEX-Linux.run", "#!/bin/sh\n" + std::string(2 << 20, 'l')},
      {"TOOLS/age-linux", noisyData(4096, 22)},
      {"TOOLS/age.exe", "MZ age"},
      {"LICENSES/age.txt", "BSD-3-Clause"},
      {"LICENSES/runtime/packages.txt", "gtk3\npython3\n"},
      {"LICENSES/runtime/sources/b.txt", "b"},
  };
  testing::writeTree(dist, files);
  // LICENSES is passed as one folder and has to come out as its three files. The list is not in
  // name order: TOOLS/age.exe stands before TOOLS/age-linux although '-' sorts before '.', so the
  // order check further down cannot pass by merely keeping this order.
  const std::vector<std::string> members = {
      "PROGRAM/CUSTODEX-Windows.exe=" + (dist / "PROGRAM/CUSTODEX-Windows.exe").string(),
      "PROGRAM/CUSTODEX-Linux.run=" + (dist / "PROGRAM/CUSTODEX-Linux.run").string(),
      "TOOLS/age.exe=" + (dist / "TOOLS/age.exe").string(),
      "TOOLS/age-linux=" + (dist / "TOOLS/age-linux").string(),
      "LICENSES=" + (dist / "LICENSES").string(),
  };
  const auto made = assemble(root() / "recovery.zip", members);
  ASSERT_EQ(made.status, 0) << made.err;

  const std::string zipText = readText(root() / "recovery.zip");
  const Bytes zip(zipText.begin(), zipText.end());
  // The opener holds zip by reference, so zip must outlive it. It is reset right after the
  // unpacking and before the assertions, because a failed ASSERT leaves the test at once and would
  // leave the opener with a dangling reference.
  replaceBundleOpener(
      [&zip]() -> Result<std::unique_ptr<zipSource>> { return std::make_unique<memoryZipSource>(zip); });
  auto programs = unpackEmbeddedPrograms(Context());
  replaceBundleOpener({});
  ASSERT_TRUE(programs) << programs.error().message();
  ASSERT_TRUE(programs->has_value());

  std::map<std::string, std::string> unpacked;
  // The sources are read before Cleanup is called. Comparing whole maps also catches a file too
  // many or too few, and EXPECT_TRUE keeps megabytes of content out of a failure message.
  for (const programAsset& asset : (*programs)->Assets) unpacked[asset.Name] = readText(asset.Source);
  EXPECT_TRUE(unpacked == files);
  std::vector<std::string> order;
  for (const programAsset& asset : (*programs)->Assets) order.push_back(asset.Name);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  (*programs)->Cleanup();

  // Other times, the same files in another order: the same bytes.
  fs::last_write_time(dist / "TOOLS/age.exe", fs::file_time_type::clock::now() - std::chrono::hours(50));
  // Equal bytes mean that neither the source's modification time nor the order of the arguments
  // reaches the bundle. Fifty hours is far more than the two-second step of zip times, so a copied
  // time would show.
  const auto again = assemble(root() / "again.zip", {members.rbegin(), members.rend()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(readText(root() / "again.zip") == zipText);
}

TEST_F(recoveryBundleTest, TheScriptRefusesABundleTheProgramWouldRefuse) {
  const fs::path dist = root() / "dist";
  testing::writeTree(dist, {{"w.exe", "MZ"}, {"l.run", "#!"}, {"x", "x"}, {"empty", ""}});
  const std::string w = "PROGRAM/CUSTODEX-Windows.exe=" + (dist / "w.exe").string();
  const std::string l = "PROGRAM/CUSTODEX-Linux.run=" + (dist / "l.run").string();
  // Each list has a single fault. The file x is not empty, so in the cases that use it only the
  // member's name can be the reason for the refusal.
  const std::vector<std::vector<std::string>> bad = {
      {w},                                                            // no Linux launcher
      {w, l, "OTHER/x=" + (dist / "x").string()},                     // outside the three folders
      {w, l, "TOOLS/../x=" + (dist / "x").string()},                  // leaving its folder
      {w, l, "PROGRAM/custodex-linux.RUN=" + (dist / "x").string()},  // equal by letter case
      {w, l, "LICENSES/empty=" + (dist / "empty").string()},          // empty file
  };
  for (const auto& members : bad) {
    const auto made = assemble(root() / "bad.zip", members);
    EXPECT_NE(made.status, 0) << members.back();
    // The exit status alone is not enough: a refusal must not leave a partial bundle that a later
    // build step could pick up.
    EXPECT_FALSE(fs::exists(root() / "bad.zip")) << members.back();
  }
}

}  // namespace
}  // namespace custodex
