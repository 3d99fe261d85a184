// The read-back of a freshly written package: it reads what the device holds, proves the digest in
// the same read as the entries, and names a damaged package damaged whatever the stream shows first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>
#include <fstream>

#include "package/package_reader.hpp"
#include "package/reader_testkit.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

using namespace readertest;

// Bytes this process has had fetched from storage so far; none when the system does not count them.
std::optional<std::int64_t> storageReads() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "read_bytes:") return value;
  return std::nullopt;
}

bool inMemoryFileSystem(const fs::path& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

class packageReadBackTest : public ::testing::Test {
 protected:
  // A package of a few MiB, flushed, with its listing.
  fs::path writePackage(const std::string& bytes) {
    const fs::path path = dir_.path() / "archive-000000002.tar";
    writeFile(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
    return path;
  }

  static std::string sampleBytes() {
    testPackage p = samplePackage();
    p.addFile("veľký.bin", contentOf(6 << 20, 9));
    return p.tar();
  }

  static packageInfo listingOf(const std::string& bytes) {
    return {.Index = 2,
            .Name = "archive-000000002.tar",
            .SizeBytes = static_cast<std::int64_t>(bytes.size()),
            .Sha256 = digestOf(bytes),
            .Disc = 1};
  }

  tempDir dir_ = scratch();
};

TEST_F(packageReadBackTest, ReadsTheWholePackageFromTheDeviceAndRemembersItsDigest) {
  if (inMemoryFileSystem(dir_.path())) GTEST_SKIP() << "a file system in memory has no device to read";
  const std::optional<std::int64_t> before = storageReads();
  if (!before) GTEST_SKIP() << "this system does not count storage reads";
  const std::string bytes = sampleBytes();
  const fs::path file = writePackage(bytes);
  const packageInfo listed = listingOf(bytes);
  // The pages just written are all in the cache: only a read that bypasses or drops it is counted.
  const std::int64_t start = *storageReads();

  provenDigests proven;
  const Result<packageManifest> record =
      readPackageFile(Context(), {.Path = file, .Listed = &listed, .Proven = &proven});
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_GE(*storageReads() - start, listed.SizeBytes);

  const std::optional<fileDigest> remembered = proven.find(*statPath(file));
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->Sha256, listed.Sha256);
  EXPECT_EQ(remembered->Bytes, listed.SizeBytes);
  // Written to since: the remembered digest no longer describes it.
  std::ofstream(file, std::ios::binary | std::ios::app) << '\0';
  EXPECT_FALSE(proven.find(*statPath(file)));
}

TEST_F(packageReadBackTest, ADamagedPackageIsNamedDamagedWhateverTheStreamShowsFirst) {
  const std::string good = sampleBytes();
  const packageInfo listed = listingOf(good);
  const struct {
    const char* Name;
    std::size_t At;
  } cases[] = {
      {"a TAR header", 0},                               // the stream fails on its first header
      {"file data", good.size() / 2},                    // only the entry's digest shows it
      {"the zero blocks at the end", good.size() - 10},  // nothing but the package digest shows it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string damaged = good;
    damaged[c.At] = static_cast<char>(damaged[c.At] ^ 0x20);
    const fs::path file = writePackage(damaged);
    provenDigests proven;
    const Result<packageManifest> refused =
        readPackageFile(Context(), {.Path = file, .Listed = &listed, .Proven = &proven});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "SHA-256 nesúhlasí: balík je poškodený alebo nepatrí k tomuto manifestu");
    EXPECT_FALSE(proven.find(*statPath(file)));
    fs::remove(file);
  }
}

}  // namespace
}  // namespace custodex
