#include "create/work_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "create/create_testkit.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;
using testing::outcomeText;
using testing::readText;
using testing::writeText;

// Everything below a folder, links described and not followed, with the contents of files.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).native();
    if (it->is_symlink()) seen[name] = "link to " + fs::read_symlink(it->path()).native();
    else if (it->is_regular_file()) seen[name] = "file " + readText(it->path());
    else seen[name] = "folder";
  }
  return seen;
}

// A folder outside the work folder that nothing may touch, and the work folder itself.
class workFolderTest : public testing::createTest {
 protected:
  void SetUp() override {
    testing::createTest::SetUp();
    fs::create_directories(outside() / "inner");
    writeText(outside() / "secret.txt", "keep me");
    writeText(outside() / "inner" / "deep.txt", "keep me too");
    fs::create_directory(work());
    before_ = snapshot(outside());
  }
  fs::path outside() const { return root() / "outside"; }
  fs::path work() const { return root() / "work"; }
  void expectOutsideUntouched() const { EXPECT_EQ(snapshot(outside()), before_); }

 private:
  std::map<std::string, std::string> before_;
};

using maker = std::function<void(const fs::path&)>;

void makeFile(const fs::path& p) { writeText(p, "stale"); }
void makeFolder(const fs::path& p) {
  fs::create_directory(p);
  writeText(p / "inside.txt", "x");
}
void makeFifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }

TEST_F(workFolderTest, WorkFoldersAreNewHiddenAndPrivate) {
  auto first = createWorkFolder(root());
  auto second = createWorkFolder(root());
  ASSERT_EQ(outcomeText(first), "<success>");
  ASSERT_EQ(outcomeText(second), "<success>");
  EXPECT_NE(*first, *second);
  for (const fs::path& made : {*first, *second}) {
    SCOPED_TRACE(made.native());
    EXPECT_EQ(made.parent_path(), root());
    const std::string name = made.filename().native();
    ASSERT_TRUE(name.starts_with(kWorkFolderPrefix));
    const std::string digits = name.substr(kWorkFolderPrefix.size());
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(made)));
    EXPECT_EQ(modeOf(made), 0700);
    EXPECT_TRUE(fs::is_empty(made));
  }
  auto nowhere = createWorkFolder(root() / "missing");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(isNotExist(nowhere.error()));
}

TEST_F(workFolderTest, RemoveOwnedFileRemovesOnlyRegularFiles) {
  struct ownedCase {
    std::string Name;
    maker Make;
    std::string Outcome;
  };
  const std::vector<ownedCase> cases = {
      {"nothing", {}, "<success>"},
      {"a file", makeFile, "<success>"},
      {"a read-only file",
       [](const fs::path& p) {
         makeFile(p);
         fs::permissions(p, fs::perms::owner_read);
       },
       "<success>"},
      {"a folder", makeFolder, "Neplatná položka pracovného priečinka"},
      {"a link to a file outside",
       [this](const fs::path& p) { fs::create_symlink(outside() / "secret.txt", p); },
       "Neplatná položka pracovného priečinka"},
      {"a link to a folder outside", [this](const fs::path& p) { fs::create_symlink(outside(), p); },
       "Neplatná položka pracovného priečinka"},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("gone", p); },
       "Neplatná položka pracovného priečinka"},
      {"a named pipe", makeFifo, "Neplatná položka pracovného priečinka"},
  };
  for (const ownedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path target = work() / kNewCheckpointFile;
    fs::remove_all(target);
    if (c.Make) c.Make(target);
    EXPECT_EQ(outcomeText(removeOwnedFile(target)), c.Outcome);
    const bool present = fs::exists(fs::symlink_status(target));
    EXPECT_EQ(present, c.Outcome != "<success>") << "refused items stay, removed ones are gone";
  }
  writeText(work() / "not-a-folder", "");
  auto unreachable = removeOwnedFile(work() / "not-a-folder" / "x");
  ASSERT_FALSE(unreachable) << "an error while looking is returned";
  EXPECT_EQ(as<systemError>(unreachable.error())->Code, ENOTDIR);
  expectOutsideUntouched();
}

