#include "platform/temp.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include "platform/paths.hpp"
#include "platform/scratch.hpp"

namespace custodex {
namespace {

using testing::writeText;
namespace fs = std::filesystem;

class tempTest : public testing::scratchTest {};

// Sets TMPDIR for one test and puts back what was there.
class tmpdirOverride {
 public:
  explicit tmpdirOverride(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value)
      ::setenv("TMPDIR", value, 1);
    else
      ::unsetenv("TMPDIR");
  }
  ~tmpdirOverride() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(tempTest, UniqueOwnerOnlyFoldersNamedPrefixAndDigits) {
  const std::string prefix = ".CUSTODEX-rozpracovane-";
  std::set<fs::path> made;
  for (int i = 0; i < 50; ++i) {
    const fs::path dir = *makeTempDir(root(), prefix);
    EXPECT_EQ(dir.parent_path(), root());
    const std::string name = dir.filename();
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    const std::string digits = name.substr(prefix.size());
    EXPECT_FALSE(digits.empty());
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) << name;
    const fileInfo info = *lstatPath(dir);
    EXPECT_TRUE(info.isDirectory());
    EXPECT_EQ(info.Mode, 0700u);
    made.insert(dir);
  }
  EXPECT_EQ(made.size(), 50u);
}

TEST_F(tempTest, SystemLocationHonoursTMPDIR) {
  {
    tmpdirOverride env(root().c_str());
    EXPECT_EQ(tempRoot(), root());
    const fs::path dir = *makeTempDir({}, "x-");
    EXPECT_EQ(dir.parent_path(), root());
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    tmpdirOverride env(unset);
    EXPECT_EQ(tempRoot(), "/tmp");
  }
}

TEST_F(tempTest, FailuresAreReported) {
  auto missing = makeTempDir(root() / "missing", "x-");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error()));
  EXPECT_EQ(as<systemError>(missing.error())->Op, "mkdir");
  EXPECT_FALSE(makeTempDir(root(), "a/b-")) << "a prefix is a name, not a path";
  EXPECT_FALSE(tempDir::make(root() / "missing", "x-"));
}

TEST_F(tempTest, OwnedFolderIsRemovedUnlessReleased) {
  fs::path removedByDestructor, kept;
  {
    tempDir owned = *tempDir::make(root(), "owned-");
    removedByDestructor = owned.path();
    fs::create_directories(owned.path() / "a" / "b");
    writeText(owned.path() / "a" / "b" / "f", "x");
    tempDir releasing = *tempDir::make(root(), "kept-");
    kept = releasing.release();
    EXPECT_TRUE(releasing.path().empty());
  }
  EXPECT_FALSE(fs::exists(removedByDestructor));
  EXPECT_TRUE(fs::is_directory(kept));

  tempDir explicitRemoval = *tempDir::make(root(), "explicit-");
  const fs::path p = explicitRemoval.path();
  ASSERT_TRUE(explicitRemoval.remove());
  EXPECT_FALSE(fs::exists(p));
  EXPECT_TRUE(explicitRemoval.path().empty());

  // Moving hands the folder over; assigning over an owner removes what it owned.
  tempDir first = *tempDir::make(root(), "first-");
  tempDir second = *tempDir::make(root(), "second-");
  const fs::path firstPath = first.path(), secondPath = second.path();
  second = std::move(first);
  EXPECT_FALSE(fs::exists(secondPath));
  EXPECT_EQ(second.path(), firstPath);
  EXPECT_TRUE(fs::exists(firstPath));
}

}  // namespace
}  // namespace custodex
