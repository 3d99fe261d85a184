// The parts of a restore where Linux's file system answers as only it does: a package reached
// through a link, a link in the way of the final name, and a folder that cannot be reached below a file (Windows finds
// no such path and has nothing to remove).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/format.hpp"
#include "platform/paths.hpp"
#include "restore/restore_locate.hpp"
#include "restore/restore_publish.hpp"
#include "restore/restore_testkit.hpp"

namespace custodex {
namespace {

using namespace restoretest;

TEST(PublishDirectory, NeverReplacesALinkWithTheFinalName) {
  const tempDir dir = scratch();
  const fs::path work = dir.path() / ".Custodex-rozpracovane-77";
  writeFile(work / u8"súbor.txt", "obsah");
  const fs::path final = dir.path() / "Custodex-obnova-77";
  fs::create_symlink("neexistuje", final);
  const auto published = publishDirectory(work, kCompleteRestorePrefix);
  EXPECT_EQ(outcomeText(published), sprintf("Cieľ %q už existuje alebo nie je dostupný", pathText(final)));
  EXPECT_EQ(readFile(work / u8"súbor.txt"), "obsah");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{".Custodex-rozpracovane-77", "Custodex-obnova-77"}));
}

TEST(LocatePackage, APackageFileReachedThroughALinkCounts) {
  const tempDir dir = scratch();
  jobManifest job = manifestHeader(kArchiveID, false, 3);
  const packageInfo package{
      .Index = 4, .Name = packageFileName(4, false), .SizeBytes = 2'048, .Sha256 = std::string(64, 'a'), .Disc = 3};
  job.Packages = {package};
  const fs::path root = dir.path() / u8"koreň";
  const fs::path older = dir.path() / u8"starší";
  writeFile(older / "ARCHIV" / package.Name, "balík");
  writeFile(root / "disk03" / "ARCHIV" / package.Name, "balík");
  const fs::path itself = root / "ARCHIV" / package.Name;
  fs::create_directories(itself.parent_path());
  fs::create_symlink(older / "ARCHIV" / package.Name, itself);
  EXPECT_EQ(locatePackage({root, older}, package, job), itself);
}

// A "folder" below a file cannot be removed (nor opened): the cause stays recognisable and the
// message names what was left.
TEST(RemovePartial, NamesTheFolderLeftBehind) {
  const tempDir dir = scratch();
  const Error cause = errorf("Obnova zlyhala: %w", errContextCanceled);
  writeFile(dir.path() / u8"súbor", "obsah");
  const fs::path unreachable = dir.path() / u8"súbor" / ".Custodex-rozpracovane-2";
  const Error kept = removePartial(unreachable, cause);
  EXPECT_TRUE(is(kept, errContextCanceled));
  const std::string expectedStart =
      cause.message() + "\n" + sprintf("Rozpracovaný priečinok %q zostal na disku: ", pathText(unreachable));
  EXPECT_TRUE(kept.message().starts_with(expectedStart)) << kept.message();
  EXPECT_GT(kept.message().size(), expectedStart.size()) << "the removal's own error text is missing";
}

}  // namespace
}  // namespace custodex
