// The walk over what only Linux makes here: links, which are reported and never followed, and a
// folder that refuses its listing.
#include <sys/stat.h>

#include <iostream>

#include "platform/ordinary_user.hpp"
#include "platform/walk.hpp"
#include "platform/walk_testkit.hpp"

namespace custodex {
namespace {

using testing::kDir;
using testing::kFile;
using testing::kLink;
using testing::recorder;
using testing::visit;
using testing::writeText;
namespace fs = std::filesystem;

// The common tree with tree/flink -> b.txt and tree/link -> ../outside.
class walkLinksTest : public testing::walkTest {
 protected:
  // The base SetUp has to run first, since it makes the tree the links are placed in. Both targets
  // are relative and resolve from the folder holding the link, so ../outside is the folder beside
  // the tree.
  void SetUp() override {
    walkTest::SetUp();
    fs::create_symlink("b.txt", tree_ / "flink");
    fs::create_symlink("../outside", tree_ / "link");
  }
};

TEST_F(walkLinksTest, LinksAreVisitedInOrderAndNeverFollowed) {
  recorder r;
  ASSERT_TRUE(walkTree(dir_, ".", r.visitor()));
  // The eight entries of the common tree plus the two links; outside/o.txt would show up under
  // link/ if that link were followed.
  const std::vector<visit> expected = {
      {".", kDir},      {"A.txt", kFile}, {"a", kDir},        {"a/y", kDir},    {"a/z.txt", kFile},
      {"b.txt", kFile}, {"c", kDir},      {"c/x.txt", kFile}, {"flink", kLink}, {"link", kLink},
  };
  EXPECT_EQ(r.seen, expected);

  recorder fromLink;
  // A start that is itself a link gives one visit and nothing below it.
  ASSERT_TRUE(walkTree(dir_, "link", fromLink.visitor()));
  EXPECT_EQ(fromLink.seen, (std::vector<visit>{{"link", kLink}}));
}

TEST_F(walkLinksTest, UnlistableFolderIsReportedAgainWithItsErrorAndTheWalkGoesOn) {
  const fs::path base = root();
  // Root may list a folder of mode 0, so the refusal only appears for an ordinary user.
  const bool ok = testing::runAsOrdinaryUser(base, [&] {
    const fs::path t = base / "locked-tree";
    fs::create_directories(t / "closed");
    writeText(t / "closed" / "hidden", "h");
    writeText(t / "open", "o");
    ::chmod((t / "closed").c_str(), 0);
    recorder r;
    std::string failure;
    auto dir = openDir(t);
    auto walked = dir ? walkTree(*dir, ".",
                                 [&](const walkEntry& e, const std::optional<Error>& err) -> Result<walkStep> {
                                   if (err) failure = err->message();
                                   // The recorder keeps only whether an error came, hence the
                                   // message is saved separately above. Each visitor made here
                                   // points at the same r, so the visits collect in one list.
                                   return r.visitor()(e, err);
                                 })
                      : Result<>(std::unexpected(dir.error()));
    ::chmod((t / "closed").c_str(), 0700);
    // closed appears first as a plain entry, then again as failed once its listing is refused,
    // still with its type. The recorder answers proceed to the error, so open is reached.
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
