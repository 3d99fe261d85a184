// Copies of package files from a damaged medium, read for real: through a FUSE file system of the
// tests whose chosen sectors fail with EIO (testing/faulty_medium.hpp), and once through a real disc
// file system (an ISO 9660 image mounted with fuseiso) lying on it. Every hole must be exact, every
// other byte the source's, a healthy file read once per block, and two damaged copies must join.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "package/medium_copy.hpp"
#include "platform/dir.hpp"
#include "testing/faulty_medium.hpp"
#include "testing/files.hpp"
#include "testing/scratch.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using testing::mediumFault;
using testing::mediumRead;

// A little more than three blocks, so that the last block is short and its last sector partial.
constexpr std::int64_t kFileSize = 3 * kMediumBlock + 1000;

// The sectors a fault touches, clipped to the file: what the copy must report as its hole.
byteRange sectorsOf(std::int64_t offset, std::int64_t length, std::int64_t size = kFileSize) {
  const std::int64_t begin = offset / kMediumSector * kMediumSector;
  const std::int64_t end = std::min(size, (offset + length + kMediumSector - 1) / kMediumSector * kMediumSector);
  return {.Offset = begin, .Length = end - begin};
}

std::string withHoles(std::string bytes, const byteRanges& holes) {
  for (const byteRange& h : holes) std::fill_n(bytes.begin() + h.Offset, static_cast<std::size_t>(h.Length), '\0');
  return bytes;
}

// Where two contents first differ (in size, when one is the other's start); -1 when they are equal.
// Megabytes of bytes would drown a failure's message.
std::int64_t firstDifference(const std::string& got, const std::string& want) {
  const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (g == got.end() && w == want.end()) return -1;
  return g - got.begin();
}

std::vector<mediumRead> readsOf(const std::vector<mediumRead>& reads, const std::string& path) {
  std::vector<mediumRead> out;
  std::copy_if(reads.begin(), reads.end(), std::back_inserter(out),
               [&](const mediumRead& r) { return r.path == path; });
  return out;
}

class mediumCopyLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source() / "ARCHIV");
    fs::create_directory(copies());
    auto opened = openDir(copies());
    ASSERT_TRUE(opened) << opened.error().message();
    folder_ = std::move(*opened);
  }
  fs::path source() const { return dir_.path() / "source"; }
  fs::path copies() const { return dir_.path() / "copies"; }
  // A package file on the medium, by its path below the medium's root.
  std::string addFile(const std::string& path, std::int64_t size, std::uint32_t seed) const {
    const std::string bytes = testing::contentOf(static_cast<std::size_t>(size), seed);
    testing::writeFile(source() / path, bytes);
    return bytes;
  }
  std::string copied(const mediumCopy& copy) const { return testing::readFile(copies() / copy.Name); }

  tempDir dir_ = testing::scratch();
  dirHandle folder_;
};

