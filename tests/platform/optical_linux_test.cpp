/*
 * Checks two decisions: whether one path lies inside another, and whether a path lies on an
 * optical disc. The second is made from a mount table and device type files under the scratch
 * folder, handed over through locations(), so no drive is needed. The table is filled line by line
 * first and queried afterwards, and the order of its lines matters.
 */
#include "platform/optical.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/optical.hpp"
#include "platform/paths.hpp"
#include "platform/scratch.hpp"
#include "testing/fake_mounts.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using linux_optical::opticalLocations;
using testing::fakeMountTable;
using testing::writeFile;

class opticalTest : public testing::scratchTest {};

TEST(PathInside, ComparesWholeComponentsOfCleanAbsolutePaths) {
  const fs::path cwd = fs::current_path();
  struct Case {
    fs::path outer, inner;
    bool inside;
  };
  // Paths are cleaned before they are compared: /media/disc/x/../y becomes /media/disc/y and is
  // inside, /media/disc/../other becomes /media/other and is not. A plain text prefix would
  // wrongly accept /media/disc2. Relative paths count from the current folder, and an empty path
  // on either side gives false.
  const Case cases[] = {
      {"/media/disc", "/media/disc", true},
      {"/media/disc", "/media/disc/", true},
      {"/media/disc/", "/media/disc/ARCHIV/a.tar", true},
      {"/media/disc", "/media/disc/x/../y", true},
      {"/media/disc", "/media/disc2", false},
      {"/media/disc", "/media/disc/../other", false},
      {"/media/disc", "/media", false},
      {"/", "/anything", true},
      {"relative", cwd / "relative" / "file", true},
      {cwd, "relative", true},
      {"/media/disc", "", false},
      {"", "/media/disc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pathInside(c.outer, c.inner), c.inside) << c.outer << " ⊇ " << c.inner;
}

TEST_F(opticalTest, RecognisedFromTheMountTableAndTheDeviceType) {
  fakeMountTable mounts(root());
  // In mountinfo a space, tab, newline or backslash is written as an octal escape such as \040, so
  // these names test the decoding as well.
  mounts.mount("/media/user/MY DISC", true);
  // A mount inside the disc takes over its own subtree, so the nearest mount decides and not the
  // first that matches.
  mounts.mount("/media/user/MY DISC/inner", false);
  mounts.mount("/media/user/MY", false);
  mounts.mount("/media/tab\tnew\nline\\back", true);
  mounts.mount("/run/media/second", true);
  // Lines that name no usable device or are cut short do not count.
  mounts.addLine("90 1 ../../../etc:0 / /media/forged rw - ext4 /dev/x rw");
  // It names the same device as the valid line below, so only the missing fields can rule it out.
  mounts.addLine("91 1 11:0 / /media/short");
  // The device type is read with its white space trimmed.
  mounts.addLine("92 1 11:0 / /media/trimmed ro,relatime - udf /dev/sr0 ro");
  // A disc mounted over an optical mount point hides it.
  mounts.mount("/run/media/covered", true);
  mounts.mount("/run/media/covered", false);
  writeFile(root() / "block" / "11:0" / "device" / "type", " 5 \n");

  struct Case {
    fs::path path;
    bool optical;
  };
  const Case cases[] = {
      {"/media/user/MY DISC", true},
      {"/media/user/MY DISC/ARCHIV/archive-000000001.tar", true},
      {"/media/user/MY DISC/inner/file", false},
      {"/media/user/MY", false},
      {"/media/user/MYDISC", false},
      {"/media/tab\tnew\nline\\back/README.txt", true},
      {"/run/media/second", true},
      {"/media/trimmed/x", true},
      {"/media/forged/x", false},
      {"/media/short/x", false},
      {"/run/media/covered/x", false},
      {"/home/user", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(linux_optical::onOpticalMedium(c.path, mounts.locations()), c.optical) << c.path;

  // The list follows table order and still names the covered mount point, although paths below it
  // are not taken for optical above.
  EXPECT_EQ(linux_optical::opticalDirectories(mounts.locations()),
            (std::vector<fs::path>{"/media/user/MY DISC", "/media/tab\tnew\nline\\back", "/run/media/second",
                                   "/media/trimmed", "/run/media/covered"}));
}

TEST_F(opticalTest, AnUnreadableMountTableMeansNoOpticalMedia) {
  const opticalLocations missing{root() / "no-mountinfo", root() / "no-block"};
  EXPECT_FALSE(linux_optical::onOpticalMedium("/media/cdrom", missing));
  EXPECT_TRUE(linux_optical::opticalDirectories(missing).empty());
  // The test machine's own folders are no optical media either.
  EXPECT_FALSE(onOpticalMedium(root()));
}

}  // namespace
}  // namespace custodex
