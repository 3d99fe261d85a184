// Helpers of the work folder tests: a folder outside the work folder that nothing may touch, the
// work folder itself, the items that stand where the work folder's own entries belong, and the
// tables of cases that every system runs with the items it can make.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "create/create_testkit.hpp"
#include "create/work_folder.hpp"
#include "platform/paths.hpp"

namespace custodex::workfoldertest {

namespace fs = std::filesystem;
using testing::diskPath;
using testing::outcomeText;
using testing::readText;
using testing::writeText;

// Everything below a folder, links described and not followed, with the contents of files.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  const fs::path root = diskPath(folder);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = testing::genericTextOf(fs::relative(it->path(), root));
    if (it->is_symlink())
      seen[name] = "link to " + testing::textOf(fs::read_symlink(it->path()));
    else if (it->is_regular_file())
      seen[name] = "file " + readText(it->path());
    else
      seen[name] = "folder";
  }
  return seen;
}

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

inline void makeFile(const fs::path& p) { writeText(p, "stale"); }
inline void makeFolder(const fs::path& p) {
  fs::create_directory(p);
  writeText(p / "inside.txt", "x");
}

// What stands where an entry belongs (nothing when Make is empty), and the outcome expected.
struct itemCase {
  std::string Name;
  maker Make;
  std::string Outcome;
};

// removeOwnedFile removes regular files only; refused items stay, removed ones are gone.
inline void expectOwnedFileCases(const fs::path& work, const std::vector<itemCase>& cases) {
  for (const itemCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path target = work / pathFromText(kNewCheckpointFile);
    fs::remove_all(target);
    if (c.Make) c.Make(target);
    EXPECT_EQ(outcomeText(removeOwnedFile(target)), c.Outcome);
    const bool present = fs::exists(fs::symlink_status(target));
    EXPECT_EQ(present, c.Outcome != "<success>") << "refused items stay, removed ones are gone";
  }
}

// safeWorkDirectory makes the packages folder or accepts a real folder, and leaves anything else.
inline void expectWorkDirectoryCases(const fs::path& work, const std::vector<itemCase>& cases) {
  for (const itemCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path target = work / pathFromText(kPackagesFolder);
    fs::remove_all(target);
    if (c.Make) c.Make(target);
    const auto before = fs::symlink_status(target).type();
    EXPECT_EQ(outcomeText(safeWorkDirectory(target)), c.Outcome);
    if (c.Outcome == "<success>") {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
      if (!c.Make) {
        if (testing::kPermissionBits) {
          EXPECT_EQ(testing::modeOf(target), 0700u);
        }
      } else {
        EXPECT_EQ(readText(target / "inside.txt"), "x") << "an existing folder keeps its contents";
      }
    } else {
      EXPECT_EQ(fs::symlink_status(target).type(), before) << "a refused item is left as it was";
    }
  }
}

// removeWorkOutput refuses anything but a real folder and leaves it as it was.
inline void expectWorkOutputRefusals(const fs::path& work, const std::vector<itemCase>& cases) {
  for (const itemCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path target = work / pathFromText(kWorkOutputFolder);
    fs::remove_all(target);
    c.Make(target);
    const auto before = fs::symlink_status(target).type();
    EXPECT_EQ(outcomeText(removeWorkOutput(target)), "Neplatný pracovný výstup");
    EXPECT_EQ(fs::symlink_status(target).type(), before);
  }
}

}  // namespace custodex::workfoldertest
