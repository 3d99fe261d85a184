// Both restores against hand-made attacks: the shared table of crafted entries as a package of a
// one-package job and as an older single archive, attacks spread over two packages of one job, and
// packages and archives cut at every block. Whatever a row does, nothing appears outside the target,
// nothing refused is published, and a refused job is never published as complete.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "package/crafted_tar_rows.hpp"
#include "restore/job_restore.hpp"
#include "restore/restore_publish.hpp"
#include "restore/restore_testkit.hpp"
#include "restore/single_restore.hpp"
#include "restore/single_restore_testkit.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using craftedtar::craftedRow;
using readertest::testPackage;
using restoretest::filesIn;

// The scratch folder of one restore: the discs or the archive, the target and a folder outside both
// where an escape would land.
struct restoreScene {
  tempDir Dir = restoretest::scratch();
  fs::path Disc = Dir.path() / "disk01";
  fs::path Target = Dir.path() / u8"cieľ";
  fs::path Outside = Dir.path() / "mimo";

  restoreScene() {
    fs::create_directories(Target);
    fs::create_directories(Outside);
  }

  // Nothing but the scene's own folders and the archive file beside them, and nothing in "mimo".
  void expectNothingOutside() const {
    for (const auto& entry : fs::directory_iterator(Dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "disk01" || name == "cieľ" || name == "mimo" || name == "archív.tar.age") << name;
    }
    EXPECT_TRUE(fs::is_empty(Outside));
  }
};

testPackage jobPackage(std::int64_t index, std::int64_t count) {
  testPackage p;
  p.Record.ArchiveID = std::string(restoretest::kArchiveID);
  p.Record.PackageIndex = index;
  p.Record.PackageCount = count;
  return p;
}

std::int64_t bytesOf(const std::map<std::string, std::string>& files) {
  return std::accumulate(files.begin(), files.end(), std::int64_t{0},
                         [](std::int64_t sum, const auto& file) { return sum + std::int64_t(file.second.size()); });
}

// A refused package: one problem for it, nothing of it in the published folder, which is partial.
void expectRefusedWhole(const Result<jobRestoreResult>& outcome, std::int64_t index, const std::string& fragment,
                        const std::map<std::string, std::string>& kept) {
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_EQ(outcome->Problems.size(), 1u);
  EXPECT_EQ(outcome->Problems[0].Index, index);
  EXPECT_NE(outcome->Problems[0].Reason.find(fragment), std::string::npos) << outcome->Problems[0].Reason;
  EXPECT_TRUE(outcome->Partial);
  EXPECT_TRUE(fs::path(outcome->Output).filename().string().starts_with(kPartialRestorePrefix));
  EXPECT_EQ(filesIn(outcome->Output), kept);
}

TEST(RestoreCrafted, EveryCraftedEntryAsAPackageOfAJob) {
  const restoreScene names;  // only for the outside folder's path, which the rows name
  for (const craftedRow& row : craftedtar::craftedRows(names.Outside.string())) {
    SCOPED_TRACE(row.Name);
    const restoreScene scene;
    testPackage p = jobPackage(1, 1);
    p.Items = row.Items;
    p.Record.Entries = row.Listed;
    const auto fileCount = std::max<std::int64_t>(1, static_cast<std::int64_t>(row.Files.size()));
    restoretest::writeDisc(scene.Disc, {p.tar()}, fileCount, std::max<std::int64_t>(1, bytesOf(row.Files)));
    const Result<jobRestoreResult> outcome = restoreJob(Context(), scene.Disc, scene.Target, "", {}, {});
    if (row.PackageRefusal.empty()) {
      ASSERT_TRUE(outcome) << outcome.error().message();
      EXPECT_EQ(outcome->Problems, std::vector<packageProblem>{});
      EXPECT_FALSE(outcome->Partial);
      EXPECT_TRUE(fs::path(outcome->Output).filename().string().starts_with(kCompleteRestorePrefix));
      EXPECT_EQ(filesIn(outcome->Output), row.Files);
    } else {
      expectRefusedWhole(outcome, 1, row.PackageRefusal, {});
    }
    EXPECT_EQ(restoretest::namesIn(scene.Target).size(), 1u);
    scene.expectNothingOutside();
  }
}

