/*
 * Checks checksumDirectory against the system's sha256sum on real folders in a scratch area. Each
 * test builds a small tree, runs the function on it, then looks at the returned byte total or
 * error and at SHA256SUMS.txt in the folder's top level. Expected list text comes from running
 * sha256sum itself, so format and digests are judged independently of the code under test. The
 * failure tests cover refused entry types, a list that already exists, a missing folder and a
 * cancelled context.
 */
#include "media/checksums.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "media/media_support.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

using testing::modeOf;
using testing::readText;
using testing::writeText;
namespace fs = std::filesystem;

class checksumsTest : public testing::scratchTest {
 protected:
  // What sha256sum itself prints for these paths, in this order, run inside the folder.
  static std::string sha256sumOf(const fs::path& folder, const std::vector<std::string>& paths) {
    // The shell takes the word after the script as $0, here the folder, and the rest as "$@", so
    // names with spaces need no quoting. The list must not be empty, since sha256sum without file
    // names reads standard input.
    std::vector<std::string> args = {"-c", "cd \"$0\" && exec sha256sum -- \"$@\"", folder.string()};
    args.insert(args.end(), paths.begin(), paths.end());
    const testing::ProcessResult r = testing::runProcess("sh", args);
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  static std::int64_t sizes(const fs::path& folder, const std::vector<std::string>& paths) {
    std::int64_t total = 0;
    for (const std::string& p : paths) total += static_cast<std::int64_t>(fs::file_size(folder / p));
    return total;
  }
};

TEST_F(checksumsTest, DiscFolderListInByteOrderThatSha256sumAccepts) {
  const fs::path disc = root() / "disk01";
  // Written in an order unlike the list's, with names whose walk order differs from byte order
  // ("ARCHIV/x/y" is walked before "ARCHIV/x.txt" but sorts after it).
  const std::map<std::string, std::string> files = {
      {"medium.json", "{}\n"},
      {"manifest.json", "{\"a\": 1}\n"},
      {"TOOLS/age-linux", "age"},
      {"README.txt", "Čítaj ma\n"},
      {"PROGRAM/CUSTODEX-Windows.exe", "MZ"},
      {"PROGRAM/CUSTODEX-Linux.run", "#!"},
      {"LICENSES/runtime/index.txt", "index"},
      {"LICENSES/age.txt", "licence"},
      {"ARCHIV/x/y", "nested"},
      {"ARCHIV/x.txt", "dot"},
      {"ARCHIV/x-", "dash"},
      {"ARCHIV/archive-000000001.tar", std::string(3 << 20, 'p')},
      {"ARCHIV/sub/SHA256SUMS.txt", "only the top-level list is left out"},
      {"empty-file", ""},
  };
  testing::writeTree(disc, files);
  // A folder without files has no line in the list, so it is absent from the expected order below.
  fs::create_directories(disc / "ARCHIV" / "empty folder");

  // Plain byte comparison of whole paths: '-' (0x2D), '.' (0x2E) and '/' (0x2F) put x- before
  // x.txt before x/y, and capitals sort before small letters, so README.txt precedes empty-file.
  const std::vector<std::string> expectedOrder = {
      "ARCHIV/archive-000000001.tar",
      "ARCHIV/sub/SHA256SUMS.txt",
      "ARCHIV/x-",
      "ARCHIV/x.txt",
      "ARCHIV/x/y",
      "LICENSES/age.txt",
      "LICENSES/runtime/index.txt",
      "PROGRAM/CUSTODEX-Linux.run",
      "PROGRAM/CUSTODEX-Windows.exe",
      "README.txt",
      "TOOLS/age-linux",
      "empty-file",
      "manifest.json",
      "medium.json",
  };
  const Result<std::int64_t> total = checksumDirectory(Context(), disc);
  ASSERT_TRUE(total) << total.error().message();

  const fs::path list = disc / "SHA256SUMS.txt";
  const std::string text = readText(list);
  EXPECT_EQ(text, sha256sumOf(disc, expectedOrder));
  // The total counts the list's own bytes on top of the files it names.
  EXPECT_EQ(*total, sizes(disc, expectedOrder) + static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(modeOf(list), 0600u);

  // With --strict a malformed line also fails the check; --quiet drops the OK lines, so the
  // failure message shows only what went wrong.
  const testing::ProcessResult check = testing::runProcess(
      "sh", {"-c", "cd \"$0\" && exec sha256sum --strict --quiet -c SHA256SUMS.txt", disc.string()});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(checksumsTest, EmptyFolderGetsAnEmptyList) {
  const fs::path disc = root() / "empty";
  fs::create_directory(disc);
  const Result<std::int64_t> total = checksumDirectory(Context(), disc);
  ASSERT_TRUE(total) << total.error().message();
  // Zero files and a list of zero bytes add up to 0, yet the list is still created.
  EXPECT_EQ(*total, 0);
  EXPECT_EQ(readText(disc / "SHA256SUMS.txt"), "");
}

TEST_F(checksumsTest, RefusesEntriesThatAreNeitherFoldersNorRegularFiles) {
  struct Case {
    // Also names the case's own folder, so it must be unique or one case would find another's
    // entries.
    const char* name;
    std::function<void(const fs::path&)> place;
  };
  const Case cases[] = {
      {"link to a file", [](const fs::path& d) { fs::create_symlink("README.txt", d / "PROGRAM" / "link"); }},
      {"link to a folder", [](const fs::path& d) { fs::create_symlink("../PROGRAM", d / "TOOLS"); }},
      {"dangling link", [](const fs::path& d) { fs::create_symlink("missing", d / "zzz"); }},
      {"named pipe", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "PROGRAM" / "pipe").c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    const fs::path disc = root() / c.name;
    testing::writeTree(disc, {{"README.txt", "r"}, {"PROGRAM/CUSTODEX-Linux.run", "l"}});
    // Runs after the tree is written, because some cases put their entry inside PROGRAM.
    c.place(disc);
    const Result<std::int64_t> total = checksumDirectory(Context(), disc);
    ASSERT_FALSE(total) << c.name;
    EXPECT_EQ(total.error().message(), "Neplatná položka v pripravenom disku") << c.name;
    // A refusal must leave no list behind, not even a partial one.
    EXPECT_FALSE(fs::exists(disc / "SHA256SUMS.txt")) << c.name;
  }
}

TEST_F(checksumsTest, AnExistingListIsNeitherListedNorReplaced) {
  const fs::path disc = root() / "disc";
  testing::writeTree(disc, {{"README.txt", "r"}, {"SHA256SUMS.txt", "old list"}});
  const Result<std::int64_t> total = checksumDirectory(Context(), disc);
  ASSERT_FALSE(total);
  EXPECT_TRUE(isExist(total.error())) << total.error().message();
  EXPECT_EQ(readText(disc / "SHA256SUMS.txt"), "old list");
}

TEST_F(checksumsTest, FailuresOfTheWalkAndTheHashingAreReturned) {
  const Result<std::int64_t> missing = checksumDirectory(Context(), root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();

  const fs::path disc = root() / "disc";
  testing::writeTree(disc, {{"README.txt", "r"}});
  const Context cancelled;
  // Cancelled before the call, so the outcome does not depend on timing.
  cancelled.cancel();
  const Result<std::int64_t> total = checksumDirectory(cancelled, disc);
  ASSERT_FALSE(total);
  EXPECT_TRUE(is(total.error(), errContextCanceled));
  EXPECT_FALSE(fs::exists(disc / "SHA256SUMS.txt"));
}

}  // namespace
}  // namespace custodex