TEST_F(mediumCopyLinuxTest, HolesAreExactlyTheUnreadableSectorsAndEveryOtherByteIsTheSources) {
  struct damageCase {
    std::string Name;
    std::vector<mediumFault> Faults;  // paths filled in per case
    byteRanges Holes;
    std::int64_t Expected = kFileSize;  // the size the copy is asked for
  };
  const std::int64_t B = kMediumBlock;
  const std::vector<damageCase> cases = {
      {"one sector in the middle", {{"", B + B / 2 + 100, 10}}, {sectorsOf(B + B / 2 + 100, 10)}},
      {"the first sector", {{"", 0, 1}}, {sectorsOf(0, 1)}},
      {"the last sector, partial", {{"", kFileSize - 10, 10}}, {sectorsOf(kFileSize - 10, 10)}},
      {"a run across two blocks", {{"", B - 4096, 12288}}, {sectorsOf(B - 4096, 12288)}},
      {"two spots in one block",
       {{"", 2 * B + 10, 1}, {"", 2 * B + 600000, 3000}},
       {sectorsOf(2 * B + 10, 1), sectorsOf(2 * B + 600000, 3000)}},
      {"heals after one try", {{"", B + 5000, 100, 1}}, {}},
      {"heals after two tries", {{"", B + 5000, 100, 2}}, {}},
      {"heals only when read by sectors", {{"", 2 * B + 5000, 100, 1 + kMediumBlockRetries}}, {}},
      {"a short file and damage", {{"", 4096, 1}}, {sectorsOf(4096, 1), {kFileSize, 5000}}, kFileSize + 5000},
  };

  // One medium for the whole table; every case reads a file of its own.
  std::vector<std::string> contents;
  std::vector<mediumFault> faults;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "ARCHIV/archive-00000000" + std::to_string(i + 1) + ".tar";
    contents.push_back(addFile(path, kFileSize, static_cast<std::uint32_t>(i + 1)));
    for (mediumFault f : cases[i].Faults) {
      f.path = path;
      faults.push_back(f);
    }
  }
  testing::faultyMedium medium(source(), faults);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const damageCase& c = cases[i];
    const std::string path = "ARCHIV/archive-00000000" + std::to_string(i + 1) + ".tar";
    const Result<mediumCopy> copy =
        copyFromMedium(Context(), medium.path() / path, folder_, "copy-" + std::to_string(i + 1), c.Expected, {}, "");
    ASSERT_TRUE(copy) << c.Name << ": " << copy.error().message();
    EXPECT_EQ(copy->Size, c.Expected) << c.Name;
    EXPECT_EQ(copy->Holes, c.Holes) << c.Name;
    std::string want = contents[i];
    want.resize(static_cast<std::size_t>(c.Expected), '\0');
    EXPECT_EQ(firstDifference(copied(*copy), withHoles(want, c.Holes)), -1) << c.Name;

    // The reads of each block, in order: one whole read where no damage is, and where damage stays,
    // the whole block 1 + retries times and then every sector once.
    const std::vector<mediumRead> reads = readsOf(medium.reads(), path);
    for (std::int64_t block = 0; block < c.Expected; block += B) {
      const std::int64_t length = std::min(B, c.Expected - block);
      // Where a short file ends, a read asks once more past its end to learn that it ended.
      if (block + length > kFileSize) continue;
      const bool damaged = std::any_of(c.Faults.begin(), c.Faults.end(), [&](const mediumFault& f) {
        return static_cast<std::int64_t>(f.offset)<block + length&& static_cast<std::int64_t>(f.offset + f.length)>
            block;
      });
      if (damaged && c.Faults.front().healAfter != 0) continue;
      std::vector<std::pair<std::int64_t, std::int64_t>> got, want;
      for (const mediumRead& r : reads)
        if (static_cast<std::int64_t>(r.offset) >= block && static_cast<std::int64_t>(r.offset) < block + length)
          got.emplace_back(r.offset, r.size);
      want.emplace_back(block, length);
      if (damaged) {
        for (int retry = 0; retry < kMediumBlockRetries; ++retry) want.emplace_back(block, length);
        for (std::int64_t at = block; at < block + length; at += kMediumSector)
          want.emplace_back(at, std::min(kMediumSector, block + length - at));
      }
      EXPECT_EQ(got, want) << c.Name << ", block at " << block;
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat((copies() / "copy-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(mediumCopyLinuxTest, OnlyARegularFileIsCopied) {
  fs::create_directory(source() / "folder");
  ASSERT_EQ(::mkfifo((source() / "pipe").c_str(), 0600), 0);
  for (const std::string name : {"folder", "pipe"}) {
    const Result<mediumCopy> copy = copyFromMedium(Context(), source() / name, folder_, name, 4096, {}, "");
    ASSERT_FALSE(copy) << name;
    EXPECT_EQ(copy.error().message(), "Neplatný typ alebo veľkosť balíka") << name;
  }
  EXPECT_TRUE(fs::is_empty(copies()));
}

TEST_F(mediumCopyLinuxTest, AHealthyFileIsReadOncePerBlock) {
  const std::string path = "ARCHIV/archive-000000001.tar";
  const std::int64_t size = 4 * kMediumBlock + 1;
  const std::string bytes = addFile(path, size, 9);
  testing::faultyMedium medium(source());
  const Result<mediumCopy> copy = copyFromMedium(Context(), medium.path() / path, folder_, "copy", size, {}, "");
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_TRUE(copy->Holes.empty());
  EXPECT_EQ(firstDifference(copied(*copy), bytes), -1);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
  for (const mediumRead& r : readsOf(medium.reads(), path)) reads.emplace_back(r.offset, r.size);
  const std::uint64_t B = kMediumBlock;
  EXPECT_EQ(reads,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, B}, {B, B}, {2 * B, B}, {3 * B, B}, {4 * B, 1}}));
}

