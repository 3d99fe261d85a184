// The pieces of a restore on their own: publishing the work folder without replacing anything,
// taking a work folder away, telling the target's own failures from a package's, where package files
// are looked for, and which names may be registered twice.
#include <gtest/gtest.h>

#include <functional>

#include "base/format.hpp"
#include "names/path_registry.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "restore/restore_checks.hpp"
#include "restore/restore_locate.hpp"
#include "restore/restore_publish.hpp"
#include "restore/restore_testkit.hpp"

namespace custodex {
namespace {

using namespace restoretest;

// The final name is the given prefix plus what identifies the work folder.
// ".Custodex-rozpracovane-4051" contributes only "4051", so the complete prefix gives
// "Custodex-obnova-4051". "rozpracované" does not start with the work prefix, so it is appended
// whole.
TEST(PublishDirectory, TakesTheWorkFoldersDigitsOrItsWholeName) {
  struct nameCase {
    std::string Work;
    std::string_view Prefix;
    std::string Final;
  };
  const std::vector<nameCase> cases = {
      {".Custodex-rozpracovane-4051", kCompleteRestorePrefix, "Custodex-obnova-4051"},
      {".Custodex-rozpracovane-4051", kPartialRestorePrefix, "Custodex-ciastocna-obnova-4051"},
      {"rozpracované", kCompleteRestorePrefix, "Custodex-obnova-rozpracované"},
  };
  for (const nameCase& c : cases) {
    SCOPED_TRACE(c.Work + " " + std::string(c.Prefix));
    // A new scratch folder for each case, since two of them use the same work name and the check
    // below expects a single entry.
    const tempDir dir = scratch();
    // The file sits one level down, so the checks also show that a nested tree arrives under the
    // final name unchanged.
    writeFile(dir.path() / pathFromText(c.Work) / "a" / u8"súbor.txt", "obsah");
    const auto published = publishDirectory(dir.path() / pathFromText(c.Work), c.Prefix);
    ASSERT_TRUE(published) << published.error().message();
    EXPECT_EQ(diskPath(*published), diskPath(dir.path() / pathFromText(c.Final)));
    // Only the final name may be left: the work folder has to be moved, so a copy beside it would
    // fail here.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{c.Final});
    EXPECT_EQ(filesIn(*published), (std::map<std::string, std::string>{{"a/súbor.txt", "obsah"}}));
  }
}

// A link in the way is in restore_parts_linux_test.cpp.
TEST(PublishDirectory, NeverReplacesWhatHasTheFinalName) {
  struct takenCase {
    std::string Name;
    std::function<void(const fs::path&)> Take;
  };
  // The empty folder is the delicate case: a plain POSIX rename silently replaces an empty
  // directory, so publishing must refuse a taken name by itself. A directory renamed onto a file
  // would fail anyway.
  const std::vector<takenCase> cases = {
      {"an empty folder", [](const fs::path& p) { fs::create_directory(testing::diskPath(p)); }},
      {"a file", [](const fs::path& p) { writeFile(p, "cudzí"); }},
  };
  for (const takenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    const fs::path work = dir.path() / ".Custodex-rozpracovane-77";
    writeFile(work / u8"súbor.txt", "obsah");
    const fs::path final = dir.path() / "Custodex-obnova-77";
    c.Take(final);
    const auto published = publishDirectory(work, kCompleteRestorePrefix);
    EXPECT_EQ(outcomeText(published), sprintf("Cieľ %q už existuje alebo nie je dostupný", pathText(final)));
    // A refused publish leaves the work folder where it was with its content intact, and whatever
    // held the final name stays too.
    EXPECT_EQ(readFile(work / u8"súbor.txt"), "obsah");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{".Custodex-rozpracovane-77", "Custodex-obnova-77"}));
  }
}

// A successful removal hands back the cause itself, with no text added. The branch where the
// folder stays behind needs a path that cannot be reached and is tested in
// restore_parts_linux_test.cpp.
TEST(RemovePartial, RemovesTheFolderOrNamesTheFolderLeftBehind) {
  const tempDir dir = scratch();
  const Error cause = errorf("Obnova zlyhala: %w", errContextCanceled);

  const fs::path work = dir.path() / ".Custodex-rozpracovane-1";
  writeFile(work / "a" / "b" / u8"súbor.txt", "obsah");
  const Error removed = removePartial(work, cause);
  // sameAs asks for the very same error, stricter than an equal message or a match through is().
  EXPECT_TRUE(removed.sameAs(cause));
  EXPECT_FALSE(fs::exists(testing::diskPath(work)));
}

