// The diagnostic files of a disc whose checksum list is a link (made here as Linux makes it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "verify/diagnostic_files.hpp"
#include "verify/verify_testkit.hpp"

namespace custodex {
namespace {

using namespace verifytest;

TEST(DiagnosticFiles, AListThatIsNoRegularFileIsRefused) {
  const tempDir tmp = scratch();
  writeFile(tmp.path() / "elsewhere.txt", std::string(64, 'c') + "  x.txt\n");
  fs::create_symlink("elsewhere.txt", tmp.path() / "SHA256SUMS.txt");
  EXPECT_FALSE(diagnosticFiles(tmp.path(), 1, fixtureManifest(1)).has_value());
}

}  // namespace
}  // namespace custodex
