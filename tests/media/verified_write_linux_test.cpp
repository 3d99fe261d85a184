// Verified writing where Linux has more: names taken by links (never followed) and by files whose
// permission bits stay, links and named pipes as copy sources, a file size limit (setrlimit) that
// stops a write and a copy, and the kernel's own files that claim no size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "media/file_size_limit.hpp"
#include "media/verified_write.hpp"
#include "media/verified_write_testkit.hpp"

namespace custodex {
namespace {

using namespace verifiedtest;
using testing::modeOf;
using testing::readText;
using testing::writeText;

TEST_F(verifiedWriteTest, NamesTakenByLinksOrFilesAreNeverChanged) {
  const fs::path source = root() / "source.bin";
  writeText(source, "new content");
  const fs::path pointee = root() / "pointee.txt";
  writeText(pointee, "pointee");
  for (const auto& [what, operation] : writers(source)) {
    const fs::path file = root() / (std::string(what) + ".existing");
    writeText(file, "old content");
    ::chmod(file.c_str(), 0644);
    const fs::path link = root() / (std::string(what) + ".link");
    fs::create_symlink(pointee, link);
    const fs::path dangling = root() / (std::string(what) + ".dangling");
    fs::create_symlink(root() / "nowhere", dangling);

    for (const fs::path& target : {file, link, dangling}) {
      const Result<> result = operation(target);
      ASSERT_FALSE(result) << what << " " << target;
      EXPECT_TRUE(isExist(result.error())) << what << ": " << result.error().message();
    }
    EXPECT_EQ(readText(file), "old content") << what;
    EXPECT_EQ(modeOf(file), 0644u) << what;
    EXPECT_EQ(fs::read_symlink(link), pointee) << what;
    EXPECT_EQ(readText(pointee), "pointee") << what;
    EXPECT_FALSE(fs::exists(root() / "nowhere")) << what;
  }
}

TEST_F(verifiedWriteTest, FailedWritesRemoveTheirFileButFailedCopiesLeaveTheirs) {
  const fs::path source = root() / "source.bin";
  writeText(source, randomText(64 * 1024));
  Result<> written, copied;
  {
    testing::fileSizeLimit limit(4096);
    written = writeSynced(root() / "written.txt", std::string_view(randomText(64 * 1024)), 0600);
    copied = copyVerified(Context(), source, root() / "copied.bin", 0600);
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Zápis do " + (root() / "written.txt").string() +
                                           ": súbor je príliš veľký pre toto úložisko (File too large)");
  EXPECT_FALSE(fs::exists(root() / "written.txt"));
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(), "Zápis do " + (root() / "copied.bin").string() +
                                          ": súbor je príliš veľký pre toto úložisko (File too large)");
  // The owner of the target folder removes what a failed copy left.
  EXPECT_TRUE(fs::exists(root() / "copied.bin"));
}

TEST_F(verifiedWriteTest, CopyRefusesPipesAndLinksToFoldersButFollowsLinksToFiles) {
  fs::create_directory(root() / "folder");
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  writeText(root() / "real.txt", "real");
  fs::create_symlink(root() / "folder", root() / "link-to-folder");
  for (const char* name : {"pipe", "link-to-folder"}) {
    const fs::path target = root() / (std::string(name) + ".copy");
    const Result<> copied = copyVerified(Context(), root() / name, target, 0600);
    ASSERT_FALSE(copied) << name;
    EXPECT_EQ(copied.error().message(), "Zdroj distribúcie nie je bežný súbor") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << name;
  }

  fs::create_symlink(root() / "real.txt", root() / "link-to-file");
  ASSERT_TRUE(copyVerified(Context(), root() / "link-to-file", root() / "followed.copy", 0600));
  EXPECT_EQ(readText(root() / "followed.copy"), "real");
  EXPECT_FALSE(fs::is_symlink(root() / "followed.copy"));
}

// The kernel's own files claim no size and yet have content: the sizes disagree.
TEST_F(verifiedWriteTest, CopyOfAFileThatClaimsNoSizeFails) {
  const Result<> procFile = copyVerified(Context(), "/proc/self/status", root() / "status.copy", 0600);
  ASSERT_FALSE(procFile);
  EXPECT_EQ(procFile.error().message(), "Distribučný súbor sa počas kopírovania zmenil");
}

}  // namespace
}  // namespace custodex
