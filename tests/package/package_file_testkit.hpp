// Fixtures of the package file tests: a scratch folder for package files, and an extraction folder
// opened as a confined folder beside a folder outside it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_reader.hpp"
#include "package/reader_testkit.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"

namespace custodex::readertest {

inline jobManifest jobFor(bool isPrivate) {
  jobManifest job;
  job.ArchiveID = std::string(kArchiveID);
  job.Encryption = std::string(encryptionName(isPrivate));
  job.PackageCount = 3;
  return job;
}

inline packageInfo listingOf(const fs::path& file, std::int64_t index) {
  const std::string bytes = readFile(file);
  return {.Index = index,
          .Name = file.filename().string(),
          .SizeBytes = static_cast<std::int64_t>(bytes.size()),
          .Sha256 = digestOf(bytes),
          .Disc = 1};
}

class packageFileTest : public ::testing::Test {
 protected:
  fs::path write(std::string_view bytes, const std::string& name) {
    const fs::path path = dir_.path() / pathFromText(name);
    writeFile(path, bytes);
    return path;
  }

  tempDir dir_ = scratch();
};

class extractionTest : public packageFileTest {
 protected:
  void SetUp() override {
    fs::create_directory(testing::diskPath(target()));
    fs::create_directory(testing::diskPath(outside()));
    auto opened = openDir(target());
    ASSERT_TRUE(opened) << opened.error().message();
    folder_ = std::move(*opened);
  }
  fs::path target() const { return dir_.path() / u8"cieľ"; }
  fs::path outside() const { return dir_.path() / "mimo"; }

  Result<packageManifest> extract(const testPackage& p, const progressFunc& progress = {}) {
    const fs::path file = write(p.tar(), "archive-000000002.tar");
    return readPackageFile(Context(), {.Path = file, .ExtractTo = &folder_, .Progress = progress});
  }
  // Everything below a folder, "/"-separated, sorted.
  static std::vector<std::string> treeOf(const fs::path& root) {
    std::vector<std::string> names;
    const fs::path disk = testing::diskPath(root);
    for (const auto& e : fs::recursive_directory_iterator(disk))
      names.push_back(testing::genericTextOf(fs::relative(e.path(), disk)));
    std::sort(names.begin(), names.end());
    return names;
  }

  dirHandle folder_;
};

}  // namespace custodex::readertest
