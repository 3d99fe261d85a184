// The read-back of a freshly written package reads what the device holds: storage reads counted in
// /proc/self/io, a file system in memory told by statfs.
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <linux/magic.h>
#include <fstream>
#include <optional>

#include "package/package_reader.hpp"
#include "package/read_back_testkit.hpp"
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

TEST_F(packageReadBackTest, ReadsTheWholePackageFromTheDevice) {
  if (inMemoryFileSystem(dir_.path())) GTEST_SKIP() << "a file system in memory has no device to read";
  const std::optional<std::int64_t> before = storageReads();
  if (!before) GTEST_SKIP() << "this system does not count storage reads";
  const std::string bytes = sampleBytes();
  const fs::path file = writePackage(bytes);
  const packageInfo listed = listingOf(bytes);
  // The pages just written are all in the cache: only a read that bypasses or drops it is counted.
  const std::int64_t start = *storageReads();

  // The read-back of a package whose digest is to be remembered (a write's own read-back).
  provenDigests proven;
  const Result<packageManifest> record =
      readPackageFile(Context(), {.Path = file, .Listed = &listed, .Proven = &proven});
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_GE(*storageReads() - start, listed.SizeBytes);
}

}  // namespace
}  // namespace custodex
