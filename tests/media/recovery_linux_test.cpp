// The recovery program cases that need what only Linux has: links made by a test, named pipes, /proc/self/exe and the
// limit on the size of written files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "media/file_size_limit.hpp"
#include "media/recovery.hpp"
#include "media/recovery_fixture.hpp"

namespace custodex {
namespace {

using recoverytest::expectValidations;
using recoverytest::recoveryTest;
namespace fs = std::filesystem;

TEST_F(recoveryTest, ASourceThatIsALinkIsRefused) {
  const fs::path src = root() / "src";
  fs::create_directories(src);
  testing::writeText(src / "good", "g");
  fs::create_symlink(src / "good", src / "link");
  // The link leads to the same non-empty file that serves as the Windows program, so a check that
  // followed links would accept it. The link itself is the only fault in the list.
  const programAsset windows{"PROGRAM/CUSTODEX-Windows.exe", (src / "good").string()};
  expectValidations({{"source is a link",
                      {windows, {"PROGRAM/CUSTODEX-Linux.run", (src / "link").string()}},
                      "Chýbajúci alebo prázdny program v distribúcii"}});
}

TEST_F(recoveryTest, AnOddEntryEndsTheWalkOfItsFolderOnly) {
  auto files = testing::completeDistribution();
  files["TOOLS/zz.txt"] = "zz";
  const fs::path dist = distribution("dist", files);
  // Between LICENSES/age.txt and LICENSES/runtime in walk order.
  fs::create_symlink("age.txt", dist / "LICENSES" / "link");
  // The pipe sorts after age.exe and before zz.txt, so the walk of TOOLS stops between them.
  ASSERT_EQ(::mkfifo((dist / "TOOLS" / "age.pipe").c_str(), 0600), 0);

  // LICENSES/runtime/packages.txt and TOOLS/zz.txt are absent because they come after the odd
  // entry of their folder. TOOLS is still walked after LICENSES was cut short.
  const std::vector<std::string> expected = {
      "PROGRAM/CUSTODEX-Linux.run",
      "PROGRAM/CUSTODEX-Windows.exe",
      "LICENSES/age.txt",
      "TOOLS/age-linux",
      "TOOLS/age.exe",
  };
  EXPECT_EQ(namesOf(distributionAssets(dist)), expected);

  // A top folder that is a link, or no folder at all, adds nothing.
  const fs::path other = distribution("other", {{"TOOLS", "a file"}, {"real/CUSTODEX-Windows.exe", "w"}});
  // The target is relative to the link's own folder, so PROGRAM leads to real, which does hold a
  // program. Following the link would make the list non-empty.
  fs::create_symlink("real", other / "PROGRAM");
  EXPECT_TRUE(distributionAssets(other).empty());
  EXPECT_TRUE(distributionAssets(root() / "missing").empty());
}

TEST_F(recoveryTest, WithoutAnOriginTheExecutableIsTheOrigin) {
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  const std::vector<fs::path> expected = {executable.parent_path(), executable.parent_path().parent_path()};
  // An unset and an empty variable must count alike. The fixture sets an origin for every test, so
  // it has to be replaced here before the executable can take its place.
  for (const std::optional<std::string>& origin : {std::optional<std::string>(), std::optional<std::string>("")}) {
    env_.set("CUSTODEX_ORIGIN", origin);
    const Result<std::vector<fs::path>> candidates = distributionCandidates();
    ASSERT_TRUE(candidates) << candidates.error().message();
    EXPECT_EQ(*candidates, expected);
  }
  // The origin is still empty from the loop, so the two folders of the executable follow the named
  // one, three in all. Nothing here creates /some/where: candidates are listed without a check
  // that they exist.
  env_.set("CUSTODEX_PROGRAM_DIR", "/some/where");
  const Result<std::vector<fs::path>> candidates = distributionCandidates();
  ASSERT_TRUE(candidates);
  EXPECT_EQ(candidates->front(), fs::path("/some/where"));
  EXPECT_EQ(candidates->size(), 3u);
}

TEST_F(recoveryTest, AFailedExportRemovesItsFolder) {
  auto files = testing::completeDistribution();
  // This file is 65,536 bytes, sixteen times the limit set below. The distribution has to be
  // written before the limit applies, or the test could not create its own source.
  files["LICENSES/zz-large.txt"] = std::string(64 * 1024, 'l');
  env_.set("CUSTODEX_PROGRAM_DIR", distribution("dist", files).string());

  Result<> tooLarge;
  {
    // The limit is confined to this block so that it covers the export alone and not what the test
    // program writes later. The result is declared outside to outlive it.
    testing::fileSizeLimit limit(4096);
    tooLarge = exportRecoveryPrograms(Context(), root() / "out");
  }
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().message(), "Zápis do " + (root() / "out/LICENSES/zz-large.txt").string() +
                                            ": súbor je príliš veľký pre toto úložisko (File too large)");
  // The message names a file below out, so the export had got as far as writing there, and the
  // folder must be gone again.
  EXPECT_FALSE(fs::exists(root() / "out"));
}

}  // namespace
}  // namespace custodex
