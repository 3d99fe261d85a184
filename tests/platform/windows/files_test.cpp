// The Windows file operations on real files: exclusive creation, renames and second names that never
// replace, identities, listings and walks in byte order, removal of read-only trees, long paths and
// names beyond ASCII, given back exactly.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/walk.hpp"
#include "platform/windows/wide_text.hpp"
#include "windows_support.hpp"

namespace custodex::testing {
namespace {

using FilesWindows = windowsScratchTest;

TEST_F(FilesWindows, ExclusiveCreationNeverTouchesAnExistingFile) {
  writeText(root() / "inside" / "kept.txt", "kept");
  fs::create_directory(root() / "inside" / "folder");
  for (const char* name : {"kept.txt", "KEPT.TXT", "folder"}) {
    auto again = createExclusive(inside(), name);
    ASSERT_FALSE(again.has_value()) << name;
    EXPECT_TRUE(isExist(again.error())) << again.error().message();
  }
  auto byPath = createExclusive(root() / "inside" / "kept.txt");
  ASSERT_FALSE(byPath.has_value());
  EXPECT_TRUE(isExist(byPath.error())) << byPath.error().message();
  EXPECT_EQ(readText(root() / "inside" / "kept.txt"), "kept");

  ASSERT_TRUE(written(createExclusive(inside(), "new.txt"), "new").has_value());
  EXPECT_EQ(readText(root() / "inside" / "new.txt"), "new");
  auto missing = openRead(inside(), "missing.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();
}

TEST_F(FilesWindows, RenamesAndLinksNeverReplace) {
  writeText(root() / "inside" / "a.txt", "a");
  writeText(root() / "inside" / "b.txt", "b");
  fs::create_directory(root() / "inside" / "sub");
  // Confined and by path: an existing new name fails the rename and leaves both.
  auto confined = renameNoReplace(inside(), "a.txt", inside(), "b.txt");
  ASSERT_FALSE(confined.has_value());
  EXPECT_TRUE(isExist(confined.error())) << confined.error().message();
  auto byPath = renameNoReplace(root() / "inside" / "a.txt", root() / "inside" / "b.txt");
  ASSERT_FALSE(byPath.has_value());
  EXPECT_TRUE(isExist(byPath.error())) << byPath.error().message();
  EXPECT_EQ(readText(root() / "inside" / "a.txt"), "a");
  EXPECT_EQ(readText(root() / "inside" / "b.txt"), "b");

  auto sub = openSubdir(inside(), "sub");
  ASSERT_TRUE(sub.has_value()) << sub.error().message();
  ASSERT_TRUE(renameNoReplace(inside(), "a.txt", *sub, "c.txt").has_value());
  EXPECT_EQ(readText(root() / "inside" / "sub" / "c.txt"), "a");
  EXPECT_FALSE(fs::exists(root() / "inside" / "a.txt"));
  // A folder whose handle is open can be renamed, as on Linux.
  ASSERT_TRUE(renameNoReplace(root() / "inside" / "sub", root() / "inside" / "moved").has_value());
  EXPECT_EQ(listDir(*sub).value(), std::vector<std::string>{"c.txt"});

  auto linked = linkNoReplace(inside(), "b.txt", inside(), "second.txt");
  ASSERT_TRUE(linked.has_value()) << linked.error().message();
  ASSERT_TRUE(*linked);
  EXPECT_TRUE(sameFile(lstatAt(inside(), "b.txt").value(), lstatAt(inside(), "second.txt").value()));
  auto again = linkNoReplace(inside(), "moved/c.txt", inside(), "second.txt");
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(isExist(again.error())) << again.error().message();
  EXPECT_EQ(readText(root() / "inside" / "second.txt"), "b");
}

TEST_F(FilesWindows, IdentitiesTellFilesApart) {
  writeText(root() / "inside" / "one.txt", "1");
  writeText(root() / "inside" / "two.txt", "22");
  const fileInfo one = lstatAt(inside(), "one.txt").value();
  const fileInfo two = lstatAt(inside(), "two.txt").value();
  EXPECT_FALSE(sameFile(one, two));
  EXPECT_TRUE(sameFile(one, statPath(root() / "inside" / "one.txt").value()));
  auto open = openRead(inside(), "one.txt");
  ASSERT_TRUE(open.has_value());
  EXPECT_TRUE(sameFile(one, open->info().value()));
  EXPECT_EQ(two.Size, 2);
  EXPECT_NEAR(static_cast<double>(one.ModifiedSeconds),
              static_cast<double>(
                  std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count()),
              120.0);
}

TEST_F(FilesWindows, ListsAndWalksInByteOrderWithNamesBeyondAscii) {
  const std::vector<std::string> names = {"B.txt", "a.txt", "čučoriedka.txt", "Zeta", "ľad", "日本.txt"};
  for (const std::string& name : names)
    ASSERT_TRUE(written(createExclusive(inside(), pathFromText(name)), name).has_value()) << name;
  ASSERT_TRUE(makeDirs(inside(), "Zeta2/deep/er").has_value());
  auto listed = listDir(inside());
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  EXPECT_EQ(*listed,
            (std::vector<std::string>{"B.txt", "Zeta", "Zeta2", "a.txt", "čučoriedka.txt", "ľad", "日本.txt"}));
  // The standard library sees the same names: the UTF-8 text became the right UTF-16 name.
  EXPECT_EQ(readText(root() / "inside" / pathFromText("čučoriedka.txt")), "čučoriedka.txt");
  std::vector<std::string> walked;
  ASSERT_TRUE(walkTree(inside(), ".", [&](const walkEntry& e, const std::optional<Error>& err) -> Result<walkStep> {
                if (err) return *err;
                walked.push_back(e.Path);
                return walkStep::proceed;
              }).has_value());
  EXPECT_EQ(walked, (std::vector<std::string>{".", "B.txt", "Zeta", "Zeta2", "Zeta2/deep", "Zeta2/deep/er", "a.txt",
                                              "čučoriedka.txt", "ľad", "日本.txt"}));
}

// Names made only of characters U+0080 to U+00FF whose code points, taken as bytes, spell UTF-8:
// "Ã©" is what "é" looks like read as Latin-1. They are names of their own, beside the names they
// would spell, and every operation reaches them and gives them back as they are.
TEST_F(FilesWindows, NamesOfLatin1CharactersThatSpellUtf8AreTakenAsTheyAre) {
  struct named {
    std::string Text;   // UTF-8
    std::wstring Wide;  // the same name as the system holds it
  };
  const std::vector<named> names = {
      {"Ã©", L"\u00C3\u00A9"},
      {"é", L"\u00E9"},
      {"Ã¡rchÃ¬v.txt", L"\u00C3\u00A1rch\u00C3\u00ACv.txt"},
      {"Â°Ã³", L"\u00C2\u00B0\u00C3\u00B3"},
  };
  for (const named& name : names) {
    SCOPED_TRACE(name.Text);
    ASSERT_TRUE(makeDir(inside(), pathFromText(name.Text)).has_value());
    ASSERT_TRUE(written(createExclusive(inside(), pathFromText(name.Text + "/obsah")), name.Text).has_value());
    // The standard library's wide calls, given the wide name, find the folder and its file.
    EXPECT_EQ(fs::file_size(root() / "inside" / fs::path(name.Wide) / "obsah"), name.Text.size());
  }
  auto listed = listDir(inside());
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  EXPECT_EQ(*listed, (std::vector<std::string>{"Â°Ã³", "Ã¡rchÃ¬v.txt", "Ã©", "é"}));

  for (const named& name : names) {
    SCOPED_TRACE(name.Text);
    const fs::path byPath = root() / "inside" / pathFromText(name.Text);
    EXPECT_EQ(byPath.filename().native(), name.Wide);
    auto folder = openDir(byPath);
    ASSERT_TRUE(folder.has_value()) << folder.error().message();
    EXPECT_EQ(pathText(folder->path().filename()), name.Text);
    auto file = openRead(*folder, "obsah");
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_EQ(file->path(), pathText(byPath) + "/obsah");
    auto absolute = absolutePath(byPath / "x" / "..");
    ASSERT_TRUE(absolute.has_value()) << absolute.error().message();
    EXPECT_EQ(absolute->filename().native(), name.Wide);
    EXPECT_TRUE(statPath(byPath / "obsah").has_value());
    EXPECT_TRUE(syncParent(byPath / "obsah").has_value());
    ASSERT_TRUE(makeDirs(inside(), pathFromText(name.Text + "/a/b")).has_value());
    EXPECT_TRUE(fs::is_directory(root() / "inside" / fs::path(name.Wide) / "a" / "b"));
    auto resolved = resolveLinks(byPath);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
    EXPECT_EQ(resolved->filename().native(), name.Wide);
  }
  ASSERT_TRUE(
      renameNoReplace(root() / "inside" / pathFromText("Ã©"), root() / "inside" / pathFromText("Ã©2")).has_value());
  EXPECT_EQ(fs::file_size(root() / "inside" / pathFromText("é") / "obsah"), std::string("é").size());
  EXPECT_EQ(fs::file_size(root() / "inside" / fs::path(L"\u00C3\u00A92") / "obsah"), std::string("Ã©").size());
  EXPECT_FALSE(fs::exists(root() / "inside" / fs::path(L"\u00C3\u00A9")));
}

TEST_F(FilesWindows, RemovesReadOnlyTreesAndLongPaths) {
  ASSERT_TRUE(makeDirs(inside(), "tree/a/b").has_value());
  ASSERT_TRUE(written(createExclusive(inside(), "tree/a/b/locked.txt", 0400), "x").has_value());
  ASSERT_TRUE(makeDir(inside(), "tree/ro", 0500).has_value());
  // Deeper than the classic 260 characters, confined and by path.
  std::string deep = "tree";
  for (int i = 0; i < 12; ++i) deep += "/" + std::string(30, static_cast<char>('a' + i));
  ASSERT_TRUE(makeDirs(inside(), pathFromText(deep)).has_value());
  ASSERT_TRUE(written(createExclusive(inside(), pathFromText(deep + "/file.txt")), "deep").has_value());
  const fs::path longPath = root() / "inside" / pathFromText(deep) / "file.txt";
  ASSERT_GT(pathText(longPath).size(), 300u);
  auto info = statPath(longPath);
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_EQ(info->Size, 4);
  ASSERT_TRUE(renameNoReplace(longPath, root() / "inside" / pathFromText(deep) / "renamed.txt").has_value());

  auto removed = removeAll(inside(), "tree");
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_FALSE(fs::exists(root() / "inside" / "tree"));
  EXPECT_TRUE(removeAll(inside(), "tree").has_value());  // a missing entry counts as removed
}

// NTFS keeps names that are no valid UTF-16 (an unpaired surrogate); a listing must not hand such a
// name on changed, since a changed name opens another entry or none.
TEST(WideText, NamesWithoutAUtf8FormAreNotChanged) {
  const struct {
    std::wstring Name;
    std::optional<std::string> Exact;
  } cases[] = {
      {L"obyčajný.txt", std::string("obyčajný.txt")},
      {std::wstring(L"a") + wchar_t(0xD83D) + L"b", std::nullopt},       // a high surrogate alone
      {std::wstring(1, wchar_t(0xDC00)), std::nullopt},                  // a low surrogate alone
      {std::wstring(L"\xD83D\xDE00"), std::string("\xF0\x9F\x98\x80")},  // a pair: one character
  };
  for (const auto& c : cases) EXPECT_EQ(windows_sys::narrowExact(c.Name), c.Exact);
}

}  // namespace
}  // namespace custodex::testing
