// Generated selections, planned and written for real: no package may ever exceed the limit or its
// planned cost, a one-package archive must be exactly as large as predicted, and every package must
// read back as what it claims to hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "package/package_reader.hpp"
#include "package/planning_cost.hpp"
#include "platform/paths.hpp"
#include "writer_testkit.hpp"

namespace custodex {
namespace {

using namespace writertest;

// Name pieces that exercise the header encoder: plain ASCII, diacritics, characters outside the
// BMP, and lengths around the ustar limits.
std::string randomComponent(std::mt19937& rng, int serial) {
  static const std::vector<std::string> kPieces = {"a", "Účty", "ľščťž", "日本", "\xf0\x9f\x93\x81", "x-y_z", "README"};
  std::uniform_int_distribution<int> kind(0, 5);
  std::string name;
  switch (kind(rng)) {
    case 0:
      name = std::string(std::uniform_int_distribution<int>(90, 200)(rng), 'n');
      break;
    case 1:
      for (int i = 0; i < 20; ++i) name += kPieces[static_cast<std::size_t>(i) % kPieces.size()];
      break;
    default:
      name = kPieces[std::uniform_int_distribution<std::size_t>(0, kPieces.size() - 1)(rng)];
  }
  return name + "-" + std::to_string(serial);
}

std::int64_t randomSize(std::mt19937& rng, std::int64_t limit) {
  switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 511 + std::uniform_int_distribution<int>(0, 2)(rng);
    case 3:
      return std::uniform_int_distribution<std::int64_t>(limit, 3 * limit)(rng);  // split
    default:
      return std::uniform_int_distribution<std::int64_t>(0, limit / 2)(rng);
  }
}

// Builds a random tree under root/sel and returns it as the selection.
fs::path makeSelection(const fs::path& root, std::mt19937& rng, std::int64_t limit) {
  const fs::path sel = root / "sel";
  fs::create_directories(testing::diskPath(sel));
  std::vector<fs::path> folders{sel};
  const int files = std::uniform_int_distribution<int>(1, 10)(rng);
  for (int i = 0; i < files; ++i) {
    fs::path parent = folders[std::uniform_int_distribution<std::size_t>(0, folders.size() - 1)(rng)];
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0 && (parent.string().size() - sel.string().size()) < 1500) {
      parent /= pathFromText(randomComponent(rng, 1000 + i));
      fs::create_directories(testing::diskPath(parent));
      folders.push_back(parent);
    }
    const auto size = static_cast<std::size_t>(randomSize(rng, limit));
    writeFile(parent / pathFromText(randomComponent(rng, i)), contentOf(size, static_cast<std::uint32_t>(rng())));
  }
  return sel;
}

void checkOneSelection(std::uint32_t seed, bool isPrivate, std::int64_t minLimit, std::int64_t maxLimit) {
  SCOPED_TRACE("seed " + std::to_string(seed) + (isPrivate ? " PRIVATE" : " STANDARD"));
  std::mt19937 rng(seed);
  const std::int64_t limit = std::uniform_int_distribution<std::int64_t>(minLimit, maxLimit)(rng);
  const tempDir tmp = scratch();
  const fs::path selection = makeSelection(tmp.path(), rng, limit);
  const fs::path out = tmp.path() / "out";
  fs::create_directories(testing::diskPath(out));

  const sourcePlan plan = scan({selection});
  const std::vector<plannedPackage> packages = planAndHash(plan, isPrivate, limit);
  const std::int64_t predictedSingle = exactSingleSize(packages.front(), isPrivate);
  const std::vector<writtenPackage> written = writeArchive(plan, packages, out, isPrivate, limit);

  ASSERT_EQ(written.size(), packages.size());
  if (packages.size() == 1) {
    EXPECT_EQ(written.front().Info.SizeBytes, predictedSingle);
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE("package " + std::to_string(i + 1) + " of " + std::to_string(written.size()));
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(testing::diskPath(written[i].File)));
    EXPECT_EQ(size, written[i].Info.SizeBytes);
    EXPECT_LE(size, limit);
    if (packages.size() > 1) {
      EXPECT_LE(size, packageCost(countsOf(packages[i]), isPrivate));
    }
    const auto record = readPackageFile(
        Context(), {.Path = written[i].File, .Passphrase = isPrivate ? kPassphrase : "", .Listed = &written[i].Info});
    ASSERT_TRUE(record.has_value()) << record.error().message();
    EXPECT_EQ(record->Entries.size(), packages[i].Entries.size());
  }
}

TEST(PlanAndWrite, GeneratedSelectionsStayWithinTheLimitAndMatchThePrediction) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) checkOneSelection(seed, false, 16'384, 80'000);
}

TEST(PlanAndWrite, GeneratedEncryptedSelectionsStayWithinTheLimitAndMatchThePrediction) {
  // Each encrypted package costs a full key derivation on writing and on reading, so a few
  // selections with room for one or two packages stand in for the many plain ones.
  if (std::getenv("CUSTODEX_SANITIZED")) GTEST_SKIP() << "key derivations are too slow under the sanitizers";
  for (std::uint32_t seed = 101; seed <= 102; ++seed) checkOneSelection(seed, true, 400'000, 600'000);
}

}  // namespace
}  // namespace custodex