TEST_F(workFolderTest, SafeWorkDirectoryCreatesOrAcceptsOnlyRealFolders) {
  struct folderCase {
    std::string Name;
    maker Make;
    std::string Outcome;
  };
  const std::vector<folderCase> cases = {
      {"nothing", {}, "<success>"},
      {"a folder with packages", makeFolder, "<success>"},
      {"a file", makeFile, "Neplatný pracovný adresár"},
      {"a link to a folder outside", [this](const fs::path& p) { fs::create_symlink(outside(), p); },
       "Neplatný pracovný adresár"},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("gone", p); }, "Neplatný pracovný adresár"},
      {"a named pipe", makeFifo, "Neplatný pracovný adresár"},
  };
  for (const folderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path target = work() / kPackagesFolder;
    fs::remove_all(target);
    if (c.Make) c.Make(target);
    const auto before = fs::symlink_status(target).type();
    EXPECT_EQ(outcomeText(safeWorkDirectory(target)), c.Outcome);
    if (c.Outcome == "<success>") {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
      if (!c.Make) {
        EXPECT_EQ(modeOf(target), 0700);
      } else {
        EXPECT_EQ(readText(target / "inside.txt"), "x") << "an existing folder keeps its contents";
      }
    } else {
      EXPECT_EQ(fs::symlink_status(target).type(), before) << "a refused item is left as it was";
    }
  }
  EXPECT_FALSE(fs::exists(work() / "gone"));
  auto noParent = safeWorkDirectory(work() / "missing" / kPackagesFolder);
  ASSERT_FALSE(noParent);
  EXPECT_TRUE(isNotExist(noParent.error())) << "other creation errors are returned as they are";
  expectOutsideUntouched();
}

TEST_F(workFolderTest, RemoveWorkOutputRemovesTheWholeFolderButNothingBeyondIt) {
  const fs::path output = work() / kWorkOutputFolder;
  fs::create_directories(output / "ARCHIV");
  fs::create_directories(output / "disk01" / "PROGRAM" / "locked");
  fs::create_directories(output / "a" / "b" / "c");
  writeText(output / "ARCHIV" / "archive-000000001.tar", "package");
  writeText(output / "disk01" / "PROGRAM" / "locked" / "program", "binary");
  writeText(output / "a" / "b" / "c" / "deep.txt", "deep");
  fs::create_symlink(outside(), output / "link-to-folder");
  fs::create_symlink(outside() / "secret.txt", output / "disk01" / "link-to-file");
  fs::create_symlink(outside() / "inner", output / "a" / "b" / "link-to-inner");
  fs::create_symlink("gone", output / "dangling");
  ASSERT_EQ(::mkfifo((output / "pipe").c_str(), 0600), 0);
  // Copied content may be read-only; the owner's own folder is still removed.
  fs::permissions(output / "disk01" / "PROGRAM" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(output / "disk01" / "PROGRAM", fs::perms::owner_read | fs::perms::owner_exec);

  ASSERT_EQ(outcomeText(removeWorkOutput(output)), "<success>");
  EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
  EXPECT_TRUE(fs::is_directory(work())) << "the work folder itself stays";
  expectOutsideUntouched();
  EXPECT_EQ(outcomeText(removeWorkOutput(output)), "<success>") << "nothing there";
}

TEST_F(workFolderTest, RemoveWorkOutputRefusesAnythingButARealFolder) {
  struct outputCase {
    std::string Name;
    maker Make;
  };
  const std::vector<outputCase> cases = {
      {"a link to a folder outside", [this](const fs::path& p) { fs::create_symlink(outside(), p); }},
      {"a link to a file outside", [this](const fs::path& p) { fs::create_symlink(outside() / "secret.txt", p); }},
      {"a file", makeFile},
      {"a named pipe", makeFifo},
  };
  for (const outputCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path target = work() / kWorkOutputFolder;
    fs::remove_all(target);
    c.Make(target);
    const auto before = fs::symlink_status(target).type();
    EXPECT_EQ(outcomeText(removeWorkOutput(target)), "Neplatný pracovný výstup");
    EXPECT_EQ(fs::symlink_status(target).type(), before);
  }
  writeText(work() / "not-a-folder", "");
  auto unreachable = removeWorkOutput(work() / "not-a-folder" / kWorkOutputFolder);
  ASSERT_FALSE(unreachable) << "an error while looking is returned";
  EXPECT_EQ(as<systemError>(unreachable.error())->Code, ENOTDIR);
  expectOutsideUntouched();
}

}  // namespace
}  // namespace custodex
