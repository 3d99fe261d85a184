// The cases of media preparation that look at prepared folders with what only Linux has: the
// system's sha256sum and permission bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "media/media.hpp"
#include "media/preparation_testkit.hpp"
#include "media/sha256sum_checks.hpp"

namespace custodex {
namespace {

using namespace preparationtest;

// Every disc folder of both sets passes sha256sum's own check of its SHA256SUMS.txt.
TEST(PrepareMedia, EveryDiscFolderPassesSha256sum) {
  const tempDir tmp = referencetest::scratch();
  preparationInput input = packagesInOutput(tmp.path(), 5, 200'000, 2, 2);
  ASSERT_EQ(failure(prepareMedia(Context(), input.Output, input.Manifest, {}, input.Options)), "");
  ASSERT_EQ(input.Manifest.Discs.size(), 3u);
  for (int set = 1; set <= 2; ++set) {
    for (const discInfo& disc : input.Manifest.Discs) {
      const fs::path folder = preparedDiscDir(input.Output, input.Manifest, set, disc.Index);
      EXPECT_EQ(checksumsFail(folder), "") << folder;
    }
  }
}

// A disc is burned with its permissions (Rock Ridge keeps them), so inside the disc folders of both
// sets everything is open to every reader: folders and the programs that must run 0755, the other
// files 0644. What lies beside the disc folders stays the operator's own (0600).
TEST(PrepareMedia, DiscFoldersAreOpenToEveryReader) {
  const tempDir tmp = referencetest::scratch();
  preparationInput input = packagesInOutput(tmp.path(), 2, 20'000, 1, 2);
  ASSERT_EQ(failure(prepareMedia(Context(), input.Output, input.Manifest, {}, input.Options)), "");
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(input.Output)) {
    const std::string name = entry.path().filename().string();
    const std::string top = entry.path().lexically_relative(input.Output).begin()->string();
    const bool onDisc = top.starts_with("disk") || top.starts_with("sada");
    std::uint32_t expected = 0600u;
    if (entry.is_directory() || (onDisc && (name.ends_with(".run") || name.ends_with("age-linux"))))
      expected = 0755u;
    else if (onDisc)
      expected = 0644u;
    EXPECT_EQ(modeOf(entry.path()), expected) << entry.path();
    files += entry.is_regular_file() ? 1 : 0;
  }
  // Four disc folders of one package, six programs and four files of their own; four files beside
  // them.
  EXPECT_EQ(files, 4u * 11u + 4u);
}

}  // namespace
}  // namespace custodex
