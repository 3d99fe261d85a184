/*
 * Checks the two questions asked about a path: whether it lies inside another, and whether it lies
 * on optical media. The first is settled on cleaned paths, component by component. The second
 * combines a mount table with a device type file, both supplied by the test in a scratch folder,
 * and is asked for single paths and for the list of optical mount points.
 */
#include "verify/optical.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "verify/verification_paths.hpp"
#include "verify/verify_testkit.hpp"

namespace custodex {
namespace {

using namespace verifytest;

TEST(PathInside, ComparesWholeComponentsOfCleanAbsolutePaths) {
  // Relative paths count from the working directory, so the rows that mix both forms are built
  // from it.
  const fs::path cwd = fs::current_path();
  struct Case {
    fs::path outer, inner;
    bool inside;
  };
  // /media/disc2 begins with the text /media/disc but is another component, and
  // /media/disc/../other cleans to /media/other, so neither is inside. An empty path is not taken
  // for the working directory: it gives false on either side.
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

TEST(OpticalMedia, RecognisedFromTheMountTableAndTheDeviceType) {
  const tempDir tmp = scratch();
  fakeMounts mounts(tmp.path());
  mounts.mount("/media/user/MY DISC", true);
  mounts.mount("/media/user/MY DISC/inner", false);
  // A folder whose name is the start of MY DISC, to show that names with a space are read whole.
  mounts.mount("/media/user/MY", false);
  mounts.mount("/media/tab\tnew\nline\\back", true);
  mounts.mount("/run/media/second", true);
  // Lines that name no usable device or are cut short do not count.
  mounts.addLine("90 1 ../../../etc:0 / /media/forged rw - ext4 /dev/x rw");
  // Ends after the mount point, without the file system and device fields.
  mounts.addLine("91 1 11:0 / /media/short");
  // The device type is read with its white space trimmed.
  mounts.addLine("92 1 11:0 / /media/trimmed ro,relatime - udf /dev/sr0 ro");
  // A disc mounted over an optical mount point hides it.
  mounts.mount("/run/media/covered", true);
  // The order matters: the later mount at the same point decides, so paths below it count as
  // folder.
  mounts.mount("/run/media/covered", false);
  // The type belongs to device number 11:0, which the line for /media/trimmed names.
  writeFile(tmp.path() / "block" / "11:0" / "device" / "type", " 5 \n");

  struct Case {
    fs::path path;
    std::string kind;
  };
  const Case cases[] = {
      {"/media/user/MY DISC", "optical"},
      {"/media/user/MY DISC/ARCHIV/archive-000000001.tar", "optical"},
      {"/media/user/MY DISC/inner/file", "folder"},
      {"/media/user/MY", "folder"},
      {"/media/user/MYDISC", "folder"},
      {"/media/tab\tnew\nline\\back/README.txt", "optical"},
      {"/run/media/second", "optical"},
      {"/media/trimmed/x", "optical"},
      {"/media/forged/x", "folder"},
      {"/media/short/x", "folder"},
      {"/run/media/covered/x", "folder"},
      {"/home/user", "folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(platformSourceKind(c.path, mounts.locations()), c.kind) << c.path;

  // Mount points come in table order. The covered one is still listed, although a path below it is
  // answered with folder.
  EXPECT_EQ(opticalDirectories(mounts.locations()),
            (std::vector<fs::path>{"/media/user/MY DISC", "/media/tab\tnew\nline\\back", "/run/media/second",
                                   "/media/trimmed", "/run/media/covered"}));
}

TEST(OpticalMedia, AnUnreadableMountTableMeansNoOpticalMedia) {
  const tempDir tmp = scratch();
  // Neither the table nor the device folder exists; the answer is folder and an empty list, not an
  // error.
  const opticalLocations missing{tmp.path() / "no-mountinfo", tmp.path() / "no-block"};
  EXPECT_EQ(platformSourceKind("/media/cdrom", missing), "folder");
  EXPECT_TRUE(opticalDirectories(missing).empty());
  // The test machine's own folders are no optical media either.
  EXPECT_EQ(platformSourceKind(tmp.path()), "folder");
}

}  // namespace
}  // namespace custodex
