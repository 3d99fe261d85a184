// Drives the built program as a user would and checks output, error text and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/version.hpp"
#include "testing/locations.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

const std::string kUsage =
    "Spustite CUSTODEX bez argumentov, s --version, --font-license alebo --export-recovery-programs "
    "NOVÝ_PRIEČINOK.\n";

std::string program() { return testing::builtProgram("custodex"); }

TEST(CommandLine, VersionFontLicenseAndUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  std::ifstream licenseFile("/usr/share/doc/fonts-liberation2/copyright", std::ios::binary);
  std::stringstream license;
  license << licenseFile.rdbuf();
  ASSERT_FALSE(license.str().empty());

  const Case cases[] = {
      {{"--version"}, "CUSTODEX 0.9.0 TEST\n", "", 0},
      {{"--font-license"}, license.str(), "", 0},
      {{"--version", "x"}, "", kUsage, 2},
      {{"--font-license", "x"}, "", kUsage, 2},
      {{"--export-recovery-programs"}, "", kUsage, 2},
      {{"--export-recovery-programs", "a", "b"}, "", kUsage, 2},
      {{"--bogus"}, "", kUsage, 2},
  };
  for (const Case& c : cases) {
    const testing::ProcessResult r = testing::runProcess(program(), c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
}

TEST(CommandLine, VersionTextFollowsTheFlavour) {
  EXPECT_EQ(versionText("production"), "0.9.0");
  EXPECT_EQ(versionText("test"), "0.9.0 TEST");
  EXPECT_EQ(versionText("Production"), "0.9.0 TEST");
  EXPECT_EQ(programTitle(), "CUSTODEX 0.9.0 TEST");
}

}  // namespace
}  // namespace custodex
