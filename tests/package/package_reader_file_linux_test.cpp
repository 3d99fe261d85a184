// The package reader on package files with what a test makes only on Linux: a named pipe in place of
// a package, and a link put into the extraction folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "package/package_file_testkit.hpp"
#include "package/package_reader.hpp"
#include "package/reader_testkit.hpp"

namespace custodex {
namespace {

using namespace readertest;

TEST_F(packageFileTest, RefusesANamedPipe) {
  const fs::path pipe = dir_.path() / "archive-000000002.tar";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const Result<packageManifest> record = readPackageFile(Context(), {.Path = pipe});
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message(), "Neplatný typ alebo veľkosť balíka");
}

// A link inside the extraction folder, put there by someone else, must not lead the writes out.
TEST_F(extractionTest, LinksInsideTheFolderLeadNowhere) {
  struct linkCase {
    std::string Name;
    std::vector<tarItem> Items;
  };
  const std::vector<linkCase> cases = {
      {"file through the link", {fileItem("odkaz/x", "x")}},
      {"file two levels through the link", {fileItem("odkaz/pod/x", "x")}},
      {"folder through the link", {dirItem("odkaz/pod")}},
      {"the link as folder", {dirItem("odkaz"), fileItem("odkaz/x", "x")}},
      {"the link as file", {fileItem("odkaz", "x")}},
  };
  for (const linkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(target());
    fs::create_directory(target());
    auto opened = openDir(target());
    ASSERT_TRUE(opened);
    folder_ = std::move(*opened);
    fs::create_directory_symlink("../mimo", target() / "odkaz");

    testPackage p = samplePackage();
    p.Items.insert(p.Items.begin(), c.Items.begin(), c.Items.end());
    const Result<packageManifest> record = extract(p);
    ASSERT_FALSE(record);
    EXPECT_NE(as<systemError>(record.error()), nullptr) << record.error().message();
    EXPECT_TRUE(treeOf(outside()).empty());
    EXPECT_TRUE(fs::is_symlink(target() / "odkaz"));
  }
}

}  // namespace
}  // namespace custodex