TEST(RestoreCrafted, EveryCraftedEntryInAnOlderSingleArchive) {
  const restoreScene names;
  for (const craftedRow& row : craftedtar::craftedRows(names.Outside.string())) {
    SCOPED_TRACE(row.Name);
    const restoreScene scene;
    const fs::path archive = scene.Dir.path() / u8"archív.tar.age";
    restoretest::writeFile(archive,
                           readertest::encryptCheaply(readertest::tarStream(row.Items), singletest::kPassphrase));
    const Result<restoreResult> outcome =
        restoreWithVerification(Context(), archive, scene.Target, singletest::kPassphrase, {});
    if (row.LegacyRefusal.empty()) {
      ASSERT_TRUE(outcome) << outcome.error().message();
      EXPECT_EQ(outcome->Files, static_cast<std::int64_t>(row.Files.size()));
      EXPECT_EQ(filesIn(outcome->Output), row.Files);
      EXPECT_EQ(restoretest::namesIn(scene.Target),
                std::set<std::string>{fs::path(outcome->Output).filename().string()});
    } else {
      ASSERT_FALSE(outcome) << "accepted";
      EXPECT_TRUE(outcome.error().message().starts_with("Obnova zlyhala: ")) << outcome.error().message();
      EXPECT_NE(outcome.error().message().find(row.LegacyRefusal), std::string::npos) << outcome.error().message();
      EXPECT_TRUE(fs::is_empty(scene.Target));
    }
    scene.expectNothingOutside();
  }
}

// The single-archive restore reads only age files: a plain TAR under the archive's name is no
// archive it could open, so it is refused before anything is made.
TEST(RestoreCrafted, APlainTarIsNoOlderArchive) {
  const restoreScene scene;
  const fs::path archive = scene.Dir.path() / u8"archív.tar.age";
  restoretest::writeFile(archive, readertest::tarStream({readertest::fileItem("a.txt", "obsah")}));
  const Result<restoreResult> outcome =
      restoreWithVerification(Context(), archive, scene.Target, singletest::kPassphrase, {});
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(is(outcome.error(), errWrongPassword)) << outcome.error().message();
  EXPECT_TRUE(fs::is_empty(scene.Target));
}

// What the first package of a two-package job leaves, and what the second one tries with it.
TEST(RestoreCrafted, AttacksSpreadOverTwoPackagesOfAJob) {
  using readertest::dirElement;
  using readertest::dirItem;
  using readertest::fileElement;
  using readertest::fileItem;
  using readertest::rawItem;
  const std::string data = craftedtar::innocent();
  struct twoPackages {
    std::string Name;
    std::function<void(testPackage& first, testPackage& second, const fs::path& outside)> Fill;
    std::int64_t RefusedIndex;  // 0: both restored
    std::string Reason;
    std::map<std::string, std::string> Files;
  };
  const auto add = [](testPackage& p, const std::string& name, const std::string& content) {
    p.Items.push_back(fileItem(name, content));
    p.Record.Entries.push_back(fileElement(name, content));
  };
  const auto addDir = [](testPackage& p, const std::string& name) {
    p.Items.push_back(dirItem(name));
    p.Record.Entries.push_back(dirElement(name));
  };
  const std::vector<twoPackages> cases = {
      // The link is refused with its package, so the second package's folder is a plain folder.
      {"a link out in one package, a file through it in the next",
       [&](testPackage& first, testPackage& second, const fs::path& outside) {
         first.Items.push_back(rawItem("odkaz", '2', "", outside.string()));
         add(second, "odkaz/uniknutý.txt", data);
       },
       1,
       craftedtar::refusedType("odkaz"),
       {{"odkaz/uniknutý.txt", data}}},
      {"a hard link in one package, data written through it in the next",
       [&](testPackage& first, testPackage& second, const fs::path& outside) {
         first.Items.push_back(rawItem("tvrdý", '1', "", (outside / u8"cieľ.txt").string()));
         add(second, "tvrdý", data);
       },
       1,
       craftedtar::refusedType("tvrdý"),
       {{"tvrdý", data}}},
      {"the Kelvin sign, then a small k",
       [&](testPackage& first, testPackage& second, const fs::path&) {
         add(first, "\u212A.txt", data);
         add(second, "k.txt", "iný");
       },
       2,
       "Duplicitný súbor medzi balíkmi: \"k.txt\"",
       {{"\u212A.txt", data}}},
      {"a title-case digraph folder, then a lower-case digraph file",
       [&](testPackage& first, testPackage& second, const fs::path&) {
         addDir(first, "\u01C5");
         add(first, "\u01C5/a.txt", data);
         add(second, "\u01C6", "iný");
       },
       2,
       craftedtar::nameConflict("\u01C5", "\u01C6"),
       {{"\u01C5/a.txt", data}}},
      {"a folder, then a file of its name",
       [&](testPackage& first, testPackage& second, const fs::path&) {
         addDir(first, "d");
         add(first, "d/a.txt", data);
         add(second, "d", "iný");
       },
       2,
       craftedtar::nameConflict("d", "d"),
       {{"d/a.txt", data}}},
      {"a file, then a folder of its name with a file in it",
       [&](testPackage& first, testPackage& second, const fs::path&) {
         add(first, "d", data);
         addDir(second, "d");
         add(second, "d/a.txt", "iný");
       },
       2,
       craftedtar::nameConflict("d", "d"),
       {{"d", data}}},
      {"sharp s, then SS: two names",
       [&](testPackage& first, testPackage& second, const fs::path&) {
         add(first, "Straße.txt", data);
         add(second, "STRASSE.TXT", "iný");
       },
       0,
       "",
       {{"Straße.txt", data}, {"STRASSE.TXT", "iný"}}},
  };
  for (const twoPackages& c : cases) {
    SCOPED_TRACE(c.Name);
    const restoreScene scene;
    testPackage first = jobPackage(1, 2), second = jobPackage(2, 2);
    c.Fill(first, second, scene.Outside);
    restoretest::writeDisc(scene.Disc, {first.tar(), second.tar()}, 2, bytesOf(c.Files));
    const Result<jobRestoreResult> outcome = restoreJob(Context(), scene.Disc, scene.Target, "", {}, {});
    if (c.RefusedIndex == 0) {
      ASSERT_TRUE(outcome) << outcome.error().message();
      EXPECT_EQ(outcome->Problems, std::vector<packageProblem>{});
      EXPECT_FALSE(outcome->Partial);
      EXPECT_EQ(filesIn(outcome->Output), c.Files);
    } else {
      expectRefusedWhole(outcome, c.RefusedIndex, c.Reason, c.Files);
    }
    scene.expectNothingOutside();
  }
}

