#include "platform/walk.hpp"

#include <sys/stat.h>

#include <iostream>

#include "platform/paths.hpp"
#include "platform/ordinary_user.hpp"
#include "platform/scratch.hpp"

namespace custodex {
namespace {

using testing::writeText;
namespace fs = std::filesystem;

struct visit {
  std::string Path;
  std::optional<fileType> Type;
  bool Failed = false;
  bool operator==(const visit&) const = default;
};

std::ostream& operator<<(std::ostream& out, const visit& v) {
  return out << v.Path << (v.Type ? " type " + std::to_string(static_cast<int>(*v.Type)) : " no info")
             << (v.Failed ? " failed" : "");
}

// Records every call; `decide` may end the walk or skip a folder.
struct recorder {
  std::vector<visit> seen;
  std::function<Result<walkStep>(const walkEntry&)> decide = [](const walkEntry&) -> Result<walkStep> {
    return walkStep::proceed;
  };

  walkVisitor visitor() {
    return [this](const walkEntry& e, const std::optional<Error>& err) -> Result<walkStep> {
      seen.push_back({e.Path, e.Info ? std::optional(e.Info->Type) : std::nullopt, err.has_value()});
      if (err) return walkStep::proceed;
      return decide(e);
    };
  }
};

constexpr auto kFile = fileType::regular;
constexpr auto kDir = fileType::directory;
constexpr auto kLink = fileType::symlink;

class walkTest : public testing::scratchTest {
 protected:
  // tree/A.txt, tree/a/{y/, z.txt}, tree/b.txt, tree/c/x.txt, tree/flink -> b.txt,
  // tree/link -> ../outside (which holds o.txt)
  void SetUp() override {
    scratchTest::SetUp();
    tree_ = root() / "tree";
    fs::create_directories(tree_ / "a" / "y");
    fs::create_directories(tree_ / "c");
    fs::create_directories(root() / "outside");
    writeText(tree_ / "A.txt", "A");
    writeText(tree_ / "a" / "z.txt", "zz");
    writeText(tree_ / "b.txt", "bbb");
    writeText(tree_ / "c" / "x.txt", "");
    writeText(root() / "outside" / "o.txt", "o");
    fs::create_symlink("b.txt", tree_ / "flink");
    fs::create_symlink("../outside", tree_ / "link");
    dir_ = *openDir(tree_);
  }
  fs::path tree_;
  dirHandle dir_;
};

TEST_F(walkTest, DepthFirstInByteOrderWithoutFollowingLinks) {
  recorder r;
  ASSERT_TRUE(walkTree(dir_, ".", r.visitor()));
  const std::vector<visit> expected = {
      {".", kDir},       {"A.txt", kFile}, {"a", kDir},     {"a/y", kDir},    {"a/z.txt", kFile},
      {"b.txt", kFile},  {"c", kDir},      {"c/x.txt", kFile}, {"flink", kLink}, {"link", kLink},
  };
  EXPECT_EQ(r.seen, expected);
}

TEST_F(walkTest, StartsWhereItIsTold) {
  struct startCase {
    std::string start;
    std::vector<visit> expected;
  };
  const std::vector<startCase> cases = {
      {"a", {{"a", kDir}, {"a/y", kDir}, {"a/z.txt", kFile}}},
      {"b.txt", {{"b.txt", kFile}}},
      {"link", {{"link", kLink}}},
      {"", {{".", kDir}}},  // checked by prefix below: the handle's own folder
      {"missing", {{"missing", std::nullopt, true}}},
  };
  for (const startCase& c : cases) {
    recorder r;
    ASSERT_TRUE(walkTree(dir_, c.start, r.visitor())) << c.start;
    ASSERT_GE(r.seen.size(), c.expected.size()) << c.start;
    r.seen.resize(c.expected.size());
    EXPECT_EQ(r.seen, c.expected) << c.start;
  }

  // A handle on the parent with the source's own name as start, the way a selection is scanned.
  dirHandle parent = *openDir(root());
  recorder r;
  ASSERT_TRUE(walkTree(parent, "tree", r.visitor()));
  ASSERT_EQ(r.seen.size(), 10u);
  EXPECT_EQ(r.seen[0].Path, "tree");
  EXPECT_EQ(r.seen[4].Path, "tree/a/z.txt");
}

TEST_F(walkTest, EntriesCarryTheirInformation) {
  std::vector<walkEntry> entries;
  ASSERT_TRUE(walkTree(dir_, ".", [&](const walkEntry& e, const std::optional<Error>&) -> Result<walkStep> {
    entries.push_back(e);
    return walkStep::proceed;
  }));
  for (const walkEntry& e : entries) {
    ASSERT_TRUE(e.Info) << e.Path;
    const fileInfo expected = *lstatPath(tree_ / e.Path);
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
  EXPECT_EQ(skipping.seen.size(), 8u);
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
  EXPECT_TRUE(is(walked.error(), stop));
  EXPECT_EQ(stopping.seen.back().Path, "a/z.txt");
  EXPECT_EQ(stopping.seen.size(), 5u);

  // A missing start reaches the visitor as an error, which ends the walk when returned.
  auto missing = walkTree(dir_, "missing", [](const walkEntry&, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return *err;
    return walkStep::proceed;
  });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error()));
}

TEST_F(walkTest, UnlistableFolderIsReportedAgainWithItsErrorAndTheWalkGoesOn) {
  const fs::path base = root();
  const bool ok = testing::runAsOrdinaryUser(base, [&] {
    const fs::path t = base / "locked-tree";
    fs::create_directories(t / "closed");
    writeText(t / "closed" / "hidden", "h");
    writeText(t / "open", "o");
    ::chmod((t / "closed").c_str(), 0);
    recorder r;
    std::string failure;
    auto dir = openDir(t);
    auto walked = dir ? walkTree(*dir, ".", [&](const walkEntry& e, const std::optional<Error>& err) -> Result<walkStep> {
      if (err) failure = err->message();
      return r.visitor()(e, err);
    })
                      : Result<>(std::unexpected(dir.error()));
    ::chmod((t / "closed").c_str(), 0700);
    const std::vector<visit> expected = {{".", kDir}, {"closed", kDir}, {"closed", kDir, true}, {"open", kFile}};
    const std::string expectedFailure = "Otvorenie " + t.native() + "/closed: prístup odmietnutý (Permission denied)";
    if (!walked || r.seen != expected || failure != expectedFailure) {
      for (const visit& v : r.seen) std::cerr << v << "\n";
      std::cerr << failure << "\n";
      return false;
    }
    return true;
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace custodex
