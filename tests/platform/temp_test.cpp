// Temporary folders on both systems: unique names of the prefix and digits, the system's place,
// failures, and the owner that removes its folder. Their mode and TMPDIR: temp_linux_test.cpp.
#include "platform/temp.hpp"

#include <algorithm>
#include <set>

#include "platform/paths.hpp"
#include "platform/scratch.hpp"

namespace custodex {
namespace {

using testing::writeText;
namespace fs = std::filesystem;

class tempTest : public testing::scratchTest {};

TEST_F(tempTest, UniqueFoldersNamedPrefixAndDigits) {
  const std::string prefix = ".CUSTODEX-rozpracovane-";
  std::set<fs::path> made;
  for (int i = 0; i < 50; ++i) {
    const fs::path dir = *makeTempDir(root(), prefix);
    EXPECT_EQ(dir.parent_path(), root());
    const std::string name = pathText(dir.filename());
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    const std::string digits = name.substr(prefix.size());
    EXPECT_FALSE(digits.empty());
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) << name;
    EXPECT_TRUE(lstatPath(dir)->isDirectory()) << name;
    made.insert(dir);
  }
  EXPECT_EQ(made.size(), 50u);

  // Without a parent the folder goes to the system's place.
  tempDir inSystemPlace = *tempDir::make({}, "custodex-temp-test-");
  EXPECT_EQ(inSystemPlace.path().parent_path(), tempRoot());
  EXPECT_TRUE(lstatPath(inSystemPlace.path())->isDirectory());
}

TEST_F(tempTest, FailuresAreReported) {
  auto missing = makeTempDir(root() / "missing", "x-");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error()));
  EXPECT_FALSE(makeTempDir(root(), "a/b-")) << "a prefix is a name, not a path";
  EXPECT_FALSE(tempDir::make(root() / "missing", "x-"));
}

TEST_F(tempTest, OwnedFolderIsRemovedUnlessReleased) {
  fs::path removedByDestructor, kept;
  {
    tempDir owned = *tempDir::make(root(), "owned-");
    removedByDestructor = owned.path();
    fs::create_directories(owned.path() / "a" / "b");
    writeText(owned.path() / "a" / "b" / "f", "x");
    tempDir releasing = *tempDir::make(root(), "kept-");
    kept = releasing.release();
    EXPECT_TRUE(releasing.path().empty());
  }
  EXPECT_FALSE(fs::exists(removedByDestructor));
  EXPECT_TRUE(fs::is_directory(kept));

  tempDir explicitRemoval = *tempDir::make(root(), "explicit-");
  const fs::path p = explicitRemoval.path();
  ASSERT_TRUE(explicitRemoval.remove());
  EXPECT_FALSE(fs::exists(p));
  EXPECT_TRUE(explicitRemoval.path().empty());

  // Moving hands the folder over; assigning over an owner removes what it owned.
  tempDir first = *tempDir::make(root(), "first-");
  tempDir second = *tempDir::make(root(), "second-");
  const fs::path firstPath = first.path(), secondPath = second.path();
  second = std::move(first);
  EXPECT_FALSE(fs::exists(secondPath));
  EXPECT_EQ(second.path(), firstPath);
  EXPECT_TRUE(fs::exists(firstPath));
}

}  // namespace
}  // namespace custodex
