// Temporary folders on Linux: the owner's alone (mode 0700), in TMPDIR or else /tmp, and the failing
// call named in the error.
#include "platform/temp.hpp"

#include "platform/paths.hpp"
#include "platform/scratch.hpp"
#include "testing/environment.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

class tempLinuxTest : public testing::scratchTest {};

TEST_F(tempLinuxTest, FoldersAreTheOwnersAlone) {
  for (int i = 0; i < 3; ++i) {
    const fs::path dir = *makeTempDir(root(), ".CUSTODEX-rozpracovane-");
    EXPECT_EQ(lstatPath(dir)->Mode, 0700u) << dir;
  }
}

TEST_F(tempLinuxTest, SystemLocationHonoursTMPDIR) {
  {
    const testing::scopedEnv env("TMPDIR", root().c_str());
    EXPECT_EQ(tempRoot(), root());
    const fs::path dir = *makeTempDir({}, "x-");
    EXPECT_EQ(dir.parent_path(), root());
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    const testing::scopedEnv env("TMPDIR", unset);
    EXPECT_EQ(tempRoot(), "/tmp");
  }
}

TEST_F(tempLinuxTest, FailingCallIsNamed) {
  auto missing = makeTempDir(root() / "missing", "x-");
  ASSERT_FALSE(missing);
  EXPECT_EQ(as<systemError>(missing.error())->Op, "mkdir");
}

}  // namespace
}  // namespace custodex
