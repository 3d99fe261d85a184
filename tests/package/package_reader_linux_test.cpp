// The package reader on a package that GNU tar made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/json/strict.hpp"
#include "package/package_reader.hpp"
#include "package/reader_testkit.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

using namespace readertest;

// A package made by GNU tar from the same files reads the same: pax headers with non-ASCII names,
// folder names with a trailing "/", and the stream rounded up to 10,240 bytes.
TEST(PackageReader, ReadsAPackageMadeByGnuTar) {
  const tempDir dir_ = scratch();
  const testPackage p = samplePackage();
  const fs::path tree = dir_.path() / "strom";
  fs::create_directories(tree / ".custodex/chunks/0000000000000003");
  fs::create_directories(tree / u8"Účty 2031");
  std::vector<std::string> args = {"--format=posix", "--no-recursion", "-cf", (dir_.path() / "gnu.tar").string(), "-C",
                                   tree.string()};
  // The sample's items and elements run in parallel.
  for (std::size_t i = 0; i < p.Record.Entries.size(); ++i) {
    const contentEntry& e = p.Record.Entries[i];
    if (e.Kind != kEntryDirectory) writeFile(tree / e.StoredPath, p.Items[i].Data);
    args.push_back(e.StoredPath);
  }
  writeFile(tree / kRecordName, compactJSON(p.Record));
  args.push_back(std::string(kRecordName));
  const auto tar = testing::runProcess("tar", args);
  ASSERT_EQ(tar.status, 0) << tar.err;
  const std::string made = readFile(dir_.path() / "gnu.tar");
  ASSERT_EQ(made.size() % 10'240, 0u);

  const Result<packageManifest> record = readPackageFile(Context(), {.Path = dir_.path() / "gnu.tar"});
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(*record, p.Record);
}

}  // namespace
}  // namespace custodex
