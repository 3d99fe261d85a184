// The whole way from a user's selection to disc folders ready for burning, on real files, checked
// from outside: a selection with names that Windows refuses or that collide, its portable names,
// packages small enough that files are split, written and read back, then laid out on several
// discs in one and in two sets. The result must satisfy sha256sum, the check's reference reader,
// GNU tar, and must never overwrite anything that was in its way. Linux alone: the selection holds
// names that no Windows folder can, and sha256sum and GNU tar judge the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/json/strict.hpp"
#include "media/media.hpp"
#include "media/preparation_testkit.hpp"
#include "media/reference_records.hpp"
#include "media/sha256sum_checks.hpp"
#include "media/verified_write.hpp"
#include "media/web_export.hpp"
#include "names/portable_component.hpp"
#include "names/portable_names.hpp"
#include "package/package_manifest.hpp"
#include "package/package_reader.hpp"
#include "package/package_writer.hpp"
#include "package/planning.hpp"
#include "package/split_hash.hpp"
#include "verify/reference_validation.hpp"

namespace custodex {
namespace {

using namespace preparationtest;

constexpr std::int64_t kPackageLimit = 65'536;

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Tools run in a UTF-8 locale, so that none of them rewrites names outside ASCII.
testing::ProcessResult run(const std::vector<std::string>& command) {
  std::vector<std::string> args = {"LC_ALL=C.UTF-8"};
  args.insert(args.end(), command.begin(), command.end());
  return testing::runProcess("env", args);
}

// The selection, relative to the sources folder: three selected folders, two of them with the
// same name, and names of every awkward kind.
std::map<std::string, std::string> selectionFiles() {
  std::map<std::string, std::string> files = {
      {"a/Projekt/zmluva<2024>.txt", "zmluva s lomenými zátvorkami"},
      {"a/Projekt/otázka?.txt", "otázka"},
      {"a/Projekt/čas 10:30.txt", "čas"},
      {"a/Projekt/hviezda*|rúra.txt", "hviezda"},
      {"a/Projekt/spätná\\lomka.txt", "lomka"},
      {"a/Projekt/koniec.", "bodka na konci"},
      {"a/Projekt/medzera ", "medzera na konci"},
      {"a/Projekt/CON", "zariadenie"},
      {"a/Projekt/aux.txt", "zariadenie s príponou"},
      {"a/Projekt/Nul.log", "zariadenie inak písané"},
      {"a/Projekt/Readme.md", "malé písmená"},
      {"a/Projekt/README.md", "veľké písmená"},
      {"a/Projekt/Data/x.bin", contentOf(5'000, 1)},
      {"a/Projekt/data/y.bin", contentOf(6'000, 2)},
      {"a/Projekt/prázdny.txt", ""},
      {"a/Projekt/" + repeat("ž", 127) + "a", "najdlhší možný názov"},
      {"a/Projekt/veľký.bin", contentOf(300'000, 3)},
      {"a/Projekt/obrovský súbor.bin", contentOf(150'001, 4)},
      {"b/Projekt/zmluva.txt", "druhý projekt"},
      {"b/Projekt/Podpriečinok/poznámka.txt", contentOf(40'000, 5)},
  };
  // A path deeper than an archive allows for a long name at its bottom: the name is shortened.
  std::string deep = "hlboky";
  for (int i = 0; i < 11; ++i) deep += "/" + repeat(std::string(1, static_cast<char>('a' + i)), 255);
  files[deep + "/" + repeat("dlhý", 42) + ".txt"] = contentOf(3'000, 6);
  return files;
}

// An archive written once for all tests: the scanned and named selection, its packages and the job
// manifest as the creation job hands them to the media preparation.
struct writtenArchive {
  tempDir Root;
  sourcePlan Plan;
  std::map<std::string, fs::path> SourceOf;  // archive name of every file → the file on disk
  std::set<std::string> Folders;             // archive names of the folders
  jobManifest Manifest;                      // packages written and read back, no discs
  std::vector<fs::path> PackageFiles;
  creationOptions Options;
};

packageManifest recordFor(const jobManifest& manifest, std::int64_t index) {
  return packageManifest{.Schema = std::string(kPackageSchema),
                         .FormatVersion = kPackageFormatVersion,
                         .ArchiveID = manifest.ArchiveID,
                         .PackageIndex = index,
                         .PackageCount = manifest.PackageCount,
                         .Encryption = manifest.Encryption};
}

std::unique_ptr<writtenArchive> writeArchive() {
  auto archive = std::make_unique<writtenArchive>();
  archive->Root = mustHave(tempDir::make("/tmp", "cxe2e"), "scratch");
  const fs::path root = fs::canonical(archive->Root.path());
  for (const auto& [name, content] : selectionFiles()) writeFile(root / "zdroje" / name, content);
  fs::create_directories(root / u8"zdroje/a/Projekt/prázdny priečinok");
  fs::create_directories(root / "vystupy");

  const Context ctx;
  const std::vector<std::string> selection = {(root / "zdroje/a/Projekt").string(),
                                              (root / "zdroje/b/Projekt").string(), (root / "zdroje/hlboky").string()};
  archive->Plan = mustHave(preparePortableSources(ctx, selection, root / "vystupy"), "names");
  for (const sourceItem& item : archive->Plan.items) {
    if (item.info.isDirectory())
      archive->Folders.insert(item.name);
    else
      archive->SourceOf[item.name] = fs::path(item.root->path()) / item.local;
  }

  std::vector<plannedPackage> packages = mustHave(planPackages(ctx, archive->Plan, false, kPackageLimit), "plan");
  mustHave(hashSplitSources(ctx, archive->Plan, packages), "split files");

  jobManifest& manifest = archive->Manifest;
  manifest = unassignedManifest(false);
  manifest.ArchiveID = mustHave(randomID(), "archive id");
  manifest.OriginalFileCount = static_cast<std::int64_t>(archive->SourceOf.size());
  manifest.SourceBytes = archive->Plan.bytes;
  manifest.PackageCount = static_cast<std::int64_t>(packages.size());
  archive->Options.Medium = "dvd";
  archive->Options.NamesApproved = true;
  archive->Options.PackageLimit = kPackageLimit;
  fs::create_directories(root / "baliky");
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i) + 1;
    const fs::path file = root / "baliky" / packageFileName(index, false);
    const packageInfo info = mustHave(writePackage(ctx, {.Plan = archive->Plan,
                                                         .Package = packages[i],
                                                         .Limit = kPackageLimit,
                                                         .Record = recordFor(manifest, index),
                                                         .Output = file,
                                                         .Options = archive->Options}),
                                      file.string());
    mustHave(readPackageFile(ctx, {.Path = file, .Job = &manifest, .Listed = &info}), "read back " + file.string());
    manifest.Packages.push_back(info);
    archive->PackageFiles.push_back(file);
  }
  archive->Options.Programs = writeDistributionPrograms(root / "distribucia");
  return archive;
}

writtenArchive& archive() {
  static const std::unique_ptr<writtenArchive> written = writeArchive();
  return *written;
}

// A new output folder holding copies of the packages, as the creation job leaves it, with a test
// capacity that puts about three packages on a disc.
preparationInput outputFor(const std::string& name, int sets) {
  writtenArchive& a = archive();
  // The archive is STANDARD: its options carry no password, and these are all it sets.
  preparationInput input{.Output = a.Root.path() / "vystupy" / name,
                         .Manifest = a.Manifest,
                         .Options = {.NamesApproved = a.Options.NamesApproved,
                                     .Medium = a.Options.Medium,
                                     .Programs = a.Options.Programs,
                                     .PackageLimit = a.Options.PackageLimit}};
  fs::create_directories(input.Output / "ARCHIV");
  for (const fs::path& file : a.PackageFiles)
    mustHave(copyVerified(Context(), file, input.Output / "ARCHIV" / file.filename(), kFileMode), file.string());
  input.Options.Sets = sets;
  input.Options.TestCapacity = capacityLeaving(input.Manifest, input.Options, 3 * kPackageLimit);
  return input;
}

std::vector<fs::path> discFolders(const preparationInput& in, int sets) {
  std::vector<fs::path> folders;
  for (int set = 1; set <= sets; ++set)
    for (const discInfo& disc : in.Manifest.Discs)
      folders.push_back(preparedDiscDir(in.Output, in.Manifest, set, disc.Index));
  return folders;
}

// Inside the disc folders everything is open to every reader, as a burned disc keeps it: every file
// 0644 but the programs that must run (0755), every folder 0755. Beside them the files stay the
// operator's own (0600).
void expectPermissions(const fs::path& out) {
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    const std::string top = entry.path().lexically_relative(out).begin()->string();
    const bool onDisc = top.starts_with("disk") || top.starts_with("sada");
    const bool executable = entry.is_directory() || name.ends_with(".run") || name.ends_with("age-linux");
    EXPECT_EQ(modeOf(entry.path()), !onDisc ? 0600u : executable ? 0755u : 0644u) << entry.path();
  }
}

// The disc folders as a check sees them: each passes sha256sum by itself, and the reference lists
// exactly what each folder holds.
void expectCheckableDiscs(const preparationInput& in, int sets) {
  const auto loaded = loadReference(in.Output / "predzapisova-referencia.json");
  ASSERT_EQ(failure(loaded), "");
  const prewriteReference& reference = loaded->Reference;
  EXPECT_EQ(reference.Manifest, in.Manifest);
  const std::vector<fs::path> folders = discFolders(in, sets);
  ASSERT_EQ(reference.Media.size(), folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(folders[i].string());
    EXPECT_EQ(checksumsFail(folders[i]), "");
    std::map<std::string, outsideFile> listed;
    for (const referenceFile& f : reference.Media[i].Files) listed[f.Path] = {f.SizeBytes, f.Sha256};
    EXPECT_EQ(listed, filesSeenBySha256sum(folders[i]));
    EXPECT_EQ(readFile(folders[i] / "manifest.json"), readFile(in.Output / "manifest.json"));
    EXPECT_EQ(readFile(folders[i] / "README.txt"), readFile(in.Output / "README.txt"));
  }
}

struct chunkPart {
  std::int64_t Part = 0;
  std::int64_t Offset = 0;
  std::int64_t Size = 0;
  fs::path File;
};

// Extracts every package of set 1 from its disc with GNU tar into a folder of its own, checks every
// entry against its package record and every file against its source, and joins split files with
// cat in part order: every source file comes back exactly once, byte for byte.
void expectGnuTarRestoresTheSources(const preparationInput& in) {
  const writtenArchive& a = archive();
  const fs::path extracted = in.Output.parent_path() / (in.Output.filename().string() + "-tar");
  std::set<std::string> restored;
  std::set<std::string> folders;
  std::map<std::string, std::vector<chunkPart>> parts;
  std::map<std::string, contentEntry> wholeFiles;
  for (const packageInfo& package : in.Manifest.Packages) {
    const fs::path file = preparedDiscDir(in.Output, in.Manifest, 1, package.Disc) / "ARCHIV" / package.Name;
    const fs::path target = extracted / std::to_string(package.Index);
    fs::create_directories(target);
    const auto tar = run({"tar", "-xf", file.string(), "-C", target.string()});
    ASSERT_EQ(tar.status, 0) << package.Name << ": " << tar.err;

    packageManifest record;
    ASSERT_EQ(failure(jsonStrict(readFile(target / ".custodex/package.json"), record)), "") << package.Name;
    EXPECT_EQ(record.PackageIndex, package.Index);
    // Every file tar extracted is the record itself or one of its entries, as large and with the
    // digest the record says.
    std::map<std::string, outsideFile> seen = filesSeenBySha256sum(target);
    EXPECT_EQ(seen.erase(".custodex/package.json"), 1u);
    std::map<std::string, outsideFile> recorded;
    for (const contentEntry& entry : record.Entries)
      if (entry.Kind != kEntryDirectory) recorded[entry.StoredPath] = {entry.SizeBytes, entry.Sha256};
    EXPECT_EQ(seen, recorded) << package.Name;

    for (const contentEntry& entry : record.Entries) {
      const fs::path stored = target / entry.StoredPath;
      if (entry.Kind == kEntryDirectory) {
        EXPECT_TRUE(fs::is_directory(stored)) << entry.Path;
        folders.insert(entry.Path);
        continue;
      }
      if (entry.Kind == kEntryChunk) {
        parts[entry.Path].push_back({entry.Part, entry.Offset, entry.SizeBytes, stored});
        wholeFiles[entry.Path] = entry;
      } else {
        EXPECT_EQ(readFile(stored), readFile(a.SourceOf.at(entry.Path))) << entry.Path;
        EXPECT_TRUE(restored.insert(entry.Path).second) << entry.Path;
      }
    }
  }
  ASSERT_FALSE(parts.empty()) << "nothing was split";
  for (auto& [path, pieces] : parts) {
    std::sort(pieces.begin(), pieces.end(), [](const chunkPart& x, const chunkPart& y) { return x.Part < y.Part; });
    const contentEntry& whole = wholeFiles.at(path);
    std::vector<std::string> command = {"sh", "-c", "out=$1; shift; cat \"$@\" > \"$out\"", "sh"};
    const fs::path joined = extracted / ("joined-" + whole.FileID);
    command.push_back(joined.string());
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].Part, static_cast<std::int64_t>(i) + 1) << path;
      EXPECT_EQ(pieces[i].Offset, offset) << path;
      offset += pieces[i].Size;
      command.push_back(pieces[i].File.string());
    }
    EXPECT_EQ(static_cast<std::int64_t>(pieces.size()), whole.Parts) << path;
    ASSERT_EQ(run(command).status, 0) << path;
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(joined)), whole.FileSize) << path;
    EXPECT_EQ(filesSeenBySha256sum(extracted).at(joined.filename().string()).Sha256, whole.FileSha256) << path;
    EXPECT_EQ(readFile(joined), readFile(a.SourceOf.at(path))) << path;
    EXPECT_TRUE(restored.insert(path).second) << path;
  }
  std::set<std::string> expected;
  for (const auto& [name, source] : a.SourceOf) expected.insert(name);
  EXPECT_EQ(restored, expected);
  EXPECT_EQ(folders, a.Folders);
}

TEST(DiscFoldersEndToEnd, NamesAreMadePortableAndFilesSplit) {
  const writtenArchive& a = archive();
  std::set<std::string> reasons;
  for (const nameChange& change : a.Plan.changes) reasons.insert(change.Reason);
  EXPECT_EQ(reasons, (std::set<std::string>{std::string(kReasonRefusedCharacters), std::string(kReasonTrailingDots),
                                            std::string(kReasonDeviceName), std::string(kReasonCollision),
                                            std::string(kReasonTooLong), std::string(kReasonParentChanged)}));
  EXPECT_TRUE(a.SourceOf.contains("Projekt (2)/zmluva.txt"));
  EXPECT_GE(a.Manifest.Packages.size(), 8u);
}

TEST(DiscFoldersEndToEnd, OneSetOnSeveralDiscs) {
  preparationInput in = outputFor("jedna-sada", 1);
  ASSERT_EQ(failure(prepareMedia(Context(), in.Output, in.Manifest, {}, in.Options)), "");
  ASSERT_GE(in.Manifest.Discs.size(), 3u);
  EXPECT_FALSE(fs::exists(in.Output / "sada02"));
  expectCheckableDiscs(in, 1);
  expectPermissions(in.Output);
  expectGnuTarRestoresTheSources(in);

  // Our own reader accepts every package where the disc holds it, as the manifest lists it.
  for (const packageInfo& package : in.Manifest.Packages) {
    const fs::path file = preparedDiscDir(in.Output, in.Manifest, 1, package.Disc) / "ARCHIV" / package.Name;
    EXPECT_EQ(failure(readPackageFile(Context(), {.Path = file, .Job = &in.Manifest, .Listed = &package})), "") << file;
  }
  webArchiveResult exported;
  ASSERT_EQ(failure(jsonStrict(readFile(in.Output / "vysledok-pripravy.json"), exported)), "");
  EXPECT_EQ(exported.Discs.size(), in.Manifest.Discs.size());
  EXPECT_EQ(exported.Archive.FileCount, static_cast<std::int64_t>(archive().SourceOf.size()));
}

TEST(DiscFoldersEndToEnd, TwoSetsDifferOnlyInTheirIdentity) {
  preparationInput in = outputFor("dve-sady", 2);
  ASSERT_EQ(failure(prepareMedia(Context(), in.Output, in.Manifest, {}, in.Options)), "");
  ASSERT_GE(in.Manifest.Discs.size(), 3u);
  expectCheckableDiscs(in, 2);
  expectPermissions(in.Output);
  expectGnuTarRestoresTheSources(in);

  for (const discInfo& disc : in.Manifest.Discs) {
    SCOPED_TRACE(disc.Label);
    const std::map<std::string, std::string> one = treeOf(preparedDiscDir(in.Output, in.Manifest, 1, disc.Index));
    const std::map<std::string, std::string> two = treeOf(preparedDiscDir(in.Output, in.Manifest, 2, disc.Index));
    std::set<std::string> differing;
    ASSERT_EQ(one.size(), two.size());
    for (const auto& [path, content] : one) {
      ASSERT_TRUE(two.contains(path)) << path;
      if (two.at(path) != content) differing.insert(path);
    }
    EXPECT_EQ(differing, (std::set<std::string>{"SHA256SUMS.txt", "medium.json"}));
  }
}

// Whatever stands in the way of a file the preparation would create makes it fail, unchanged, and
// no package is lost on the way.
TEST(DiscFoldersEndToEnd, NothingInTheWayIsOverwritten) {
  struct Case {
    const char* what;
    std::string path;  // relative to the output folder
  };
  const Case cases[] = {
      {"package on its disc", "disk01/ARCHIV/archive-000000001.tar"},
      {"README of the second disc", "disk02/README.txt"},
      {"program on the last disc", "disk03/PROGRAM/CUSTODEX-Linux.run"},
      {"checksum list", "disk01/SHA256SUMS.txt"},
      {"copy of set 2", "sada02/disk01/medium.json"},
      {"manifest beside the discs", "manifest.json"},
      {"reference", "predzapisova-referencia.json"},
      {"result export", "vysledok-pripravy.json"},
  };
  const std::string obstacle = "toto tu už bolo";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    preparationInput in = outputFor(std::string("prekazka-") + std::to_string(&c - cases), 2);
    writeFile(in.Output / c.path, obstacle);
    const Result<> r = prepareMedia(Context(), in.Output, in.Manifest, {}, in.Options);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(isExist(r.error())) << r.error().message();
    EXPECT_EQ(readFile(in.Output / c.path), obstacle);

    std::multiset<std::string> packages;
    for (const auto& entry : fs::recursive_directory_iterator(in.Output))
      if (entry.is_regular_file() && entry.path().filename().string().starts_with("archive-"))
        packages.insert(readFile(entry.path()));
    std::multiset<std::string> expected = {obstacle};
    if (!c.path.starts_with("disk01/ARCHIV/")) expected.clear();
    for (const fs::path& file : archive().PackageFiles) {
      // Set 2 may already hold copies of set 1's packages.
      const auto copies = std::count(packages.begin(), packages.end(), readFile(file));
      EXPECT_GE(copies, 1) << file;
      for (int i = 0; i < copies; ++i) expected.insert(readFile(file));
    }
    EXPECT_EQ(packages, expected);
  }
}

}  // namespace
}  // namespace custodex
