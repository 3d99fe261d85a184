/*
 * Checks the operations that take a path instead of an open file: reading information, renaming,
 * resolving links, creating, flushing and removing, and turning paths into text and back. The
 * tests lay out files and links with the standard library, call one operation, then check both its
 * result and what is left on disk. Failures are told apart by kind and, where the text matters, by
 * full message. Two tests change state of the whole process, the file mode mask and the current
 * folder, and put it back.
 */
#include "platform/paths.hpp"

#include <unistd.h>

#include "platform/scratch.hpp"

namespace custodex {
namespace {

using testing::readText;
using testing::writeText;
namespace fs = std::filesystem;

class pathsTest : public testing::scratchTest {};

TEST_F(pathsTest, InformationWithAndWithoutFollowingLinks) {
  writeText(root() / "file", "12345");
  fs::create_directories(root() / "dir");
  fs::create_symlink("file", root() / "link");
  fs::create_symlink("dir", root() / "dirlink");
  fs::create_symlink("nowhere", root() / "dangling");

  struct infoCase {
    const char* name;
    fileType lstatType;
    std::optional<fileType> statType;  // none: following fails
  };
  const std::vector<infoCase> cases = {
      {"file", fileType::regular, fileType::regular}, {"dir", fileType::directory, fileType::directory},
      {"link", fileType::symlink, fileType::regular}, {"dirlink", fileType::symlink, fileType::directory},
      {"dangling", fileType::symlink, std::nullopt},
  };
  for (const infoCase& c : cases) {
    // This must succeed for the dangling link too, because the link itself exists; only following
    // it fails.
    EXPECT_EQ(lstatPath(root() / c.name)->Type, c.lstatType) << c.name;
    auto followed = statPath(root() / c.name);
    if (c.statType) {
      EXPECT_EQ(followed->Type, *c.statType) << c.name;
    } else {
      ASSERT_FALSE(followed) << c.name;
      EXPECT_TRUE(isNotExist(followed.error()));
      EXPECT_EQ(followed.error().message(), "Zistenie údajov o " + (root() / c.name).native() +
                                                ": súbor alebo priečinok neexistuje (No such file or directory)");
    }
  }
  // The link holds the text "file", 4 bytes, and leads to "12345", 5 bytes, so the two sizes show
  // which of them was looked at.
  EXPECT_EQ(statPath(root() / "link")->Size, 5);
  EXPECT_EQ(lstatPath(root() / "link")->Size, 4) << "a link's own size is its target's length";
}

TEST_F(pathsTest, IdentityTellsFilesApart) {
  writeText(root() / "a", "same");
  writeText(root() / "copy", "same");
  // A hard link is a second name for the same inode, while a symbolic link has an inode of its own
  // and matches only when followed.
  ASSERT_EQ(::link((root() / "a").c_str(), (root() / "hard").c_str()), 0);
  fs::create_symlink("a", root() / "soft");
  const fileInfo a = *lstatPath(root() / "a");
  EXPECT_TRUE(sameFile(a, *lstatPath(root() / "hard")));
  EXPECT_TRUE(sameFile(a, *statPath(root() / "soft")));
  EXPECT_FALSE(sameFile(a, *lstatPath(root() / "soft")));
  EXPECT_FALSE(sameFile(a, *lstatPath(root() / "copy")));

  // A file replaced by another of the same name, size and time is another file.
  const fileInfo before = *lstatPath(root() / "copy");
  fs::remove(root() / "copy");
  writeText(root() / "other", "same");  // takes a new inode while the old one may be reused below
  writeText(root() / "copy", "same");
  // The freed inode number may go to either new file, so one match is allowed. Both at once is
  // impossible, since two existing files on one file system have different numbers.
  EXPECT_FALSE(sameFile(before, *lstatPath(root() / "copy")) && sameFile(before, *lstatPath(root() / "other")));
}

TEST_F(pathsTest, RenameByPathNeverReplaces) {
  writeText(root() / "a", "A");
  writeText(root() / "b", "B");
  // A plain rename would silently replace b. Here both files must keep their names and contents.
  auto refused = renameNoReplace(root() / "a", root() / "b");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(isExist(refused.error()));
  EXPECT_EQ(refused.error().message(),
            "Premenovanie " + (root() / "a").native() + ": súbor alebo priečinok už existuje (File exists)");
  EXPECT_EQ(readText(root() / "a"), "A");
  EXPECT_EQ(readText(root() / "b"), "B");

  fs::create_directories(root() / "work" / "inner");
  ASSERT_TRUE(renameNoReplace(root() / "work", root() / "published"));
  EXPECT_TRUE(fs::is_directory(root() / "published" / "inner"));
  EXPECT_FALSE(fs::exists(root() / "work"));
  // A rename changes the parent folder, so it is the parent that has to be flushed for the new
  // name to last through a power cut.
  ASSERT_TRUE(syncParent(root() / "published"));
  EXPECT_TRUE(isNotExist(renameNoReplace(root() / "work", root() / "again").error()));
}

TEST_F(pathsTest, LinksResolveToTheRealPath) {
  fs::create_directories(root() / "real" / "deep");
  fs::create_symlink(root() / "real", root() / "abs");
  fs::create_symlink("real/deep", root() / "rel");
  // The expected path is resolved as well, because the scratch folder may itself be reached
  // through a link.
  const fs::path canonical = fs::canonical(root() / "real" / "deep");
  EXPECT_EQ(*resolveLinks(root() / "abs" / "deep"), canonical);
  EXPECT_EQ(*resolveLinks(root() / "rel"), canonical);
  EXPECT_EQ(*resolveLinks(root() / "real" / ".." / "rel" / "."), canonical);
  // A missing last component is an error; no partly resolved path is returned.
  auto missing = resolveLinks(root() / "rel" / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error()));
  EXPECT_EQ(as<systemError>(missing.error())->Op, "realpath");
}

TEST_F(pathsTest, FoldersFilesAndFlushing) {
  const mode_t old = ::umask(022);
  ASSERT_TRUE(makeDir(root() / "made"));
  ::umask(old);
  // The mask of 022 would turn an ordinary 0777 into 0755, so seeing 0700 shows that makeDir asks
  // for a private folder itself.
  EXPECT_EQ(lstatPath(root() / "made")->Mode, 0700u);
  auto again = makeDir(root() / "made");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "Vytvorenie priečinka " + (root() / "made").native() + ": súbor alebo priečinok už existuje (File exists)");

