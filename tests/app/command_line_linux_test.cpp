// Drives the built program as a user would and checks output, error text and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/version.hpp"
#include "testing/locations.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

// Compared byte for byte with the error output, so the newline at the end counts. The export test
// keeps its own copy of this text, and a change of wording has to reach both.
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
  // The expected licence is read from the installed font package, so the machine running the test
  // needs that file. If it cannot be opened the text stays empty and the test stops here.
  std::ifstream licenseFile("/usr/share/doc/fonts-liberation2/copyright", std::ios::binary);
  std::stringstream license;
  license << licenseFile.rdbuf();
  ASSERT_FALSE(license.str().empty());

  const Case cases[] = {
      {{"--version"}, "CUSTODEX " + projectVersion() + " TEST\n", "", 0},
      {{"--font-license"}, license.str(), "", 0},
      {{"--version", "x"}, "", kUsage, 2},
      {{"--font-license", "x"}, "", kUsage, 2},
      {{"--export-recovery-programs"}, "", kUsage, 2},
      {{"--export-recovery-programs", "a", "b"}, "", kUsage, 2},
      {{"--bogus"}, "", kUsage, 2},
  };
  for (const Case& c : cases) {
    const testing::ProcessResult r = testing::runProcess(program(), c.args);
    // The first argument labels a failure, so each case needs at least one.
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
}

TEST(CommandLine, VersionTextFollowsTheFlavour) {
  // The version is written once, in the file VERSION; a release changes it there only.
  const std::string version = projectVersion();
  // regex_match has to match the whole text: "1.2.3" passes, "1.2" and "1.2.3-rc1" do not.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)"))) << version;
  EXPECT_EQ(versionText("production"), version);
  EXPECT_EQ(versionText("test"), version + " TEST");
  // The flavour is compared with its case: "Production" is not "production" and keeps the suffix.
  EXPECT_EQ(versionText("Production"), version + " TEST");
  EXPECT_EQ(programTitle(), "CUSTODEX " + version + " TEST");
}

}  // namespace
}  // namespace custodex
