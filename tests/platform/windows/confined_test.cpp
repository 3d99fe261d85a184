// Confined folder handles on Windows, on real files: nothing given together with a handle may reach
// outside its folder, by "..", an absolute or drive path, a "\" inside a name, an alternate data
// stream, a junction or a symbolic link; reserved device names are plain files inside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/walk.hpp"
#include "platform/windows/links.hpp"
#include "windows_support.hpp"

namespace custodex::testing {
namespace {

using ConfinedWindows = windowsScratchTest;

template <class T>
Result<> outcome(Result<T>&& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// Every operation that takes a handle and a relative path, applied to one path.
std::vector<std::pair<std::string, std::function<Result<>(const dirHandle&, const fs::path&)>>> operations() {
  return {
      {"openRead", [](const dirHandle& d, const fs::path& p) { return outcome(openRead(d, p)); }},
      {"openWrite", [](const dirHandle& d, const fs::path& p) { return outcome(openWrite(d, p)); }},
      {"createExclusive", [](const dirHandle& d, const fs::path& p) { return outcome(createExclusive(d, p)); }},
      {"openOrCreate", [](const dirHandle& d, const fs::path& p) { return outcome(openOrCreate(d, p)); }},
      {"openSubdir", [](const dirHandle& d, const fs::path& p) { return outcome(openSubdir(d, p)); }},
      {"lstatAt", [](const dirHandle& d, const fs::path& p) { return outcome(lstatAt(d, p)); }},
      {"statAt", [](const dirHandle& d, const fs::path& p) { return outcome(statAt(d, p)); }},
      {"listDir", [](const dirHandle& d, const fs::path& p) { return outcome(listDir(d, p)); }},
      {"makeDir", [](const dirHandle& d, const fs::path& p) { return makeDir(d, p); }},
      {"removeFile", [](const dirHandle& d, const fs::path& p) { return removeFile(d, p); }},
      {"removeAll", [](const dirHandle& d, const fs::path& p) { return removeAll(d, p); }},
      {"renameNoReplace away",
       [](const dirHandle& d, const fs::path& p) { return renameNoReplace(d, p, d, "moved-here"); }},
      {"renameNoReplace to", [](const dirHandle& d, const fs::path& p) { return renameNoReplace(d, "own.txt", d, p); }},
  };
}

// What the escapes aim at: root()/outside.txt and root()/outfolder/secret.txt, beside the handle's folder.
void plantTargets(const fs::path& root) {
  writeText(root / "outside.txt", "outside");
  fs::create_directory(root / "outfolder");
  writeText(root / "outfolder" / "secret.txt", "secret");
}

void expectTargetsUntouched(const fs::path& root) {
  EXPECT_EQ(readText(root / "outside.txt"), "outside");
  EXPECT_EQ(readText(root / "outfolder" / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(root / "moved-here"));
  EXPECT_FALSE(fs::exists(root / "outfolder" / "moved-here"));
}

TEST_F(ConfinedWindows, RefusesEveryPathLeadingOut) {
  plantTargets(root());
  writeText(root() / "inside" / "own.txt", "own");
  fs::create_directory(root() / "inside" / "sub");
  const std::string absolute = pathText(root() / "outside.txt");
  const std::vector<std::string> escapes = {
      "..",
      "../outside.txt",
      "sub/../../outside.txt",
      "sub/../../outfolder/secret.txt",
      "..\\outside.txt",
      "sub\\..\\..\\outside.txt",
      absolute,
      "/outside.txt",
      "\\outside.txt",
      "C:outside.txt",
      "own.txt:stream",
      "../outfolder",
  };
  for (const auto& [name, operation] : operations()) {
    for (const std::string& escape : escapes) {
      const Result<> result = operation(inside(), pathFromText(escape));
      EXPECT_FALSE(result.has_value()) << name << " " << escape;
    }
  }
  expectTargetsUntouched(root());
  EXPECT_EQ(readText(root() / "inside" / "own.txt"), "own");
}

TEST_F(ConfinedWindows, DotDotWithinTheFolderStaysUsable) {
  writeText(root() / "inside" / "own.txt", "own");
  fs::create_directory(root() / "inside" / "sub");
  auto info = lstatAt(inside(), "sub/../own.txt");
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_TRUE(info->isRegular());
  EXPECT_EQ(info->Size, 3);
  auto self = lstatAt(inside(), "sub/..");
  ASSERT_TRUE(self.has_value()) << self.error().message();
  EXPECT_TRUE(self->isDirectory());
  // An escape is reported as one, naming the joined path.
  auto out = openRead(inside(), "sub/../../outside.txt");
  ASSERT_FALSE(out.has_value());
  EXPECT_NE(out.error().message().find(": cesta vedie mimo svojho priečinka"), std::string::npos)
      << out.error().message();
}

// A link inside the folder that leads out of it, made as a junction and as symbolic links; wine may
// not make some of them, and says so by failing the making.
TEST_F(ConfinedWindows, RefusesJunctionsAndSymbolicLinks) {
  plantTargets(root());
  struct trap {
    std::string Name;
    std::function<Result<>()> Make;
  };
  const std::vector<trap> traps = {
      {"junction", [&] { return windows_links::makeJunction(root() / "outfolder", root() / "inside" / "junction"); }},
      {"folder link",
       [&] { return windows_links::makeSymbolicLink(root() / "outfolder", root() / "inside" / "folderlink", true); }},
      {"file link",
       [&] { return windows_links::makeSymbolicLink(root() / "outside.txt", root() / "inside" / "filelink", false); }},
  };
  int made = 0;
  for (const trap& t : traps) {
    const Result<> result = t.Make();
    if (!result) {
      std::cout << "[ NOTE ] this system cannot make a " << t.Name << ": " << result.error().message() << "\n";
      continue;
    }
    ++made;
  }
  if (made == 0) GTEST_SKIP() << "this system makes neither junctions nor symbolic links";
  for (const char* link : {"junction", "folderlink", "filelink"}) {
    if (!fs::exists(fs::symlink_status(root() / "inside" / link))) continue;
    for (const std::string& text : {std::string(link), std::string(link) + "/secret.txt"}) {
      const fs::path through = pathFromText(text);
      EXPECT_FALSE(openRead(inside(), through).has_value()) << text;
      EXPECT_FALSE(openWrite(inside(), through).has_value()) << text;
      EXPECT_FALSE(createExclusive(inside(), pathFromText(std::string(link) + "/new.txt")).has_value()) << text;
      EXPECT_FALSE(openSubdir(inside(), through).has_value()) << text;
      EXPECT_FALSE(statAt(inside(), through).has_value()) << text;
      EXPECT_FALSE(listDir(inside(), through).has_value()) << text;
    }
    // Described as the link it is, and removed as one.
    auto info = lstatAt(inside(), link);
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_TRUE(info->isSymlink()) << link;
  }
  // The walk reports the links and never descends into them; removal takes the links alone.
  std::vector<std::string> seen;
  ASSERT_TRUE(walkTree(inside(), ".", [&](const walkEntry& e, const std::optional<Error>&) -> Result<walkStep> {
                seen.push_back(e.Path);
                return walkStep::proceed;
              }).has_value());
  for (const std::string& path : seen) EXPECT_EQ(path.find("secret"), std::string::npos) << path;
  const Result<> removed = removeAll(inside(), ".");
  EXPECT_FALSE(removed.has_value());  // "." names no entry of its own
  for (const char* link : {"junction", "folderlink", "filelink"})
    EXPECT_TRUE(removeAll(inside(), link).has_value()) << link;
  expectTargetsUntouched(root());
}

// CON, NUL, AUX, COM1 and LPT1 are devices wherever Win32 resolves a path; below a handle they are
// ordinary names, so that data written there lands in a file of the folder.
TEST_F(ConfinedWindows, ReservedNamesAreFilesInsideTheFolder) {
  for (const char* name : {"CON", "NUL", "aux.txt", "COM1", "lpt1.tar"}) {
    const Result<> created = written(createExclusive(inside(), name), "data");
    ASSERT_TRUE(created.has_value()) << name << ": " << created.error().message();
    auto info = lstatAt(inside(), name);
    ASSERT_TRUE(info.has_value()) << name << ": " << info.error().message();
    EXPECT_TRUE(info->isRegular()) << name;
    EXPECT_EQ(info->Size, 4) << name;
  }
  const auto names = listDir(inside());
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"COM1", "CON", "NUL", "aux.txt", "lpt1.tar"}));
  for (const char* name : {"CON", "NUL", "aux.txt", "COM1", "lpt1.tar"})
    EXPECT_TRUE(removeFile(inside(), name).has_value()) << name;
  EXPECT_TRUE(listDir(inside())->empty());
}

}  // namespace
}  // namespace custodex::testing
