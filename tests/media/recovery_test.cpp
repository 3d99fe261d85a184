/*
 * Checks how recovery programs are validated, collected, searched for and exported, using small
 * distributions written into a scratch folder. The search is steered through CUSTODEX_PROGRAM_DIR
 * and CUSTODEX_ORIGIN, which each test sets before it calls the code, because the fixture starts
 * with no program folder and an origin where nothing is found. Collected assets pass through
 * validation, a complete distribution is returned by the search, and the export copies it into a
 * new folder that can itself be found as a distribution. Failures are mostly compared by their
 * full message, so the wording and the order of the folders tried are part of what is tested.
 */
#include "media/recovery.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/recovery_fixture.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

using recoverytest::expectValidations;
using recoverytest::recoveryTest;
using testing::modeOf;
using testing::readText;
using testing::writeText;
namespace fs = std::filesystem;

const std::string kBothRequired =
    "Na prípravu archívu sú potrebné obe prenosné zostavy. Použite úplnú distribúciu CUSTODEX";
// What is missing and where it was looked for: every folder tried with what it lacked.
using triedFolders = std::vector<std::pair<fs::path, std::string>>;
// The missing programs are listed with Windows first, joined by a comma. A folder that lacks only
// one names just that one.
const std::string kLacksBoth = "chýba PROGRAM/CUSTODEX-Windows.exe, PROGRAM/CUSTODEX-Linux.run";

// Builds the whole expected message, with one line for each folder tried. The entries must be
// given in search order and without repeats, since the result is compared as one text.
std::string noDistribution(const triedFolders& tried) {
  std::string lines;
  for (const auto& [folder, fault] : tried) lines += "\n" + pathText(folder) + " – " + fault;
  return "Chýba úplná distribúcia s programami pre Windows aj Linux. Na tvorbu použite distribuované zostavenie "
         "CUSTODEX; obnova funguje aj bez tejto súčasti.\n\nPriečinok distribúcie s PROGRAM/CUSTODEX-Windows.exe a "
         "PROGRAM/CUSTODEX-Linux.run sme hľadali tu:" +
         lines + "\n\nIný priečinok distribúcie možno určiť premennou CUSTODEX_PROGRAM_DIR.";
}

// The cases also fix the order of the checks. An asset with an empty source is reported although
// both required programs are missing, so that requirement comes after the look at each asset. The
// name program/custodex-linux.RUN is reported as a duplicate and not as a bad folder, while
// program/x.txt gets the folder message, so duplicates are found before the folder is checked.
TEST_F(recoveryTest, ValidateProgramsReportsTheFirstFaultInOrder) {
  const fs::path src = root() / "src";
  fs::create_directories(testing::diskPath(src / "folder"));
  writeText(src / "good", "g");
  writeText(src / "empty", "");
  // Takes the source as a name below src and does not check it, so a case can point at a missing
  // file or a folder.
  auto asset = [&](std::string name, const char* source) {
    return programAsset{std::move(name), (src / source).string()};
  };
  const programAsset windows = asset("PROGRAM/CUSTODEX-Windows.exe", "good");
  const programAsset launcher = asset("PROGRAM/CUSTODEX-Linux.run", "good");

  // A source that is a link: recovery_linux_test.cpp.
  expectValidations({
      {"both programs", {windows, launcher}, ""},
      {"names in another letter case",
       {asset("PROGRAM/custodex-windows.EXE", "good"), asset("PROGRAM/Custodex-Linux.RUN", "good")},
       ""},
      {"with tools and licences",
       {asset("TOOLS/age-linux", "good"), windows, asset("LICENSES/a/b.txt", "good"), launcher},
       ""},
      {"empty list", {}, kBothRequired},
      {"no Linux launcher", {windows, asset("TOOLS/age-linux", "good")}, kBothRequired},
      {"no Windows program", {launcher}, kBothRequired},
      {"leaving its folder",
       {windows, launcher, asset("PROGRAM/../x", "good")},
       "Nepodporovaný názov \"PROGRAM/../x\": *"},
      {"device name", {asset("TOOLS/CON.txt", "good"), windows, launcher}, "Nepodporovaný názov \"TOOLS/CON.txt\": *"},
      {"same name in another case",
       {windows, launcher, asset("program/custodex-linux.RUN", "good")},
       "Duplicitný súbor distribúcie"},
      {"lower-case folder", {asset("program/x.txt", "good"), windows, launcher}, "Neplatná cesta distribúcie"},
      {"outside the three folders", {windows, launcher, asset("README.txt", "good")}, "Neplatná cesta distribúcie"},
      {"empty launcher",
       {windows, asset("PROGRAM/CUSTODEX-Linux.run", "empty")},
       "Chýbajúci alebo prázdny program v distribúcii"},
      {"source is a folder",
       {asset("LICENSES/x", "folder"), windows, launcher},
       "Chýbajúci alebo prázdny program v distribúcii"},
      {"source is missing",
       {windows, asset("PROGRAM/CUSTODEX-Linux.run", "missing")},
       "Zistenie údajov o " + (src / "missing").string() + ": *"},
      {"first fault wins",
       {asset("TOOLS/a", "empty"), asset("TOOLS/../b", "good")},
       "Chýbajúci alebo prázdny program v distribúcii"},
  });
}

