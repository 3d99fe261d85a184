// The package reader against hand-made attacks (the shared table of crafted entries) and against a
// package cut short at every block: each attack is refused with its message or read exactly as its
// record says, an extraction never writes outside its folder, and no cut passes.
#include "package/package_reader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "formats/tar/tar_reader.hpp"
#include "package/crafted_tar_rows.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using craftedtar::craftedRow;
using readertest::testPackage;

// Every item below folder by its relative path: files with their content, links and other kinds
// marked, so that nothing unexpected passes.
std::map<std::string, std::string> itemsIn(const fs::path& folder) {
  std::map<std::string, std::string> items;
  const fs::path root = testing::diskPath(folder);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = testing::genericTextOf(fs::relative(it->path(), root));
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      items[name] = "<link>";
    else if (fs::is_directory(status))
      items[name] = "<folder>";
    else if (fs::is_regular_file(status))
      items[name] = readertest::readFile(it->path());
    else
      items[name] = "<other>";
  }
  return items;
}

std::map<std::string, std::string> filesOf(const std::map<std::string, std::string>& items) {
  std::map<std::string, std::string> files;
  for (const auto& [name, content] : items)
    if (content != "<folder>") files[name] = content;
  return files;
}

testPackage packageOf(const craftedRow& row) {
  testPackage p;
  p.Items = row.Items;
  p.Record.Entries = row.Listed;
  return p;
}

TEST(PackageReaderCrafted, EveryCraftedEntryIsRefusedOrReadAsItsRecordSays) {
  const tempDir dir = readertest::scratch();
  const fs::path outside = dir.path() / "mimo";
  fs::create_directories(testing::diskPath(outside));
  for (const craftedRow& row : craftedtar::craftedRows(pathText(outside))) {
    SCOPED_TRACE(row.Name);
    const testPackage p = packageOf(row);
    const std::string tar = p.tar();

    MemoryReader stream(asBytes(tar));
    const Result<packageManifest> checked = readPackage(Context(), stream, nullptr);

    const fs::path folder = dir.path() / u8"balík";
    fs::remove_all(testing::diskPath(folder));
    fs::create_directories(testing::diskPath(folder));
    Result<dirHandle> handle = openDir(folder);
    ASSERT_TRUE(handle) << handle.error().message();
    MemoryReader again(asBytes(tar));
    const Result<packageManifest> extracted = readPackage(Context(), again, &*handle);

    if (row.PackageRefusal.empty()) {
      ASSERT_TRUE(checked) << checked.error().message();
      EXPECT_EQ(checked->Entries, row.Listed);
      ASSERT_TRUE(extracted) << extracted.error().message();
      EXPECT_EQ(filesOf(itemsIn(folder)), row.Files);
    } else {
      ASSERT_FALSE(checked) << "accepted";
      EXPECT_NE(checked.error().message().find(row.PackageRefusal), std::string::npos) << checked.error().message();
      ASSERT_FALSE(extracted) << "accepted when extracting";
      EXPECT_EQ(extracted.error().message(), checked.error().message());
    }
    for (const auto& [name, kind] : itemsIn(folder)) EXPECT_NE(kind, "<link>") << name;
    EXPECT_EQ(itemsIn(outside), (std::map<std::string, std::string>{}));
    EXPECT_EQ(custodex::testing::namesIn(dir.path()), (std::set<std::string>{"balík", "mimo"}));
  }
}

// A package of folders, files of several blocks and an empty file, cut after each of its blocks:
// a header, data, the record, the end marker or the whole package missing.
TEST(PackageReaderCrafted, APackageCutAtAnyBlockIsRefused) {
  const testPackage p = readertest::samplePackage();
  const std::string tar = p.tar();
  ASSERT_EQ(tar.size() % kTarBlockSize, 0u);
  {
    MemoryReader whole(asBytes(tar));
    const Result<packageManifest> record = readPackage(Context(), whole, nullptr);
    ASSERT_TRUE(record) << record.error().message();
  }
  for (std::size_t cut = 0; cut < tar.size(); cut += kTarBlockSize) {
    SCOPED_TRACE(cut);
    MemoryReader stream(asBytes(std::string_view(tar).substr(0, cut)));
    const Result<packageManifest> record = readPackage(Context(), stream, nullptr);
    ASSERT_FALSE(record) << "accepted";
    // Before the record every cut is an early end; after it the record is there but the end marker
    // is not, which is an early end as well.
    EXPECT_TRUE(record.error().message().starts_with(errTarTruncated.message()) ||
                record.error().message() == "Balíku chýba vnútorný manifest verzie 2")
        << record.error().message();
  }
}

}  // namespace
}  // namespace custodex
