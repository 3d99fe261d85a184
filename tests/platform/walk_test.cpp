// The walk on both systems: order, start, entry information, skipping and ending. Links and refused
// folders: walk_linux_test.cpp.
#include "platform/walk.hpp"

#include "platform/walk_testkit.hpp"

namespace custodex {
namespace {

using testing::kDir;
using testing::kFile;
using testing::recorder;
using testing::visit;
using testing::walkTest;
namespace fs = std::filesystem;

// Uppercase sorts before lowercase in byte order, so A.txt precedes a, and a folder's contents
// come before its next sibling: a/z.txt is seen before b.txt.
TEST_F(walkTest, DepthFirstInByteOrder) {
  recorder r;
  ASSERT_TRUE(walkTree(dir_, ".", r.visitor()));
  const std::vector<visit> expected = {
      {".", kDir},        {"A.txt", kFile}, {"a", kDir}, {"a/y", kDir},
      {"a/z.txt", kFile}, {"b.txt", kFile}, {"c", kDir}, {"c/x.txt", kFile},
  };
  EXPECT_EQ(r.seen, expected);
}

TEST_F(walkTest, StartsWhereItIsTold) {
  struct startCase {
    std::string start;
    std::vector<visit> expected;
  };
  // A missing start is one failed visit without a type, and the walk still succeeds because the
  // recorder proceeds on errors.
  const std::vector<startCase> cases = {
      {"a", {{"a", kDir}, {"a/y", kDir}, {"a/z.txt", kFile}}},
      {"b.txt", {{"b.txt", kFile}}},
      {"", {{".", kDir}}},  // checked by prefix below: the handle's own folder
      {"missing", {{"missing", std::nullopt, true}}},
  };
  for (const startCase& c : cases) {
    recorder r;
    ASSERT_TRUE(walkTree(dir_, pathFromText(c.start), r.visitor())) << c.start;
    // Must come before the resize, which would otherwise pad a short list with empty visits. Only
    // the leading visits are compared, so the empty start, which yields more than its one listed
    // entry, fits the same table.
    ASSERT_GE(r.seen.size(), c.expected.size()) << c.start;
    r.seen.resize(c.expected.size());
    EXPECT_EQ(r.seen, c.expected) << c.start;
  }

  // A handle on the parent with the source's own name as start, the way a selection is scanned.
  dirHandle parent = *openDir(root());
  recorder r;
  ASSERT_TRUE(walkTree(parent, "tree", r.visitor()));
  ASSERT_EQ(r.seen.size(), 8u);
  // Reported paths begin with the start as given, not with the folder it names. Index 4 follows
  // tree, tree/A.txt, tree/a and tree/a/y.
  EXPECT_EQ(r.seen[0].Path, "tree");
  EXPECT_EQ(r.seen[4].Path, "tree/a/z.txt");
}

TEST_F(walkTest, EntriesCarryTheirInformation) {
  std::vector<walkEntry> entries;
  ASSERT_TRUE(walkTree(dir_, ".", [&](const walkEntry& e, const std::optional<Error>&) -> Result<walkStep> {
    entries.push_back(e);
    return walkStep::proceed;
  }));
  ASSERT_EQ(entries.size(), 8u);
  for (const walkEntry& e : entries) {
    ASSERT_TRUE(e.Info) << e.Path;
    // Paths are relative to the handle's folder, so joining them to tree_ allows a separate lookup
    // of the same entry to compare with.
    const fileInfo expected = *lstatPath(tree_ / pathFromText(e.Path));
    EXPECT_EQ(e.Info->Identity, expected.Identity) << e.Path;
    EXPECT_EQ(e.Info->Size, expected.Size) << e.Path;
    EXPECT_EQ(e.Info->modifiedUnixNanoseconds(), expected.modifiedUnixNanoseconds()) << e.Path;
  }
}

TEST_F(walkTest, VisitorSkipsFoldersAndEndsTheWalk) {
  recorder skipping;
  skipping.decide = [](const walkEntry& e) -> Result<walkStep> {
    return e.Path == "a" ? walkStep::skipFolder : walkStep::proceed;
  };
  ASSERT_TRUE(walkTree(dir_, ".", skipping.visitor()));
  // Skipping a still visits a itself but drops a/y and a/z.txt, leaving 6 of the 8 entries.
  EXPECT_EQ(skipping.seen.size(), 6u);
  EXPECT_EQ(skipping.seen[2], (visit{"a", kDir}));
  EXPECT_EQ(skipping.seen[3], (visit{"b.txt", kFile}));

  const Error stop("stop here");
  recorder stopping;
  stopping.decide = [&](const walkEntry& e) -> Result<walkStep> {
    if (e.Path == "a/z.txt") return stop;
    return walkStep::proceed;
  };
  auto walked = walkTree(dir_, ".", stopping.visitor());
  ASSERT_FALSE(walked);
  // The visitor's own error must come out of the walk recognisable, not replaced by another.
  EXPECT_TRUE(is(walked.error(), stop));
  EXPECT_EQ(stopping.seen.back().Path, "a/z.txt");
  // The recorder stores a visit before deciding on it, so the entry that ended the walk is the
  // fifth and last one seen.
  EXPECT_EQ(stopping.seen.size(), 5u);

  // A missing start reaches the visitor as an error, which ends the walk when returned.
  auto missing = walkTree(dir_, "missing", [](const walkEntry&, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return *err;
    return walkStep::proceed;
  });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error()));
}

}  // namespace
}  // namespace custodex