TEST_F(recoveryTest, OnlyTheLauncherAndTheLinuxAgeToolBecomeExecutable) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"PROGRAM/CUSTODEX-Linux.run", 0700},
      {"PROGRAM/other.run", 0700},
      {"TOOLS/age-linux", 0700},
      {"TOOLS/x/age-linux", 0700},
      {"PROGRAM/CUSTODEX-Windows.exe", 0600},
      {"TOOLS/age.exe", 0600},
      {"TOOLS/age-linux.txt", 0600},
      {"PROGRAM/x.RUN", 0600},
      {"LICENSES/run", 0600},
  };
  for (const auto& [name, mode] : cases) EXPECT_EQ(programPermissions(name), mode) << name;
}

TEST_F(recoveryTest, DistributionFilesAreCollectedFolderByFolderInLexicalOrder) {
  auto files = testing::completeDistribution();
  files["PROGRAM/a.txt"] = "a";
  files["PROGRAM/B.txt"] = "B";
  files["PROGRAM/sub/z.txt"] = "z";
  files["README.txt"] = "not a program";
  files["TOOLS/zz.txt"] = "zz";
  const fs::path dist = distribution("dist", files);
  // An empty folder must add nothing to the list, since only files become assets.
  fs::create_directories(testing::diskPath(dist / "LICENSES" / "empty"));

  const std::vector<programAsset> assets = distributionAssets(dist);
  // The top folders come in the fixed order PROGRAM, LICENSES, TOOLS, which is not alphabetical.
  // Inside a folder capitals sort before small letters: B.txt, then the CUSTODEX files, then a.txt
  // and sub. README.txt lies outside the three folders and is left out.
  const std::vector<std::string> expected = {
      "PROGRAM/B.txt",
      "PROGRAM/CUSTODEX-Linux.run",
      "PROGRAM/CUSTODEX-Windows.exe",
      "PROGRAM/a.txt",
      "PROGRAM/sub/z.txt",
      "LICENSES/age.txt",
      "LICENSES/runtime/packages.txt",
      "TOOLS/age-linux",
      "TOOLS/age.exe",
      "TOOLS/zz.txt",
  };
  EXPECT_EQ(namesOf(assets), expected);
  // Each source is the full path of the file in the distribution itself, so collecting copies
  // nothing.
  for (const programAsset& a : assets) EXPECT_EQ(a.Source, pathText(dist / pathFromText(a.Name)));
  EXPECT_TRUE(validatePrograms(assets));
}

