// "--export-recovery-programs" run as a user would: the built program, a distribution folder named by
// CUSTODEX_PROGRAM_DIR or found beside the launcher, and a new folder to export into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/media_support.hpp"
#include "testing/locations.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

using testing::modeOf;
using testing::readText;
namespace fs = std::filesystem;

const std::string kDone = "Programy, nástroje, licencie a dostupné zdroje boli exportované.\n";
const std::string kUsage =
    "Spustite CUSTODEX bez argumentov, s --version, --font-license alebo --export-recovery-programs "
    "NOVÝ_PRIEČINOK.\n";

std::string program() { return testing::builtProgram("custodex"); }

// Maps each regular file's path relative to folder to its text. Comparing two such maps catches a
// missing, extra or changed file at once, but an empty folder leaves no entry and goes unnoticed.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = readText(e.path());
  return files;
}

// Gives each test a complete distribution in the scratch folder and clears both variables the
// tests use to point at one, so that values from the shell running the tests cannot decide the
// result.
class exportCommandTest : public testing::scratchTest {
 protected:
  void SetUp() override {
    // gtest calls only this override, so the base class's set-up has to be called from here,
    // before root() is used.
    scratchTest::SetUp();
    dist_ = root() / "dist";
    testing::writeTree(dist_, testing::completeDistribution());
    env_.set("CUSTODEX_PROGRAM_DIR", std::nullopt);
    env_.set("CUSTODEX_ORIGIN", std::nullopt);
  }

  fs::path dist_;
  testing::environmentGuard env_;
};

TEST_F(exportCommandTest, ExportsTheDistributionItFinds) {
  struct Case {
    const char* what;
    std::optional<std::string> programDir;
    std::optional<std::string> origin;
  };
  // The second case names only the launcher, dist/PROGRAM/CUSTODEX-Linux.run. The distribution is
  // then the folder above the launcher's own, so the search has to go one level up.
  const Case cases[] = {
      {"named by CUSTODEX_PROGRAM_DIR", dist_.string(), std::nullopt},
      {"beside the launcher on a disc", std::nullopt, (dist_ / "PROGRAM" / "CUSTODEX-Linux.run").string()},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Both variables are set on every pass, nullopt included; otherwise the second case would
    // still find the folder named by the first.
    env_.set("CUSTODEX_PROGRAM_DIR", c.programDir);
    env_.set("CUSTODEX_ORIGIN", c.origin);
    // The command refuses a folder that already exists, so each case gets a new one: export1, then
    // export2.
    const fs::path out = root() / ("export" + std::to_string(++n));
    const testing::ProcessResult r = testing::runProcess(program(), {"--export-recovery-programs", out.string()});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, kDone) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(filesBelow(out), testing::completeDistribution()) << c.what;
    // The Linux launcher must be executable by its owner after the export, while age.exe is plain
    // data here. Neither mode gives the group or others any access.
    EXPECT_EQ(modeOf(out / "PROGRAM" / "CUSTODEX-Linux.run"), 0700u) << c.what;
    EXPECT_EQ(modeOf(out / "TOOLS" / "age.exe"), 0600u) << c.what;
  }
}

TEST_F(exportCommandTest, FailuresPrintTheirTextAndExitWithOne) {
  env_.set("CUSTODEX_PROGRAM_DIR", dist_.string());
  const fs::path existing = root() / "existing";
  fs::create_directory(existing);
  // The parent "missing" is never created, so making "out" in it has to fail.
  const fs::path orphan = root() / "missing" / "out";

  struct Case {
    const char* what;
    fs::path folder;
    std::string err;
  };
  // Each message names the step and the path, then the reason in Slovak with the system's English
  // text in brackets. Status 1 marks a failed export, as opposed to 2 for wrong arguments.
  const Case cases[] = {
      {"existing folder", existing,
       "Vytvorenie priečinka " + existing.string() + ": súbor alebo priečinok už existuje (File exists)\n"},
      {"missing parent", orphan,
       "Vytvorenie priečinka " + orphan.string() + ": súbor alebo priečinok neexistuje (No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    const testing::ProcessResult r = testing::runProcess(program(), {"--export-recovery-programs", c.folder.string()});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // A refused export leaves the existing folder empty and does not create the missing parent.
  EXPECT_TRUE(fs::is_empty(existing));
  EXPECT_FALSE(fs::exists(root() / "missing"));

  // Without a distribution anywhere (the origin in an empty folder) nothing is created.
  env_.set("CUSTODEX_PROGRAM_DIR", std::nullopt);
  // Only the folders are made, not the "custodex" file that the origin names: the search goes by
  // the path.
  fs::create_directories(root() / "empty" / "bin");
  env_.set("CUSTODEX_ORIGIN", (root() / "empty" / "bin" / "custodex").string());
  const testing::ProcessResult r =
      testing::runProcess(program(), {"--export-recovery-programs", (root() / "out").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string lacking = "chýba PROGRAM/CUSTODEX-Windows.exe, PROGRAM/CUSTODEX-Linux.run";
  // The message lists the places searched in order: the origin's folder empty/bin, then its parent
  // empty. The complete distribution in dist lies beside empty, outside both, so it is not found.
  EXPECT_EQ(r.err,
            "Chýba úplná distribúcia s programami pre Windows aj Linux. Na tvorbu použite distribuované zostavenie "
            "CUSTODEX; obnova funguje aj bez tejto súčasti.\n\nPriečinok distribúcie s PROGRAM/CUSTODEX-Windows.exe a "
            "PROGRAM/CUSTODEX-Linux.run sme hľadali tu:\n" +
                (root() / "empty" / "bin").string() + " – " + lacking + "\n" + (root() / "empty").string() + " – " +
                lacking + "\n\nIný priečinok distribúcie možno určiť premennou CUSTODEX_PROGRAM_DIR.\n");
  EXPECT_FALSE(fs::exists(root() / "out"));
}

TEST_F(exportCommandTest, OtherArgumentCountsGetTheUsageLineAndExportNothing) {
  // With a usable distribution named, status 2 can come only from the arguments.
  env_.set("CUSTODEX_PROGRAM_DIR", dist_.string());
  const std::string a = (root() / "a").string();
  const std::string b = (root() / "b").string();
  // The third case has the right number of arguments in the wrong order, so position matters as
  // well as count.
  const std::vector<std::vector<std::string>> cases = {
      {"--export-recovery-programs"},
      {"--export-recovery-programs", a, b},
      {a, "--export-recovery-programs"},
      {"--version", "--export-recovery-programs", a},
  };
  for (const std::vector<std::string>& args : cases) {
    const testing::ProcessResult r = testing::runProcess(program(), args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsage);
  }
  // Both paths were only named on the command line; finding either would mean that a refused call
  // had begun to export.
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
}

}  // namespace
}  // namespace custodex