// A package of one job without split files: folders, a file of several blocks, an empty one.
testPackage smallJobPackage() {
  testPackage p = jobPackage(1, 1);
  p.addDir("Účty");
  p.addFile("Účty/faktúra.txt", restoretest::contentOf(3 * 512 + 17, 71));
  p.addFile("a.txt", "prvý súbor\n");
  p.addFile("prázdny", "");
  return p;
}

// Every cut fails twice over: against the manifest that lists the whole package, and against one
// that lists the cut file as it is, as if the package had been cut before it was listed.
TEST(RestoreCrafted, AJobPackageCutAtAnyBlockIsNeverPublished) {
  const std::string whole = smallJobPackage().tar();
  ASSERT_EQ(whole.size() % kTarBlockSize, 0u);
  for (std::size_t cut = 0; cut < whole.size(); cut += kTarBlockSize) {
    SCOPED_TRACE(cut);
    const std::string shortened = whole.substr(0, cut);
    for (const bool listedAsCut : {false, true}) {
      const restoreScene scene;
      restoretest::writeDisc(scene.Disc, {listedAsCut ? shortened : whole}, 3, 3 * 512 + 17 + 11);
      fs::resize_file(scene.Disc / "ARCHIV" / packageFileName(1, false), cut);
      const Result<jobRestoreResult> outcome = restoreJob(Context(), scene.Disc, scene.Target, "", {}, {});
      if (!outcome && listedAsCut) {
        // A package too short to be one cannot even be listed: the manifest is refused first.
        EXPECT_EQ(outcome.error().message(), "Chybný záznam balíka 1");
        EXPECT_TRUE(fs::is_empty(scene.Target));
      } else {
        expectRefusedWhole(outcome, 1,
                           listedAsCut ? std::string() : std::string("Veľkosť balíka nesúhlasí s manifestom"), {});
      }
      scene.expectNothingOutside();
    }
  }
}

// The older archive cut after any block of its encrypted file: the age stream proves its own end,
// so no cut passes and no folder is left.
TEST(RestoreCrafted, AnOlderArchiveCutAtAnyBlockIsNeverPublished) {
  const restoreScene source;
  const std::string plain = readertest::tarStream(
      {readertest::dirItem("Účty"), readertest::fileItem("Účty/faktúra.txt", restoretest::contentOf(70'000, 72)),
       readertest::fileItem("a.txt", "prvý súbor\n")});
  const std::string encrypted = readertest::encryptCheaply(plain, singletest::kPassphrase);
  {
    const fs::path archive = source.Dir.path() / u8"archív.tar.age";
    restoretest::writeFile(archive, encrypted);
    const Result<restoreResult> outcome =
        restoreWithVerification(Context(), archive, source.Target, singletest::kPassphrase, {});
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_EQ(outcome->Files, 2);
  }
  for (std::size_t cut = 0; cut < encrypted.size(); cut += kTarBlockSize) {
    SCOPED_TRACE(cut);
    const restoreScene scene;
    const fs::path archive = scene.Dir.path() / u8"archív.tar.age";
    restoretest::writeFile(archive, encrypted.substr(0, cut));
    const Result<restoreResult> outcome =
        restoreWithVerification(Context(), archive, scene.Target, singletest::kPassphrase, {});
    ASSERT_FALSE(outcome) << "accepted";
    EXPECT_TRUE(fs::is_empty(scene.Target));
    scene.expectNothingOutside();
  }
}

}  // namespace
}  // namespace custodex