TEST_F(recoveryTest, DistributionFoldersAreSearchedInOrder) {
  const fs::path full = distribution("full");
  auto incomplete = testing::completeDistribution();
  incomplete.erase("PROGRAM/CUSTODEX-Linux.run");
  const fs::path partial = distribution("partial", incomplete);
  // A disc: the launcher started from disc/PROGRAM passes its own path as the origin.
  const fs::path disc = distribution("disc");
  // Both the folder of the origin and its parent are complete: the folder comes first.
  const fs::path outer = distribution("outer");
  // Inner lies directly in outer, so an origin in inner has two complete candidates, and only the
  // order of the search decides between them.
  const fs::path inner = distribution("outer/inner");
  // A build folder, known by its CMake cache, with the distribution the build assembles in it; the
  // same "dist" beside a program elsewhere is nobody's distribution.
  const fs::path build = root() / "build";
  distribution("build/dist");
  writeText(build / "CMakeCache.txt", "CMAKE_PROJECT_NAME:STATIC=custodex");
  const fs::path plain = root() / "plain";
  distribution("plain/dist");
  auto emptyLauncher = testing::completeDistribution();
  emptyLauncher["PROGRAM/CUSTODEX-Linux.run"] = "";
  // Here the launcher is present but empty, so the fault reported for this folder is the
  // validation message and not a list of missing programs.
  const fs::path damaged = distribution("damaged", emptyLauncher);
  const fs::path nowhere = root() / "nowhere" / "empty";

  // For programDir, nullopt leaves the variable unset and an empty text sets it to nothing; the
  // search must treat both as no folder given.
  struct Case {
    const char* what;
    std::optional<std::string> programDir;
    std::string origin;
    fs::path found;           // empty: nothing found
    triedFolders tried = {};  // when nothing is found
  };
  // An origin stands for its folder and that folder's parent. With partial as program folder and
  // partial/PROGRAM/CUSTODEX-Windows.exe as origin, the candidates are partial, partial/PROGRAM
  // and partial again; the repeat is dropped, so two folders are reported. In the case with a
  // parent step, disc/x is never created, so the step has to be resolved in the path's text and
  // not on the disk.
  const Case cases[] = {
      {"program folder first", full.string(), (disc / "PROGRAM" / "CUSTODEX-Linux.run").string(), full},
      {"incomplete program folder skipped", partial.string(), (disc / "PROGRAM" / "CUSTODEX-Linux.run").string(), disc},
      {"empty program folder ignored", "", (disc / "PROGRAM" / "CUSTODEX-Linux.run").string(), disc},
      {"folder of the origin before its parent", std::nullopt, (inner / "custodex").string(), inner},
      {"origin named with dots", std::nullopt, (disc / "PROGRAM" / "." / "CUSTODEX-Linux.run").string(), disc},
      {"origin with a parent step", std::nullopt, (disc / "x" / ".." / "PROGRAM" / "a.run").string(), disc},
      {"dist of a build folder", std::nullopt, (build / "custodex").string(), build / "dist"},
      {"nothing complete, each folder tried once",
       partial.string(),
       (partial / "PROGRAM" / "CUSTODEX-Windows.exe").string(),
       {},
       {{partial, "chýba PROGRAM/CUSTODEX-Linux.run"}, {partial / "PROGRAM", kLacksBoth}}},
      {"dist outside a build folder",
       std::nullopt,
       (plain / "custodex").string(),
       {},
       {{plain, kLacksBoth}, {root(), kLacksBoth}}},
      {"a fault other than a missing program",
       damaged.string(),
       (nowhere / "custodex").string(),
       {},
       {{damaged, "Chýbajúci alebo prázdny program v distribúcii"},
        {nowhere, kLacksBoth},
        {nowhere.parent_path(), kLacksBoth}}},
  };
  for (const Case& c : cases) {
    // Both variables are set on every turn, because the values of the previous case would
    // otherwise remain.
    env_.set("CUSTODEX_PROGRAM_DIR", c.programDir);
    env_.set("CUSTODEX_ORIGIN", c.origin);
    Result<recoveryProgramSet> found = recoveryPrograms(Context());
    if (c.found.empty()) {
      ASSERT_FALSE(found) << c.what;
      EXPECT_EQ(found.error().message(), noDistribution(c.tried)) << c.what;
      // The check without a result must agree with the search itself, down to the same message, so
      // that a caller who checks early sees the same fault as one who goes on.
      const Result<> checked = checkRecoveryPrograms();
      EXPECT_EQ(checked ? "" : checked.error().message(), noDistribution(c.tried)) << c.what;
      continue;
    }
    ASSERT_TRUE(found) << c.what << ": " << found.error().message();
    EXPECT_TRUE(checkRecoveryPrograms()) << c.what;
    // The count is compared first, because the loop below looks only at assets that were found and
    // would pass on an empty list.
    ASSERT_EQ(found->Assets.size(), testing::completeDistribution().size()) << c.what;
    for (const programAsset& a : found->Assets)
      EXPECT_EQ(pathFromText(a.Source), c.found / pathFromText(a.Name)) << c.what;
    // Programs found in a folder belong to the user, so Cleanup must not delete them. The launcher
    // is looked for afterwards to prove it.
    found->Cleanup();
    EXPECT_TRUE(fs::exists(testing::diskPath(c.found / "PROGRAM" / "CUSTODEX-Linux.run")))
        << "the distribution stays: " << c.what;
  }
}

// The files below a folder with their contents, and the modes of everything there.
std::map<std::string, std::string> contentsOf(const fs::path& folder, std::map<std::string, std::uint32_t>& modes) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(testing::diskPath(folder))) {
    // Names are relative to the folder and use forward slashes, so they match the keys of the
    // expected maps on every platform.
    const std::string name = testing::genericTextOf(fs::relative(e.path(), testing::diskPath(folder)));
    modes[name] = modeOf(e.path());
    // Folders are recorded only in modes, which lets the returned map be compared directly with
    // the files a distribution was written from.
    if (e.is_regular_file()) files[name] = readText(e.path());
  }
  return files;
}

