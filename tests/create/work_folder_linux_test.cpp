// The work folder cases with what only Linux makes in a test: symbolic links, named pipes, and the
// error code of a path that leads through a file.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "create/work_folder.hpp"
#include "create/work_folder_testkit.hpp"

namespace custodex {
namespace {

using namespace workfoldertest;

// ASSERT_EQ needs a function that returns void, and a failure here leaves only this helper, not
// the test that called it.
void makeFifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }

// Each row makes one entry at the path it is handed. The dangling link matters because a check
// that follows links would see nothing there and could take the entry for a missing file.
TEST_F(workFolderTest, RemoveOwnedFileRefusesLinksAndPipes) {
  const std::string refused = "Neplatná položka pracovného priečinka";
  expectOwnedFileCases(
      work(),
      {
          {"a link to a file outside", [this](const fs::path& p) { fs::create_symlink(outside() / "secret.txt", p); },
           refused},
          {"a link to a folder outside", [this](const fs::path& p) { fs::create_symlink(outside(), p); }, refused},
          {"a dangling link", [](const fs::path& p) { fs::create_symlink("gone", p); }, refused},
          {"a named pipe", makeFifo, refused},
      });
  // With a regular file as the parent, the lookup fails with ENOTDIR. That must come back as an
  // error and not pass for a file that is already gone.
  writeText(work() / "not-a-folder", "");
  auto unreachable = removeOwnedFile(work() / "not-a-folder" / "x");
  ASSERT_FALSE(unreachable) << "an error while looking is returned";
  EXPECT_EQ(as<systemError>(unreachable.error())->Code, ENOTDIR);
  expectOutsideUntouched();
}

TEST_F(workFolderTest, SafeWorkDirectoryRefusesLinksAndPipes) {
  const std::string refused = "Neplatný pracovný adresár";
  expectWorkDirectoryCases(
      work(),
      {
          {"a link to a folder outside", [this](const fs::path& p) { fs::create_symlink(outside(), p); }, refused},
          {"a dangling link", [](const fs::path& p) { fs::create_symlink("gone", p); }, refused},
          {"a named pipe", makeFifo, refused},
      });
  // The dangling link's target is relative, so it resolves beside the link. This shows that no
  // folder was created through it.
  EXPECT_FALSE(fs::exists(work() / "gone"));
  expectOutsideUntouched();
}

TEST_F(workFolderTest, RemoveWorkOutputRemovesLinksAndPipesButNothingTheyLeadTo) {
  // Links sit at the top and at two depths below, so the removal meets them both directly and
  // while descending. They lead to a folder, a file and nothing; following the first or third
  // would reach the files outside.
  const fs::path output = work() / kWorkOutputFolder;
  fs::create_directories(output / "disk01");
  fs::create_directories(output / "a" / "b");
  fs::create_symlink(outside(), output / "link-to-folder");
  fs::create_symlink(outside() / "secret.txt", output / "disk01" / "link-to-file");
  fs::create_symlink(outside() / "inner", output / "a" / "b" / "link-to-inner");
  fs::create_symlink("gone", output / "dangling");
  ASSERT_EQ(::mkfifo((output / "pipe").c_str(), 0600), 0);

  ASSERT_EQ(outcomeText(removeWorkOutput(output)), "<success>");
  // symlink_status looks at the entry itself, so even a dangling link left at this path would fail
  // the check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
  EXPECT_TRUE(fs::is_directory(work())) << "the work folder itself stays";
  expectOutsideUntouched();
}

// Here the output path itself is the link or pipe, and that is refused, while the test above has
// the same kinds of entries inside a real output folder, where they are removed.
TEST_F(workFolderTest, RemoveWorkOutputRefusesLinksAndPipes) {
  expectWorkOutputRefusals(
      work(), {
                  {"a link to a folder outside", [this](const fs::path& p) { fs::create_symlink(outside(), p); }, ""},
                  {"a link to a file outside",
                   [this](const fs::path& p) { fs::create_symlink(outside() / "secret.txt", p); }, ""},
                  {"a named pipe", makeFifo, ""},
              });
  writeText(work() / "not-a-folder", "");
  auto unreachable = removeWorkOutput(work() / "not-a-folder" / kWorkOutputFolder);
  ASSERT_FALSE(unreachable) << "an error while looking is returned";
  EXPECT_EQ(as<systemError>(unreachable.error())->Code, ENOTDIR);
  expectOutsideUntouched();
}

}  // namespace
}  // namespace custodex
