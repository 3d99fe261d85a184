// Removal over what only Linux makes here: links inside the removed tree or given as the path, which
// are removed and never followed, and folders without write permission.
#include <sys/stat.h>

#include <iostream>

#include "platform/ordinary_user.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/remove_testkit.hpp"

namespace custodex {
namespace {

using testing::removeTest;
using testing::writeText;
namespace fs = std::filesystem;

TEST_F(removeTest, TreeWithLinksLeadingOutIsRemovedAndTheOutsideStays) {
  const fs::path tree = root() / "work" / "tree";
  fs::create_directories(tree / "a" / "b");
  writeText(tree / "a" / "b" / "f", "f");
  writeText(tree / "top", "t");
  fs::create_symlink("../../../outside", tree / "a" / "rel-dir");
  fs::create_symlink(outside_, tree / "abs-dir");
  fs::create_symlink(outside_ / "keep.txt", tree / "a" / "b" / "file-link");
  fs::create_symlink(root() / "nowhere", tree / "dangling");
  dirHandle work = *openDir(root() / "work");
  ASSERT_TRUE(removeAll(work, "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::is_directory(root() / "work"));
  expectOutsideIntact();
}

TEST_F(removeTest, LinkGivenAsThePathIsRemovedItself) {
  fs::create_symlink(outside_, root() / "link");
  ASSERT_TRUE(removeAll(root() / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "link")));
  expectOutsideIntact();

  // By path, links among the parent folders are followed to find the entry.
  fs::create_directories(root() / "real" / "gone" / "x");
  fs::create_symlink("real", root() / "via");
  ASSERT_TRUE(removeAll(root() / "via" / "gone"));
  EXPECT_FALSE(fs::exists(root() / "real" / "gone"));
  EXPECT_TRUE(fs::is_directory(root() / "real"));
}

TEST_F(removeTest, OwnedReadOnlyFoldersAreMadeWritableFirst) {
  const fs::path base = root();
  const bool ok = testing::runAsOrdinaryUser(base, [&] {
    const fs::path tree = base / "ro";
    fs::create_directories(tree / "a" / "closed");
    fs::create_directories(tree / "b");
    writeText(tree / "a" / "closed" / "f", "f");
    writeText(tree / "b" / "g", "g");
    fs::create_symlink(outside_, tree / "b" / "out");
    ::chmod((tree / "a" / "closed" / "f").c_str(), 0400);
    ::chmod((tree / "a" / "closed").c_str(), 0);
    ::chmod((tree / "b").c_str(), 0500);
    ::chmod((tree / "a").c_str(), 0500);
    ::chmod(tree.c_str(), 0500);
    auto removed = removeAll(tree);
    if (!removed) std::cerr << removed.error().message() << "\n";
    return removed && !fs::exists(tree);
  });
  EXPECT_TRUE(ok);
  expectOutsideIntact();
}

TEST_F(removeTest, FailureNamesTheEntryThatStayed) {
  // Only folders being emptied are made writable, never the folder that holds the removed entry:
  // that one is not the removal's to change, so its refusal is reported.
  const fs::path base = root();
  const bool ok = testing::runAsOrdinaryUser(base, [&] {
    const fs::path tree = base / "t";
    fs::create_directories(tree / "sub");
    writeText(tree / "sub" / "f", "f");
    ::chmod(tree.c_str(), 0500);
    auto dir = openDir(tree);
    auto removed = dir ? removeAll(*dir, "sub") : Result<>(std::unexpected(dir.error()));
    const bool modeKept = lstatPath(tree)->Mode == 0500;
    ::chmod(tree.c_str(), 0700);
    const std::string expected = "Odstránenie " + tree.native() + "/sub: prístup odmietnutý (Permission denied)";
    if (removed || removed.error().message() != expected || !modeKept) {
      std::cerr << (removed ? "removed" : removed.error().message()) << "\n";
      return false;
    }
    // The contents went; the folder itself stayed.
    return fs::is_directory(tree / "sub") && !fs::exists(tree / "sub" / "f");
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace custodex
