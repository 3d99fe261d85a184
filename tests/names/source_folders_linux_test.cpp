/*
 * Checks two folder questions that are answered in different ways. isWithinDirectory is given
 * paths that need not exist, so its answers are judged from the path text alone, either as a yes
 * or no or as an error. canonicalDirectory is run against a real scratch tree of folders, a file
 * and symbolic links, which the fixture builds anew for each of its tests. Error messages are
 * mostly compared whole, so a change of wording fails here too.
 */
#include "names/source_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/format.hpp"
#include "platform/temp.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

TEST(IsWithinDirectory, JudgesCleanedPathsElementByElement) {
  struct Case {
    const char* folder;
    const char* candidate;
    bool within;
  };
  // A plain string prefix would get some rows wrong: "/ab" starts with "/a" but its first element
  // differs. "/a/../.." cleans to "/", since going up from the root stays at the root, and so it
  // holds "/x".
  const Case cases[] = {
      {"/a", "/a", true},       {"/a/", "/a", true},       {"/a", "/a/b/c", true},   {"/a", "/a/./b//c/", true},
      {"/a", "/a/..b", true},  // a name that merely starts with two dots stays inside
      {"/", "/x", true},        {"/", "/", true},          {"/a/../..", "/x", true}, {"a", "a/b", true},
      {"/a", "/ab", false},     {"/a", "/", false},        {"/a/b", "/a", false},    {"/a/b", "/a/c", false},
      {"/a", "/a/../b", false}, {"/a/b/c", "/x/y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " / " + c.candidate);
    auto within = isWithinDirectory(c.folder, c.candidate);
    ASSERT_TRUE(within.has_value()) << within.error().message();
    EXPECT_EQ(*within, c.within);
  }
}

TEST(IsWithinDirectory, PathsThatCannotBeRelatedAreErrors) {
  struct Case {
    const char* folder;
    const char* candidate;
  };
  // One absolute and one relative path share no starting point. From ".." to "a" would need the
  // name of the current folder, which the text does not give.
  const Case cases[] = {{"/a", "b"}, {"a", "/a/b"}, {"..", "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " / " + c.candidate);
    auto within = isWithinDirectory(c.folder, c.candidate);
    ASSERT_FALSE(within.has_value());
    EXPECT_EQ(within.error().message(),
              std::string("Cestu \"") + c.candidate + "\" nemožno vyjadriť voči priečinku \"" + c.folder + "\"");
  }
}

class CanonicalDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = tempDir::make({}, "custodex-folders-test-");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    scratch_ = std::move(*dir);
    // The temporary folder may itself be reached through a link. Expected paths are built from
    // this resolved base, or they would not equal the resolved results.
    base_ = fs::canonical(scratch_.path());
    fs::create_directories(base_ / "real/sub");
    std::ofstream(base_ / "file.txt") << "x";
    fs::create_symlink(base_ / "real", base_ / "to-real");
    fs::create_symlink(base_ / "real/sub", base_ / "to-sub");
    fs::create_symlink("file.txt", base_ / "to-file");
  }

  tempDir scratch_;
  fs::path base_;
};

TEST_F(CanonicalDirectory, ResolvesToTheAbsoluteFolderWithoutLinks) {
  const fs::path relativeToHere = fs::relative(base_ / "real", fs::current_path());
  struct Case {
    fs::path given;
    fs::path want;
  };
  // "to-sub/.." separates the two orders of work: cleaning the text first gives base_, while
  // following the link first would give base_/real.
  const Case cases[] = {
      {base_ / "real", base_ / "real"},
      {base_ / "to-real", base_ / "real"},
      {base_ / "to-real/sub/", base_ / "real/sub"},
      {relativeToHere / "sub/..", base_ / "real"},
      // ".." is taken from the text before any link is followed, as in the path the user typed.
      {base_ / "to-sub/..", base_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.string());
    auto canonical = canonicalDirectory(c.given);
    ASSERT_TRUE(canonical.has_value()) << canonical.error().message();
    EXPECT_EQ(*canonical, c.want);
  }
}

TEST_F(CanonicalDirectory, RefusesWhatIsNotAnExistingFolder) {
  // The link leads to a regular file, and the message must name the path as given, not the link's
  // target.
  for (const fs::path& given : {base_ / "file.txt", base_ / "to-file"}) {
    auto canonical = canonicalDirectory(given);
    ASSERT_FALSE(canonical.has_value()) << given;
    EXPECT_EQ(canonical.error().message(), "Cieľ " + quote(given.string()) + " nie je priečinok");
  }

  auto missing = canonicalDirectory(base_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(isNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(), "Zistenie skutočnej cesty " + (base_ / "missing").string() +
                                           ": súbor alebo priečinok neexistuje (No such file or directory)");

  EXPECT_FALSE(canonicalDirectory("").has_value());
}

}  // namespace
}  // namespace custodex