TEST_F(mediumCopyLinuxTest, ProgressGoesOnAndACancellationStopsWhileReadingBySectors) {
  const std::string path = "ARCHIV/archive-000000001.tar";
  addFile(path, kFileSize, 4);
  // The whole second block is unreadable: 512 sector reads to get around it.
  testing::faultyMedium medium(
      source(), {{path, static_cast<std::uint64_t>(kMediumBlock), static_cast<std::uint64_t>(kMediumBlock)}});

  std::vector<std::int64_t> done;
  const Result<mediumCopy> copy = copyFromMedium(
      Context(), medium.path() / path, folder_, "copy", kFileSize,
      [&](const progressEvent& e) {
        EXPECT_EQ(e.Activity, "Čítam balík z disku");
        EXPECT_EQ(e.Total, kFileSize);
        done.push_back(e.Done);
      },
      "Čítam balík z disku");
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->Holes, (byteRanges{{kMediumBlock, kMediumBlock}}));
  // Every sector read around the damage is heard, in order.
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  const auto inside =
      std::count_if(done.begin(), done.end(), [](std::int64_t d) { return d > kMediumBlock && d <= 2 * kMediumBlock; });
  EXPECT_GE(inside, kMediumBlock / kMediumSector);

  // Cancelled at the first sector: no further read of the medium, no copy left.
  const std::size_t before = readsOf(medium.reads(), path).size();
  Context ctx;
  const Result<mediumCopy> cancelled = copyFromMedium(
      ctx, medium.path() / path, folder_, "cancelled", kFileSize,
      [&](const progressEvent& e) {
        if (e.Done > kMediumBlock) ctx.cancel();
      },
      "");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(is(cancelled.error(), errContextCanceled)) << cancelled.error().message();
  const std::vector<mediumRead> reads = readsOf(medium.reads(), path);
  ASSERT_GT(reads.size(), before);
  // The first block, the damaged one three times, and its first sector.
  EXPECT_EQ(reads.size() - before, 1u + (1 + kMediumBlockRetries) + 1);
  EXPECT_EQ(reads.back().size, static_cast<std::uint64_t>(kMediumSector));
  EXPECT_FALSE(fs::exists(copies() / "cancelled"));
}

TEST_F(mediumCopyLinuxTest, TwoCopiesDamagedApartJoinWholeAndDamageInBothStaysAHole) {
  const std::string path = "ARCHIV/archive-000000001.tar";
  const std::string bytes = addFile(path, kFileSize, 21);
  const std::int64_t B = kMediumBlock;
  const mediumFault onlyFirst{path, 100, 5000};
  const mediumFault onlySecond{path, 2 * B - 2048, 4096};
  const mediumFault both{path, B + 70000, 1};
  const mediumFault nearEnd{path, kFileSize - 1, 1};
  testing::faultyMedium medium(source(), {onlyFirst, both});

  auto copyAs = [&](const std::string& name) {
    Result<mediumCopy> copy = copyFromMedium(Context(), medium.path() / path, folder_, name, kFileSize, {}, "");
    EXPECT_TRUE(copy) << copy.error().message();
    return copy ? *copy : mediumCopy{};
  };
  const mediumCopy first = copyAs("set-1");
  EXPECT_EQ(first.Holes, (byteRanges{sectorsOf(100, 5000), sectorsOf(B + 70000, 1)}));
  medium.setFaults({onlySecond, both, nearEnd});
  const mediumCopy second = copyAs("set-2");
  EXPECT_EQ(second.Holes,
            (byteRanges{sectorsOf(B + 70000, 1), sectorsOf(2 * B - 2048, 4096), sectorsOf(kFileSize - 1, 1)}));

  // The damage both copies share stays a hole; everything else is the source's.
  const Result<mediumCopy> joined = fillHoles(Context(), folder_, first, second);
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(joined->Holes, (byteRanges{sectorsOf(B + 70000, 1)}));
  EXPECT_EQ(firstDifference(copied(*joined), withHoles(bytes, joined->Holes)), -1);

  // Damage apart only: the joined copy is whole.
  medium.setFaults({onlyFirst});
  const mediumCopy third = copyAs("set-1-again");
  medium.setFaults({onlySecond, nearEnd});
  const mediumCopy fourth = copyAs("set-2-again");
  const Result<mediumCopy> whole = fillHoles(Context(), folder_, fourth, third);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_TRUE(whole->Holes.empty());
  EXPECT_EQ(firstDifference(copied(*whole), bytes), -1);
}

TEST_F(mediumCopyLinuxTest, AnUnreadableSectorOfARealDiscFileSystemIsAHole) {
  const std::string path = "ARCHIV/archive-000000001.tar";
  const std::string bytes = addFile(path, kFileSize, 33);
  const std::int64_t bad = kMediumBlock + 300000;
  testing::mountedDisc disc(source(), {{path, static_cast<std::uint64_t>(bad), 1}});
  const Result<mediumCopy> copy = copyFromMedium(Context(), disc.path() / path, folder_, "copy", kFileSize, {}, "");
  ASSERT_TRUE(copy) << copy.error().message();
  // fuseiso reads a sector ahead of what it is asked for, so the sector before the bad one may be
  // lost with it; nothing else is.
  ASSERT_EQ(copy->Holes.size(), 1u);
  const byteRange sector = sectorsOf(bad, 1);
  const byteRange hole = copy->Holes.front();
  EXPECT_LE(hole.Offset, sector.Offset);
  EXPECT_GE(hole.Offset, sector.Offset - kMediumSector);
  EXPECT_EQ(hole.end(), sector.end());
  EXPECT_EQ(firstDifference(copied(*copy), withHoles(bytes, copy->Holes)), -1);
}

}  // namespace
}  // namespace custodex
