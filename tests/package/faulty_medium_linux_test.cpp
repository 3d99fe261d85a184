// The damaged media the restore tests read from (testing/faulty_medium.hpp): the faulty FUSE file
// system and the ISO 9660 disc over it, read with plain system calls as any program reads them.
#include "testing/faulty_medium.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace custodex::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSector = 2048;

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// What one pread gave: the bytes, or the errno it failed with.
struct readResult {
  std::string bytes;
  int error = 0;
};

readResult readAt(const fs::path& file, std::uint64_t offset, std::size_t size) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {"", errno};
  readResult result;
  result.bytes.resize(size);
  const ssize_t n = ::pread(fd, result.bytes.data(), size, static_cast<off_t>(offset));
  if (n < 0) {
    result.error = errno;
    result.bytes.clear();
  } else {
    result.bytes.resize(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

// A source folder with a damaged file of six sectors and a bit, and one that no fault names.
class faultyMediumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(source_.path() / "disk01/balik.tar", damaged_);
    writeFile(source_.path() / "disk01/Súbor č. 2.bin", intact_);
  }

  fixtureFolder source_{"custodex-medium-source-"};
  const std::string damaged_ = randomBytes(6 * kSector + 100, 1);
  const std::string intact_ = randomBytes(3 * kSector, 2);
};

TEST_F(faultyMediumTest, ReadsTouchingAFaultedSectorFailWithEioAndAllOthersReadByteForByte) {
  // Ten bytes inside the third sector: the whole sector [4096, 6144) is unreadable.
  faultyMedium medium(source_.path(), {{"disk01/balik.tar", 5000, 10}});
  const fs::path file = medium.path() / "disk01/balik.tar";
  struct row {
    std::uint64_t offset;
    std::size_t size;
    bool fails;
  };
  for (const row& r : std::vector<row>{
           {0, 2 * kSector, false},        // the sectors before it
           {kSector, kSector, false},      // the one right before it
           {2 * kSector, kSector, true},   // the sector itself
           {2 * kSector + 2000, 1, true},  // one byte of it, far from the fault's own bytes
           {3 * kSector - 1, 2, true},     // across its end
           {3 * kSector, kSector, false},  // the one right after it
           {3 * kSector, 1 << 20, false},  // everything after it, to the end of the file
           {0, damaged_.size(), true},     // the whole file
       }) {
    SCOPED_TRACE("offset " + std::to_string(r.offset) + ", size " + std::to_string(r.size));
    const readResult got = readAt(file, r.offset, r.size);
    if (r.fails) {
      EXPECT_EQ(got.error, EIO) << std::strerror(got.error);
    } else {
      ASSERT_EQ(got.error, 0) << std::strerror(got.error);
      EXPECT_TRUE(got.bytes == damaged_.substr(r.offset, r.size));
    }
  }
  const readResult other = readAt(medium.path() / "disk01/Súbor č. 2.bin", 0, intact_.size());
  ASSERT_EQ(other.error, 0) << std::strerror(other.error);
  EXPECT_TRUE(other.bytes == intact_);

  // Each read reached the file system at the size and offset asked for, the failed ones marked.
  const std::vector<mediumRead> reads = medium.reads();
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[0].path, "disk01/balik.tar");
  EXPECT_EQ(reads[0].offset, 0u);
  EXPECT_EQ(reads[0].size, 2 * kSector);
  EXPECT_FALSE(reads[0].failed);
  EXPECT_EQ(reads[2].offset, 2 * kSector);
  EXPECT_EQ(reads[2].size, kSector);
  EXPECT_TRUE(reads[2].failed);
  EXPECT_EQ(reads.back().path, "disk01/Súbor č. 2.bin");
}

