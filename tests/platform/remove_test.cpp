// Removal on both systems: trees, single files, missing entries, refused names and read-only files.
// Links, which are removed and never followed, and folders without write permission:
// remove_linux_test.cpp.
#include "platform/remove.hpp"

#include "platform/paths.hpp"
#include "platform/remove_testkit.hpp"

namespace custodex {
namespace {

using testing::removeTest;
using testing::writeText;
namespace fs = std::filesystem;

TEST_F(removeTest, TreeIsRemovedWithReadOnlyFilesAndTheOutsideStays) {
  const fs::path tree = root() / "work" / "tree";
  fs::create_directories(tree / "a" / "b");
  fs::create_directories(tree / "empty");
  writeText(tree / "a" / "b" / "f", "f");
  writeText(tree / "top", "t");
  // A file copied from a disc keeps its read-only mark on Windows; it goes with its tree.
  writeText(tree / "a" / "read-only", "r");
  fs::permissions(testing::diskPath(tree / "a" / "read-only"), fs::perms::owner_read | fs::perms::group_read);
  dirHandle work = *openDir(root() / "work");
  auto removed = removeAll(work, "tree");
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_FALSE(fs::exists(fs::symlink_status(testing::diskPath(tree))));
  EXPECT_TRUE(fs::is_directory(testing::diskPath(root() / "work")));
  expectOutsideIntact();

  writeText(root() / "lone read-only", "r");
  fs::permissions(testing::diskPath(root() / "lone read-only"), fs::perms::owner_read);
  removed = removeAll(root() / "lone read-only");
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_FALSE(fs::exists(testing::diskPath(root() / "lone read-only")));
}

TEST_F(removeTest, FilesMissingEntriesAndRefusedNames) {
  writeText(root() / "single", "s");
  ASSERT_TRUE(removeAll(root() / "single"));
  EXPECT_FALSE(fs::exists(root() / "single"));
  EXPECT_TRUE(removeAll(root() / "missing"));
  EXPECT_TRUE(removeAll(root() / "missing" / "deeper"));
  dirHandle dir = *openDir(root());
  EXPECT_TRUE(removeAll(dir, "missing/deeper"));
  for (const char* self : {".", "..", ""}) EXPECT_FALSE(removeAll(dir, self)) << self;
  for (const char* self : {".", ".."}) EXPECT_FALSE(removeAll(root() / self)) << self;
  EXPECT_FALSE(removeAll(dir, "../outside")) << "a handle confines the removal";
  EXPECT_FALSE(removeAll(dir, outside_));
  expectOutsideIntact();
  EXPECT_TRUE(fs::is_directory(root()));
}

}  // namespace
}  // namespace custodex
