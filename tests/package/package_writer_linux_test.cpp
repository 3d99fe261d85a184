// The package writer where Linux has more: a source whose time moved by nanoseconds alone (set with
// utimensat) or that a symbolic link replaced, and a digest taken through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "package/file_hash.hpp"
#include "package/package_writer.hpp"
#include "package/writer_testkit.hpp"

namespace custodex {
namespace {

using namespace writertest;

TEST(WritePackage, SourceChangedInWaysOnlyLinuxHasStopsTheWrite) {
  expectSourceChangesStopTheWrite({
      {"only the nanoseconds moved",
       [](const fs::path& src) {
         struct stat st {};
         ASSERT_EQ(::lstat((src / "a.txt").c_str(), &st), 0);
         timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
         times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
         ASSERT_EQ(::utimensat(AT_FDCWD, (src / "a.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
       },
       kSourceChanged},
      {"replaced by a link to a copy",
       [](const fs::path& src) {
         writeFile(src / "copy.txt", readFile(src / "a.txt"));
         fs::remove(src / "a.txt");
         fs::create_symlink("copy.txt", src / "a.txt");
       },
       kSourceChanged},
  });
}

TEST(HashFileContext, FollowsALink) {
  const tempDir dir = scratch();
  const std::string data = contentOf(70'000, 14);
  writeFile(dir.path() / "data.bin", data);
  fs::create_symlink("data.bin", dir.path() / "link.bin");
  const auto throughLink = hashFileContext(Context(), dir.path() / "link.bin");
  ASSERT_TRUE(throughLink) << throughLink.error().message();
  EXPECT_EQ(throughLink->Sha256, digestOf(data));
  EXPECT_EQ(throughLink->Bytes, static_cast<std::int64_t>(data.size()));
}

}  // namespace
}  // namespace custodex
