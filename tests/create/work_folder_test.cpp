/*
 * Checks creation, clean-up and removal in the work area against real folders on disk. The fixture
 * lays out a filled outside folder and an empty work folder, and keeps a snapshot of the outside
 * one. Tables of cases put an item at the path under test, run the operation, and compare its
 * outcome text and what is left on disk. The tests that remove or accept items then compare the
 * outside folder with the snapshot.
 */
#include "create/work_folder.hpp"

#include <string>
#include <vector>

#include "create/work_folder_testkit.hpp"
#include "platform/paths.hpp"

// Links, named pipes and Linux's own error codes are in work_folder_linux_test.cpp.
namespace custodex {
namespace {

using namespace workfoldertest;

TEST_F(workFolderTest, WorkFoldersAreNewHiddenAndPrivate) {
  auto first = createWorkFolder(root());
  auto second = createWorkFolder(root());
  ASSERT_EQ(outcomeText(first), "<success>");
  ASSERT_EQ(outcomeText(second), "<success>");
  EXPECT_NE(*first, *second);
  for (const fs::path& made : {*first, *second}) {
    SCOPED_TRACE(testing::textOf(made));
    EXPECT_EQ(made.parent_path(), root());
    const std::string name = testing::textOf(made.filename());
    ASSERT_TRUE(name.starts_with(kWorkFolderPrefix));
    const std::string digits = name.substr(kWorkFolderPrefix.size());
    // This check is needed beside the next one: on an empty string find_first_not_of also returns
    // npos, so a bare prefix would pass as all digits.
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    // symlink_status looks at the entry itself, so a link to a folder would fail here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(made)));
    if (testing::kPermissionBits) {
      EXPECT_EQ(testing::modeOf(made), 0700u);
    }
    EXPECT_TRUE(fs::is_empty(made));
  }
  auto nowhere = createWorkFolder(root() / "missing");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(isNotExist(nowhere.error()));
}

TEST_F(workFolderTest, RemoveOwnedFileRemovesOnlyRegularFiles) {
  expectOwnedFileCases(work(), {
                                   {"nothing", {}, "<success>"},
                                   {"a file", makeFile, "<success>"},
                                   {"a read-only file",
                                    [](const fs::path& p) {
                                      makeFile(p);
                                      // By default fs::permissions replaces the whole mode, so the
                                      // file is left at 0400 where permission bits exist.
                                      fs::permissions(p, fs::perms::owner_read);
                                    },
                                    "<success>"},
                                   {"a folder", makeFolder, "Neplatná položka pracovného priečinka"},
                               });
  expectOutsideUntouched();
}

TEST_F(workFolderTest, SafeWorkDirectoryCreatesOrAcceptsOnlyRealFolders) {
  expectWorkDirectoryCases(work(), {
                                       {"nothing", {}, "<success>"},
                                       {"a folder with packages", makeFolder, "<success>"},
                                       {"a file", makeFile, "Neplatný pracovný adresár"},
                                   });
  auto noParent = safeWorkDirectory(work() / "missing" / pathFromText(kPackagesFolder));
  ASSERT_FALSE(noParent);
  EXPECT_TRUE(isNotExist(noParent.error())) << "other creation errors are returned as they are";
  expectOutsideUntouched();
}

TEST_F(workFolderTest, RemoveWorkOutputRemovesTheWholeFolderButNothingBeyondIt) {
  const fs::path output = work() / pathFromText(kWorkOutputFolder);
  fs::create_directories(output / "ARCHIV");
  fs::create_directories(output / "disk01" / "PROGRAM" / "locked");
  fs::create_directories(output / "a" / "b" / "c");
  writeText(output / "ARCHIV" / "archive-000000001.tar", "package");
  writeText(output / "disk01" / "PROGRAM" / "locked" / "program", "binary");
  writeText(output / "disk01" / "PROGRAM" / "read-only.txt", "read only");
  writeText(output / "a" / "b" / "c" / "deep.txt", "deep");
  // Copied content may be read-only; the owner's own folder is still removed.
  fs::permissions(output / "disk01" / "PROGRAM" / "read-only.txt", fs::perms::owner_read);
  // Both folders end at 0500: an ordinary user can list them but cannot unlink anything inside, so
  // a plain recursive delete would stop here. The modes are set after the files are written, since
  // creating files in such folders would fail too.
  fs::permissions(output / "disk01" / "PROGRAM" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(output / "disk01" / "PROGRAM", fs::perms::owner_read | fs::perms::owner_exec);

  ASSERT_EQ(outcomeText(removeWorkOutput(output)), "<success>");
  EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
  EXPECT_TRUE(fs::is_directory(work())) << "the work folder itself stays";
  expectOutsideUntouched();
  EXPECT_EQ(outcomeText(removeWorkOutput(output)), "<success>") << "nothing there";
}

TEST_F(workFolderTest, RemoveWorkOutputRefusesAnythingButARealFolder) {
  // The empty Outcome is not read: expectWorkOutputRefusals compares each case with one fixed
  // text. It also calls Make without testing it, so a case here must have a maker.
  expectWorkOutputRefusals(work(), {{"a file", makeFile, ""}});
  expectOutsideUntouched();
}

}  // namespace
}  // namespace custodex
