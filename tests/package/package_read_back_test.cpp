// The read-back of a freshly written package proves the digest in the same read as the entries and
// names a damaged package damaged whatever the stream shows first. That the read-back reads what the device holds is in
// package_read_back_linux_test.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "package/package_reader.hpp"
#include "package/read_back_testkit.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

using namespace readertest;

TEST_F(packageReadBackTest, RemembersTheDigestItProvedUntilTheFileIsWrittenTo) {
  const std::string bytes = sampleBytes();
  const fs::path file = writePackage(bytes);
  const packageInfo listed = listingOf(bytes);
  provenDigests proven;
  const Result<packageManifest> record =
      readPackageFile(Context(), {.Path = file, .Listed = &listed, .Proven = &proven});
  ASSERT_TRUE(record) << record.error().message();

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
