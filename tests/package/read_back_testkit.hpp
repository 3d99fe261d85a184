// The read-back tests' fixture: a package of a few MiB written and flushed into a scratch folder,
// with the listing a manifest gives it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "package/package_manifest.hpp"
#include "package/reader_testkit.hpp"
#include "platform/paths.hpp"

namespace custodex::readertest {

class packageReadBackTest : public ::testing::Test {
 protected:
  // Writes the package and flushes it, so that the system may drop its pages.
  fs::path writePackage(const std::string& bytes) {
    const fs::path path = dir_.path() / "archive-000000002.tar";
    writeFile(path, bytes);
    const Result<> flushed = syncPath(path);
    EXPECT_TRUE(flushed.has_value()) << flushed.error().message();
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

}  // namespace custodex::readertest
