// Planning a selection whose folder names alone outgrow a small package. The selection's path is
// far longer than MAX_PATH, which Linux resolves and wine does not (Windows itself takes such paths).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "names/source_scan.hpp"
#include "package/options.hpp"
#include "package/planning.hpp"
#include "platform/temp.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using testing::outcomeText;

TEST(LongPathPlanning, NestedFoldersOutgrowASmallPackage) {
  const tempDir dir = testing::scratch();
  // Six folder names of 249 "&" each: every "&" takes six bytes in a JSON text.
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += (i == 0 ? "" : "/") + std::string(249, '&');
  ASSERT_LE(deep.size(), 3'000u);
  fs::create_directories(dir.path() / deep);
  auto plan = scanSources(Context(), {(dir.path() / std::string(249, '&')).string()}, "");
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  ASSERT_EQ(plan->items.size(), 6u);
  EXPECT_EQ(outcomeText(planPackages(Context(), *plan, false, kMinimumPackageLimit)),
            "Názov priečinka sa nezmestí do balíka");
  EXPECT_EQ(outcomeText(planPackages(Context(), *plan, false, 0)), "<success>");
}

}  // namespace
}  // namespace custodex
