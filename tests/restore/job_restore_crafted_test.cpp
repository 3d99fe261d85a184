// Restores of packages made by hand: a second package that collides with the first (the same file,
// letter case, a file where a folder is, parts of large files that disagree, sizes and counts beyond
// the manifest), packages that try to write outside the restore (parent folders, absolute names,
// links), and large files whose parts do not add up. The first package is always restored, nothing
// of a refused package is published, and nothing appears outside the target.
#include "restore/job_restore.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/format.hpp"
#include "package/reader_testkit.hpp"
#include "platform/paths.hpp"
#include "restore/restore_publish.hpp"
#include "restore/restore_testkit.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using readertest::chunkSpec;
using readertest::testPackage;
using restoretest::filesIn;
using restoretest::manifestHeader;
using restoretest::namesIn;
using restoretest::scratch;
using restoretest::writeManifest;

// The lengths of these four contents are repeated as literals in kSourceBytes, and the film's
// length again in filmPart, so a changed size has to be changed in those places too.
const std::string kPhoto = restoretest::contentOf(1'200, 41);
const std::string kReport = restoretest::contentOf(700, 42);
const std::string kInnocent = restoretest::contentOf(300, 43);
const std::string kFilm = restoretest::contentOf(2'500, 44);

// Both parts share the path, the file ID and the sizes; the part number alone tells them apart.
// With parts of 1,500 bytes in a file of 2,500, part 1 covers bytes 0 to 1,499 and part 2 the
// remaining 1,000.
chunkSpec filmPart(std::int64_t part) {
  return {.Path = "Video/film.mp4",
          .FileID = "00000000000000f1",
          .Part = part,
          .Parts = 2,
          .PartSize = 1'500,
          .FileSize = 2'500};
}

// The package count is fixed at 2 because the tests here put exactly two packages on the disc.
// Both carry the same archive ID, so a refusal comes from the second package's content and not
// from a foreign archive.
testPackage emptyPackage(std::int64_t index) {
  testPackage p;
  p.Record.ArchiveID = std::string(restoretest::kArchiveID);
  p.Record.PackageIndex = index;
  p.Record.PackageCount = 2;
  return p;
}

// A folder, two files and the first part of the film.
testPackage firstPackage() {
  testPackage p = emptyPackage(1);
  p.addDir("Foto");
  p.addFile("Foto/a.jpg", kPhoto);
  p.addFile("správa.txt", kReport);
  // Without part 2 from the second package the film can't be completed, so it counts as failed
  // wherever that package is refused.
  p.addChunk(filmPart(1), kFilm);
  return p;
}

// The film is left out on purpose: the first package alone holds just one of its two parts, and an
// incomplete large file must not appear in the output.
const std::map<std::string, std::string> kFirstFiles = {{"Foto/a.jpg", kPhoto}, {"správa.txt", kReport}};

// Four files (photo, report, film, innocent) with every byte they hold.
constexpr std::int64_t kFileCount = 4;
// This comes to 4,700 bytes and goes into the manifest of each disc written here, whatever the
// packages really hold. A test that expects a complete restore must therefore restore exactly this
// many bytes.
const std::int64_t kSourceBytes = 1'200 + 700 + 2'500 + 300;

// The target is kept beside the outcome so that a test can also look at what lies next to the
// published folder.
struct restored {
  fs::path Target;
  Result<jobRestoreResult> Outcome;
};

// Puts both packages on one disc and restores with an empty password, no prompt and no progress
// function. The folder names "disk01" and "cieľ" are the ones strayFiles leaves out of its search,
// so they have to change together.
restored restoreDisc(const fs::path& base, const std::vector<std::string>& tars, std::int64_t fileCount = kFileCount) {
  const fs::path disc = base / "disk01";
  restoretest::writeDisc(disc, tars, fileCount, kSourceBytes);
  const fs::path target = base / u8"cieľ";
  fs::create_directories(testing::diskPath(target));
  return {target, restoreJob(Context(), disc, target, "", {}, {})};
}

// Reason is the complete expected text, compared for equality. FileCount is the number of files
// the manifest claims: raised where a case brings one more file name, lowered to 3 where the count
// itself must be exceeded.
struct conflictCase {
  std::string Name;
  std::function<void(testPackage&)> Add;  // after the innocent file
  std::string Reason;
  std::int64_t FileCount = kFileCount;
};

// The first name is the one the first package already holds, the second the one that collides with
// it.
std::string nameConflict(std::string_view first, std::string_view second) {
  return sprintf("Konflikt názvov %q a %q (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)", first, second);
}

TEST(JobRestoreCrafted, SecondPackageThatCollidesIsRefusedWhole) {
  const std::string other = restoretest::contentOf(900, 50);
  // The photo, the report, the film and the innocent file make four names. With 3 listed, the
  // innocent file is already one too many, so the last two cases expect the count as the reason,
  // even though the very last one also repeats a file.
  const std::vector<conflictCase> cases = {
      {"the same file again", [&](testPackage& p) { p.addFile("správa.txt", other); },
       "Duplicitný súbor medzi balíkmi: \"správa.txt\""},
      {"a file differing in letter case", [&](testPackage& p) { p.addFile("SPRÁVA.TXT", other); },
       "Duplicitný súbor medzi balíkmi: \"SPRÁVA.TXT\""},
      {"a file where a folder is, in other letter case", [&](testPackage& p) { p.addFile("foto", other); },
       nameConflict("Foto", "foto")},
      {"a folder differing in letter case", [&](testPackage& p) { p.addDir("FOTO"); }, nameConflict("Foto", "FOTO")},
      {"a file below a restored file", [&](testPackage& p) { p.addFile("správa.txt/vnútri.txt", other); },
       nameConflict("správa.txt", "správa.txt")},
      {"a large file over a restored file",
       [&](testPackage& p) {
         // The 900 bytes of `other` are declared as two parts of 450. The part is consistent in
         // itself, so what remains to refuse is its path, which already belongs to an ordinary
         // restored file.
         p.addChunk({.Path = "správa.txt",
                     .FileID = "00000000000000f2",
                     .Part = 1,
                     .Parts = 2,
                     .PartSize = 450,
                     .FileSize = 900},
                    other);
       },
       "Konflikt rozdelených súborov: \"správa.txt\""},
      {"a known large file under another name",
       [&](testPackage& p) {
         // The file ID stays that of the film while the path changes. The new path is a fifth
         // name, so the manifest lists five files here and the expected reason stays the identity
         // mismatch and not the count.
         chunkSpec part = filmPart(2);
         part.Path = "Video/iný film.mp4";
         p.addChunk(part, kFilm);
       },
       "Nezhoda identifikácie veľkého súboru", kFileCount + 1},
      {"a part restored before", [&](testPackage& p) { p.addChunk(filmPart(1), kFilm); },
       "Duplicitná časť veľkého súboru"},
      {"a large file claiming a huge size",
       [&](testPackage& p) {
         // The claimed size of 10^15 bytes is far above the 4,700 the manifest gives for the whole
         // job, although the part itself carries only 900. One more file is listed because this is
         // a new name as well.
         p.addChunk({.Path = "obrovský.bin",
                     .FileID = "00000000000000f3",
                     .Part = 1,
                     .Parts = 2,
                     .PartSize = 900,
                     .FileSize = 1'000'000'000'000'000},
                    other);
       },
       "Veľkosť súboru prekračuje údaje zákazky", kFileCount + 1},
      {"more files than the manifest lists", [&](testPackage&) {}, "Počet súborov prekračuje manifest zákazky", 3},
      {"too many files outweighs the entry's own fault", [&](testPackage& p) { p.addFile("správa.txt", other); },
       "Počet súborov prekračuje manifest zákazky", 3},
  };
  for (const conflictCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    testPackage second = emptyPackage(2);
    // A good entry goes in ahead of the colliding one, so the file comparison below shows that a
    // refused package loses its valid files too.
    second.addFile("nevinný.txt", kInnocent);
    c.Add(second);
    const restored r = restoreDisc(dir.path(), {firstPackage().tar(), second.tar()}, c.FileCount);
    // A refused package doesn't make the restore fail: the call succeeds and the refusal is
    // reported in Problems.
    ASSERT_TRUE(r.Outcome) << r.Outcome.error().message();
    const jobRestoreResult& result = *r.Outcome;
    // The expected problem names package 2 on disc 1. Comparing the whole list also proves that
    // the first package raised no problem.
    EXPECT_EQ(result.Problems, (std::vector<packageProblem>{{2, 1, c.Reason}}));
    // The first package whole, the film without its second part not at all, nothing of the second.
    EXPECT_EQ(filesIn(pathFromText(result.Output)), kFirstFiles);
    EXPECT_EQ(result.Files, 2);
    // Whatever the manifest lists beyond the two published files counts as failed: 2 of 4, 3 of 5
    // or 1 of 3.
    EXPECT_EQ(result.Failed, c.FileCount - 2);
    EXPECT_TRUE(result.Partial);
    EXPECT_TRUE(testing::textOf(pathFromText(result.Output).filename()).starts_with(kPartialRestorePrefix));
  }
}

// Repeating a folder with the same spelling is allowed, unlike the colliding names above. The
// result is complete because the totals fit: two files from the first package, b.jpg and the film
// make 4, and b.jpg reuses the 300 bytes of kInnocent, which keeps the sum at 4,700.
TEST(JobRestoreCrafted, SameFolderInTwoPackagesAndAFilmFromBoth) {
  const tempDir dir = scratch();
  testPackage second = emptyPackage(2);
  second.addDir("Foto");
  second.addFile("Foto/b.jpg", kInnocent);
  second.addChunk(filmPart(2), kFilm);
  const restored r = restoreDisc(dir.path(), {firstPackage().tar(), second.tar()});
  ASSERT_TRUE(r.Outcome) << r.Outcome.error().message();
  std::map<std::string, std::string> expected = kFirstFiles;
  expected["Foto/b.jpg"] = kInnocent;
  expected["Video/film.mp4"] = kFilm;
  EXPECT_EQ(filesIn(pathFromText(r.Outcome->Output)), expected);
  EXPECT_EQ(r.Outcome->Files, 4);
  EXPECT_EQ(r.Outcome->Failed, 0);
  EXPECT_FALSE(r.Outcome->Partial);
  EXPECT_EQ(r.Outcome->Problems, std::vector<packageProblem>{});
}

// Here neither package is refused, so Problems stays empty and the innocent file is published. The
// film alone is lost: 3 files restored, 1 failed and a partial result.
TEST(JobRestoreCrafted, LargeFileWhosePartsDoNotAddUpIsNeverPublished) {
  struct badFilm {
    std::string Name;
    std::function<void(testPackage& first, testPackage& second)> Spoil;
  };
  // In the overlapping case part 2 holds 1,000 bytes, so an offset of 500 makes it claim bytes 500
  // to 1,499, all inside part 1, while nothing claims bytes 1,500 to 2,499.
  const std::vector<badFilm> cases = {
      {"the whole file's digest does not match",
       [](testPackage& first, testPackage& second) {
         // Both parts get the same wrong digest. They still agree with each other, so the mismatch
         // can only show against the joined file.
         const std::string wrong = restoretest::digestOf("iný film");
         first.element(readertest::chunkName(filmPart(1))).FileSha256 = wrong;
         second.element(readertest::chunkName(filmPart(2))).FileSha256 = wrong;
       }},
      {"the second part overlaps the first",
       [](testPackage&, testPackage& second) { second.element(readertest::chunkName(filmPart(2))).Offset = 500; }},
      {"a gap between the parts",
       [](testPackage&, testPackage& second) { second.element(readertest::chunkName(filmPart(2))).Offset = 1'499; }},
      {"overlapping parts that still rebuild the right bytes",
       [](testPackage&, testPackage& second) {
         // The second part starts one byte early and carries that byte again: the bytes join to the
         // film, but the parts do not describe it.
         second.Items.pop_back();
         // The item and its record entry must be removed together. The film part was added last,
         // so the pops take it and leave the innocent file.
         second.Record.Entries.pop_back();
         chunkSpec early = filmPart(2);
         // A part size of 1,499 moves the start of part 2 to byte 1,499 and its length to 1,001,
         // while part 1 in the first package still ends with byte 1,499.
         early.PartSize = 1'499;
         second.addChunk(early, kFilm);
       }},
  };
  for (const badFilm& c : cases) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    testPackage first = firstPackage();
    testPackage second = emptyPackage(2);
    second.addFile("nevinný.txt", kInnocent);
    second.addChunk(filmPart(2), kFilm);
    // The packages have to be changed before tar() turns them into bytes.
    c.Spoil(first, second);
    const restored r = restoreDisc(dir.path(), {first.tar(), second.tar()});
    ASSERT_TRUE(r.Outcome) << r.Outcome.error().message();
    std::map<std::string, std::string> expected = kFirstFiles;
    expected["nevinný.txt"] = kInnocent;
    EXPECT_EQ(filesIn(pathFromText(r.Outcome->Output)), expected);
    EXPECT_EQ(r.Outcome->Files, 3);
    EXPECT_EQ(r.Outcome->Failed, 1);
    EXPECT_TRUE(r.Outcome->Partial);
    EXPECT_EQ(r.Outcome->Problems, std::vector<packageProblem>{});
  }
}

// Every file of the scratch folder outside the disc, the target and the sources: where an escape
// would land.
std::vector<std::string> strayFiles(const fs::path& base) {
  std::vector<std::string> stray;
  const fs::path root = testing::diskPath(base);
  // The iterator is advanced by hand because disable_recursion_pending is a member of the
  // iterator, which a range-based loop would not expose.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = testing::textOf(it->path().filename());
    if (it->is_directory() && (name == "disk01" || name == "cieľ")) {
      it.disable_recursion_pending();
      continue;
    }
    // Folders are walked but not reported, so the empty "mimo" folder that the escape test creates
    // doesn't count as stray.
    if (!it->is_directory()) stray.push_back(testing::textOf(fs::relative(it->path(), root)));
  }
  return stray;
}

TEST(JobRestoreCrafted, PackagesThatReachOutsideAreRefused) {
  using readertest::fileItem;
  using readertest::rawItem;
  // Both functions receive the outside folder because the absolute name and the link target depend
  // on the scratch folder, which is new for each case.
  struct escapeCase {
    std::string Name;
    std::function<std::vector<readertest::tarItem>(const fs::path& outside)> Items;
    std::function<std::string(const fs::path& outside)> Reason;
  };
  // The expected text stops after the colon, since the test compares only the beginning of the
  // reason. The name is captured by value because the returned function outlives this call.
  const auto unsupportedName = [](std::string name) {
    return [name](const fs::path&) { return sprintf("Nepodporovaný názov %q: ", name); };
  };
  const std::vector<escapeCase> cases = {
      {"a parent folder in the name",
       [](const fs::path&) { return std::vector{rawItem("../uniknutý.txt", '0', kInnocent)}; },
       unsupportedName("../uniknutý.txt")},
      {"a parent folder deeper in the name",
       [](const fs::path&) { return std::vector{rawItem("Foto/../../mimo/uniknutý.txt", '0', kInnocent)}; },
       unsupportedName("Foto/../../mimo/uniknutý.txt")},
      {"an absolute name",
       [](const fs::path& outside) {
         return std::vector{rawItem(pathText(outside / u8"uniknutý.txt"), '0', kInnocent)};
       },
       [](const fs::path& outside) {
         return sprintf("Nepodporovaný názov %q: ", pathText(outside / u8"uniknutý.txt"));
       }},
      {"a part's name leaving the chunk folder",
       [](const fs::path&) { return std::vector{rawItem(".custodex/chunks/../../uniknutý.txt", '0', kInnocent)}; },
       unsupportedName(".custodex/chunks/../../uniknutý.txt")},
      {"a symbolic link to the outside and a file through it",
       [](const fs::path& outside) {
         // The link comes first, so an extractor that created it would write the following file
         // through it into the outside folder. The expected reason names the link itself.
         return std::vector{rawItem("odkaz", '2', "", pathText(outside)), fileItem("odkaz/uniknutý.txt", kInnocent)};
       },
       [](const fs::path&) { return std::string("Nepodporovaný typ TAR: \"odkaz\""); }},
      {"a hard link to a restored file",
       [](const fs::path&) { return std::vector{rawItem("tvrdý", '1', "", "správa.txt")}; },
       [](const fs::path&) { return std::string("Nepodporovaný typ TAR: \"tvrdý\""); }},
  };
  for (const escapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    const fs::path outside = dir.path() / "mimo";
    fs::create_directories(testing::diskPath(outside));
    testPackage second = emptyPackage(2);
    second.addFile("nevinný.txt", kInnocent);
    // This replaces the items that addFile created but keeps the record entry, so the innocent
    // file has to be put back in front. The crafted items have no record entry of their own.
    second.Items = c.Items(outside);
    second.Items.insert(second.Items.begin(), fileItem("nevinný.txt", kInnocent));
    const restored r = restoreDisc(dir.path(), {firstPackage().tar(), second.tar()});
    ASSERT_TRUE(r.Outcome) << r.Outcome.error().message();
    ASSERT_EQ(r.Outcome->Problems.size(), 1u);
    EXPECT_EQ(r.Outcome->Problems[0].Index, 2);
    EXPECT_TRUE(r.Outcome->Problems[0].Reason.starts_with(c.Reason(outside))) << r.Outcome->Problems[0].Reason;
    EXPECT_EQ(filesIn(pathFromText(r.Outcome->Output)), kFirstFiles);
    // A name that climbs one level out of the output folder would land in the target, which
    // strayFiles skips. This check covers the target, the next one the rest of the scratch folder.
    EXPECT_EQ(namesIn(r.Target), std::set<std::string>{testing::textOf(pathFromText(r.Outcome->Output).filename())});
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace custodex