  writeText(root() / "made" / "f", "f");
  EXPECT_TRUE(syncPath(root() / "made" / "f"));
  EXPECT_TRUE(syncPath(root() / "made"));
  EXPECT_TRUE(syncParent(root() / "made" / "f"));
  EXPECT_TRUE(isNotExist(syncPath(root() / "missing").error()));
  EXPECT_TRUE(isNotExist(syncParent(root() / "missing" / "f").error()));

  fs::create_symlink("made/f", root() / "flink");
  ASSERT_TRUE(removeFile(root() / "flink"));
  // symlink_status looks at the link itself. Had the target been removed in its place, a plain
  // exists would follow the leftover link to nothing and report it gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "flink")));
  EXPECT_EQ(readText(root() / "made" / "f"), "f");
  ASSERT_TRUE(removeFile(root() / "made" / "f"));
  EXPECT_FALSE(fs::exists(root() / "made" / "f"));
  EXPECT_FALSE(removeFile(root() / "made")) << "a folder is not removed as a file";
}

TEST(PathText, RoundTripsEveryNameByteForByte) {
  // Linux names are bytes: one that is no valid UTF-8 must still lead back to the same file.
  for (const std::string& text : {std::string("/tmp/Príloha č. 1.pdf"), std::string("relative/x"),
                                  std::string("/bad/\xff\xfe-\xc3(.txt"), std::string()}) {
    // 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 needs a continuation byte but is followed by
    // "(". Any conversion on the way would replace or reject these bytes. The empty text must come
    // back empty too.
    const fs::path path = pathFromText(text);
    EXPECT_EQ(path.native(), text);
    EXPECT_EQ(pathText(path), text);
  }
  EXPECT_EQ(genericPathText(pathFromText("a/b/c")), "a/b/c");
}

TEST_F(pathsTest, AbsolutePathsAreCleanAndFailWithoutACurrentFolder) {
  const fs::path cwd = fs::current_path();
  // The dot is dropped, b is cancelled by the two dots after it, and the trailing slash goes,
  // which leaves a/c. The test creates none of these folders, so the cleaning works on the text
  // alone.
  EXPECT_EQ(*absolutePath("a/./b/../c/"), cwd / "a" / "c");
  EXPECT_EQ(*absolutePath("/x//y/.."), fs::path("/x"));
  EXPECT_EQ(*absolutePath("///"), fs::path("/"));

  // A current folder that was removed cannot anchor a relative path; an absolute one needs none.
  struct restoreCwd {
    fs::path saved;
    // Runs on every way out, a failed assertion included; otherwise later tests would be left in a
    // folder that no longer exists.
    ~restoreCwd() { fs::current_path(saved); }
  } restore{cwd};
  fs::create_directory(root() / "gone");
  fs::current_path(root() / "gone");
  // Linux lets a process remove the folder it stands in; asking for the current folder then fails
  // with ENOENT.
  fs::remove(root() / "gone");
  const Result<fs::path> relative = absolutePath("x");
  ASSERT_FALSE(relative);
  EXPECT_TRUE(isNotExist(relative.error())) << relative.error().message();
  // The message shows the path as it was given, since no full one could be built.
  EXPECT_EQ(relative.error().message(),
            "Zistenie úplnej cesty x: súbor alebo priečinok neexistuje (No such file or directory)");
  EXPECT_EQ(*absolutePath("/x"), fs::path("/x"));
  EXPECT_FALSE(absolutePath(""));
}

}  // namespace
}  // namespace custodex