TEST_F(faultyMediumTest, AFaultHealsAfterItsFailedReadsAndFaultsChangeWhileMounted) {
  faultyMedium medium(source_.path(), {{"disk01/balik.tar", kSector, 1, 2}});
  const fs::path file = medium.path() / "disk01/balik.tar";
  EXPECT_EQ(readAt(file, kSector, kSector).error, EIO);
  EXPECT_EQ(readAt(file, 0, 3 * kSector).error, EIO);
  const readResult healed = readAt(file, kSector, kSector);
  ASSERT_EQ(healed.error, 0) << std::strerror(healed.error);
  EXPECT_TRUE(healed.bytes == damaged_.substr(kSector, kSector));

  medium.setFaults({{"disk01/Súbor č. 2.bin", 0, 1}});
  EXPECT_EQ(readAt(file, kSector, kSector).error, 0);
  EXPECT_EQ(readAt(medium.path() / "disk01/Súbor č. 2.bin", 0, 1).error, EIO);
  EXPECT_EQ(readAt(medium.path() / "disk01/Súbor č. 2.bin", kSector, 1).error, 0);
}

TEST_F(faultyMediumTest, TheMediumIsReadOnlyAndGoneWhenTheFixtureEnds) {
  fs::path mountPoint;
  {
    faultyMedium medium(source_.path());
    mountPoint = medium.path();
    EXPECT_TRUE(mountedAt(mountPoint));
    EXPECT_EQ(fs::file_size(mountPoint / "disk01/balik.tar"), damaged_.size());
    const int fd = ::open((mountPoint / "disk01/balik.tar").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EROFS);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_FALSE(mountedAt(mountPoint));
  EXPECT_FALSE(fs::exists(mountPoint));
}

TEST_F(faultyMediumTest, ADiscImageReadsBackThroughFuseisoAndItsDamagedSectorsFailWithEio) {
  fs::path mountPoint;
  {
    mountedDisc disc(source_.path());
    mountPoint = disc.path();
    for (const auto& [name, bytes] :
         {std::pair{"disk01/balik.tar", damaged_}, std::pair{"disk01/Súbor č. 2.bin", intact_}}) {
      const readResult got = readAt(disc.path() / name, 0, 1 << 20);
      ASSERT_EQ(got.error, 0) << name << ": " << std::strerror(got.error);
      EXPECT_TRUE(got.bytes == bytes) << name;
    }

    // The fifth sector of the package is damaged on the disc; fuseiso reads a sector ahead, so the
    // sector before it cannot be read alone either.
    disc.setFaults({{"disk01/balik.tar", 4 * kSector + 7, 1}});
    EXPECT_EQ(readAt(disc.path() / "disk01/balik.tar", 4 * kSector, kSector).error, EIO);
    EXPECT_EQ(readAt(disc.path() / "disk01/balik.tar", 0, 1 << 20).error, EIO);
    const readResult before = readAt(disc.path() / "disk01/balik.tar", 0, 3 * kSector);
    ASSERT_EQ(before.error, 0) << std::strerror(before.error);
    EXPECT_TRUE(before.bytes == damaged_.substr(0, 3 * kSector));
    const readResult after = readAt(disc.path() / "disk01/balik.tar", 5 * kSector, 1 << 20);
    ASSERT_EQ(after.error, 0) << std::strerror(after.error);
    EXPECT_TRUE(after.bytes == damaged_.substr(5 * kSector));
    const readResult other = readAt(disc.path() / "disk01/Súbor č. 2.bin", 0, 1 << 20);
    ASSERT_EQ(other.error, 0) << std::strerror(other.error);
    EXPECT_TRUE(other.bytes == intact_);

    // The failed reads were the image's sector that holds the damaged one.
    const std::uint64_t damagedInImage = disc.imageOffset("disk01/balik.tar") + 4 * kSector;
    bool sawIt = false;
    for (const mediumRead& r : disc.reads()) {
      EXPECT_EQ(r.path, "disc.iso");
      if (r.failed) {
        EXPECT_EQ(r.offset, damagedInImage);
        sawIt = true;
      }
    }
    EXPECT_TRUE(sawIt);
  }
  EXPECT_FALSE(mountedAt(mountPoint));
}

}  // namespace
}  // namespace custodex::testing