// The verdict follows the operation's name and the presence of a path, not the error code: EIO
// counts under "sync" but not under "read", and ENOSPC under "write" does not count once the path
// is empty. "openat" counts while "open", used here for the package file, does not.
TEST(IsStorageFailure, OnlyOperationsThatCarryDataToTheTarget) {
  struct failureCase {
    std::string Name;
    Error Err;
    bool Storage;
  };
  // These two are shared by the plain, wrapped and joined rows. In the joined row the read error
  // comes first and the wrapped write second, so the search must look through every branch and not
  // stop at the first error.
  const Error write = makeSystemError("write", "/cieľ/súbor", ENOSPC);
  const Error read = makeSystemError("read", "/disk/ARCHIV/archive-000000001.tar", EIO);
  const std::vector<failureCase> cases = {
      {"sync", makeSystemError("sync", "/cieľ/súbor", EIO), true},
      {"fsync", makeSystemError("fsync", "/cieľ/súbor", EIO), true},
      {"mkdir", makeSystemError("mkdir", "/cieľ/.Custodex-rozpracovane-1", EACCES), true},
      {"write", write, true},
      {"openat", makeSystemError("openat", "/cieľ/a", EROFS), true},
      {"rename", makeSystemError("rename", "/cieľ/a", EXDEV), true},
      {"mkdirat", makeSystemError("mkdirat", "/cieľ/a", ENOSPC), true},
      {"renameat", makeSystemError("renameat", "/cieľ/a", ENOSPC), true},
      {"wrapped", errorf("Čítanie balíka: %w", write), true},
      {"second of joined errors", *joinErrors({read, errorf("Zápis: %w", write)}), true},
      {"open of the package file", makeSystemError("open", "/disk/ARCHIV/archive-000000001.tar", ENOENT), false},
      {"read of a disc", read, false},
      {"stat", makeSystemError("fstatat", "/cieľ/a", EACCES), false},
      {"close", makeSystemError("close", "/cieľ/a", EIO), false},
      {"a write without a path", makeSystemError("write", "", ENOSPC), false},
      {"an integrity error", Error("SHA-256 nesúhlasí: balík je poškodený alebo nepatrí k tomuto manifestu"), false},
  };
  for (const failureCase& c : cases) EXPECT_EQ(isStorageFailure(c.Err), c.Storage) << c.Name;
}

// Candidates are created from the lowest priority to the highest, so each new file must win over
// all those already there. Reordering the steps would stop the test from proving the order.
TEST(LocatePackage, LooksInEachRootItsDiscFolderAndItsSiblingInThatOrder) {
  const tempDir dir = scratch();
  jobManifest job = manifestHeader(kArchiveID, false, 3);
  // Disc 3 is what makes "disk03" the folder to look in. The files written below are far shorter
  // than 2,048 bytes and are still found, so locating does not compare the size; it is no proof of
  // content.
  const packageInfo package{
      .Index = 4, .Name = packageFileName(4, false), .SizeBytes = 2'048, .Sha256 = std::string(64, 'a'), .Disc = 3};
  job.Packages = {package};
  const fs::path root = dir.path() / u8"koreň";
  const fs::path older = dir.path() / u8"starší";
  const auto place = [&](const fs::path& folder) {
    writeFile(folder / "ARCHIV" / pathFromText(package.Name), "balík");
    return folder / "ARCHIV" / pathFromText(package.Name);
  };
  // Both roots exist but hold nothing, so the first lookup shows that a package found nowhere
  // gives an empty path, not an error.
  fs::create_directories(testing::diskPath(root));
  fs::create_directories(testing::diskPath(older));

  EXPECT_EQ(locatePackage({root, older}, package, job), fs::path());
  const fs::path inOlder = place(older);
  EXPECT_EQ(locatePackage({root, older}, package, job), inOlder);
  // "disk03" lies beside both roots, yet it beats the copy inside the second one: all places of
  // the first root are tried before the next root.
  const fs::path sibling = place(dir.path() / "disk03");
  EXPECT_EQ(locatePackage({root, older}, package, job), sibling);
  const fs::path below = place(root / "disk03");
  EXPECT_EQ(locatePackage({root, older}, package, job), below);
  const fs::path itself = place(root);
  EXPECT_EQ(locatePackage({root, older}, package, job), itself);
  // Only a regular file counts (reached through a link too: restore_parts_linux_test.cpp).
  fs::remove(testing::diskPath(itself));
  // A directory now has the package's exact name in the best place. The search must pass over it
  // and go on to the next candidate instead of stopping.
  fs::create_directory(testing::diskPath(itself));
  EXPECT_EQ(locatePackage({root, older}, package, job), below);
  // Another disc's label is no place for this package.
  const fs::path elsewhere = dir.path() / "inde" / u8"koreň";
  // The same file name lies below the root in "disk02" and beside it in "disk01", but a package of
  // disc 3 is looked for only under its own label, so neither is taken.
  place(elsewhere / "disk02");
  place(dir.path() / "inde" / "disk01");
  EXPECT_EQ(locatePackage({elsewhere}, package, job), fs::path());
}

// A folder may come again with the same spelling, even after entries below it were added. Another
// case, or a file under a folder's name, is a conflict.
TEST(AddLogical, OnlyTheSameFolderSpelledAlikeMayComeAgain) {
  struct addition {
    std::string Path;
    bool Directory;
    std::string Outcome;
  };
  const std::string conflict =
      "Konflikt názvov \"Foto\" a \"%s\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)";
  // The order matters because all steps share one registry. After "FOTO" is refused, the next
  // message still names "Foto" as the holder, so a refused name does not replace the registered
  // one.
  const std::vector<addition> steps = {
      {"Foto", true, "<success>"},
      {"Foto", true, "<success>"},
      {"Foto/a.jpg", false, "<success>"},
      {"Foto", true, "<success>"},
      {"Foto/Leto", true, "<success>"},
      {"Foto/Leto", true, "<success>"},
      {"FOTO", true, sprintf(conflict, "FOTO")},
      {"foto", false, sprintf(conflict, "foto")},
      {"Foto", false, sprintf(conflict, "Foto")},
  };
  pathRegistry registry;
  for (const addition& step : steps) {
    SCOPED_TRACE(step.Path);
    EXPECT_EQ(outcomeText(addLogical(registry, step.Path, step.Directory)), step.Outcome);
  }
  // A file gets no such allowance: the second "a.txt" is refused although its spelling is
  // identical.
  pathRegistry fresh;
  EXPECT_EQ(outcomeText(addLogical(fresh, "a.txt", false)), "<success>");
  EXPECT_EQ(outcomeText(addLogical(fresh, "a.txt", false)),
            "Konflikt názvov \"a.txt\" a \"a.txt\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)");
}

}  // namespace
}  // namespace custodex