TEST_F(recoveryTest, ExportCopiesADistributionThatCanServeAsOne) {
  const fs::path dist = distribution("dist");
  env_.set("CUSTODEX_PROGRAM_DIR", dist.string());
  const fs::path out = root() / "export";
  const Result<> exported = exportRecoveryPrograms(Context(), out);
  ASSERT_TRUE(exported) << exported.error().message();

  std::map<std::string, std::uint32_t> modes;
  EXPECT_EQ(contentsOf(out, modes), testing::completeDistribution());
  // Folders are listed too: each must be open to the owner alone. The files carry the modes that
  // programPermissions gives for their names.
  const std::map<std::string, std::uint32_t> expectedModes = {
      {"LICENSES", 0700},
      {"LICENSES/age.txt", 0600},
      {"LICENSES/runtime", 0700},
      {"LICENSES/runtime/packages.txt", 0600},
      {"PROGRAM", 0700},
      {"PROGRAM/CUSTODEX-Linux.run", 0700},
      {"PROGRAM/CUSTODEX-Windows.exe", 0600},
      {"TOOLS", 0700},
      {"TOOLS/age-linux", 0700},
      {"TOOLS/age.exe", 0600},
  };
  // Modes are compared only where the platform keeps permission bits; the contents are compared
  // everywhere.
  if (testing::kPermissionBits) {
    EXPECT_EQ(modes, expectedModes);
    EXPECT_EQ(modeOf(out), 0700u);
  }

  // The export now becomes the program folder, which shows that the copy is complete enough to be
  // found and validated again.
  env_.set("CUSTODEX_PROGRAM_DIR", out.string());
  Result<recoveryProgramSet> again = recoveryPrograms(Context());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(namesOf(again->Assets), namesOf(distributionAssets(dist)));
  // Without this check the names would match just as well if the programs still came from the
  // first distribution.
  EXPECT_TRUE(again->Assets.front().Source.starts_with(out.string()));
}

TEST_F(recoveryTest, ExportRefusesFoldersItCannotCreateBeforeCopying) {
  env_.set("CUSTODEX_PROGRAM_DIR", distribution("dist").string());
  const fs::path existing = root() / "existing";
  fs::create_directory(testing::diskPath(existing));
  // The file shows afterwards that a refused export neither cleared nor added to a folder it did
  // not create.
  writeText(existing / "keep.txt", "keep");

  const Result<> intoExisting = exportRecoveryPrograms(Context(), existing);
  ASSERT_FALSE(intoExisting);
  EXPECT_TRUE(isExist(intoExisting.error())) << intoExisting.error().message();
  std::map<std::string, std::uint32_t> modes;
  EXPECT_EQ(contentsOf(existing, modes), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));

  // Only the last folder of the path may be created. A missing parent is an error, and it must not
  // be left behind as a side effect.
  const Result<> withoutParent = exportRecoveryPrograms(Context(), root() / "no-parent" / "out");
  ASSERT_FALSE(withoutParent);
  EXPECT_TRUE(isNotExist(withoutParent.error())) << withoutParent.error().message();
  EXPECT_FALSE(fs::exists(testing::diskPath(root() / "no-parent")));

  // With the variable unset only the fixture's origin remains, so exactly its empty folder and the
  // parent are reported. The search fails before the output folder is made.
  env_.set("CUSTODEX_PROGRAM_DIR", std::nullopt);
  const Result<> withoutPrograms = exportRecoveryPrograms(Context(), root() / "out");
  ASSERT_FALSE(withoutPrograms);
  EXPECT_EQ(withoutPrograms.error().message(),
            noDistribution({{root() / "nowhere" / "empty", kLacksBoth}, {root() / "nowhere", kLacksBoth}}));
  EXPECT_FALSE(fs::exists(testing::diskPath(root() / "out")));
}

// A failed write is in recovery_linux_test.cpp.
TEST_F(recoveryTest, ACancelledExportRemovesItsFolder) {
  env_.set("CUSTODEX_PROGRAM_DIR", distribution("dist").string());
  const Context cancelled;
  // The context is cancelled before the call and the distribution is complete, so cancellation is
  // the only reason for the export to fail.
  cancelled.cancel();
  const Result<> stopped = exportRecoveryPrograms(cancelled, root() / "out");
  ASSERT_FALSE(stopped);
  // The kind of error is checked and not its text, so a caller can tell a cancelled export from a
  // failed one.
  EXPECT_TRUE(is(stopped.error(), errContextCanceled));
  EXPECT_FALSE(fs::exists(testing::diskPath(root() / "out")));
}

}  // namespace
}  // namespace custodex
