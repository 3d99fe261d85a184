// Copies of package files from a medium, on every system: the byte-range arithmetic of holes, which
// read errors count as damage, healthy and short files copied whole, and two copies joined. Reads
// that really fail go through a faulty file system on Linux (medium_copy_linux_test.cpp).
#include "package/medium_copy.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "testing/files.hpp"
#include "testing/scratch.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// Keeps the runs exactly as listed, with no sorting or merging, so an expected value states the
// precise form a function must return: {{0, 4}, {4, 4}} would not equal {{0, 8}}.
byteRanges runs(std::initializer_list<std::pair<std::int64_t, std::int64_t>> list) {
  byteRanges out;
  for (const auto& [offset, length] : list) out.push_back({.Offset = offset, .Length = length});
  return out;
}

// A run covers the bytes from Offset up to but not including Offset + Length. Runs that merely
// touch must become one, since the results are compared element by element and two touching runs
// would count as different from the single run. An empty run adds nothing, not even an entry of
// length 0.
TEST(byteRangesTest, AddKeepsRunsSortedDisjointAndMerged) {
  struct addCase {
    std::string Name;
    byteRanges Start;
    byteRange Added;
    byteRanges Want;
  };
  // In "bridging three", the added run covers 1 to 9 and meets 0 to 2, 4 to 6 and 8 to 10, so the
  // three become 0 to 10, while 20 to 22 is out of reach and stays. In "touching before", 6 to 10
  // meets 10 to 15 and gives {6, 9}.
  const std::vector<addCase> cases = {
      {"into nothing", {}, {10, 5}, runs({{10, 5}})},
      {"empty run", runs({{10, 5}}), {3, 0}, runs({{10, 5}})},
      {"before, apart", runs({{10, 5}}), {0, 4}, runs({{0, 4}, {10, 5}})},
      {"after, apart", runs({{10, 5}}), {20, 1}, runs({{10, 5}, {20, 1}})},
      {"touching before", runs({{10, 5}}), {6, 4}, runs({{6, 9}})},
      {"touching after", runs({{10, 5}}), {15, 5}, runs({{10, 10}})},
      {"inside", runs({{10, 5}}), {11, 2}, runs({{10, 5}})},
      {"bridging three", runs({{0, 2}, {4, 2}, {8, 2}, {20, 2}}), {1, 8}, runs({{0, 10}, {20, 2}})},
      {"between, apart", runs({{0, 2}, {8, 2}}), {4, 2}, runs({{0, 2}, {4, 2}, {8, 2}})},
      {"covering all", runs({{2, 2}, {8, 2}}), {0, 100}, runs({{0, 100}})},
  };
  for (const addCase& c : cases) {
    byteRanges ranges = c.Start;
    addRange(ranges, c.Added);
    EXPECT_EQ(ranges, c.Want) << c.Name;
  }
}

TEST(byteRangesTest, UnionIntersectionAndDifference) {
  struct setCase {
    std::string Name;
    byteRanges A, B;
    byteRanges Union, Both, AWithoutB;
  };
  // "many against many" traced by end points: A covers 0-4, 10-14 and 20-24, B covers 2-12 and
  // 22-32. Together they cover 0-14 and 20-32, they share 2-4, 10-12 and 22-24, and A alone keeps
  // 0-2, 12-14 and 20-22. One run of B thus cuts two runs of A, so an implementation may not drop
  // a run of B after its first match.
  const std::vector<setCase> cases = {
      {"nothing", {}, {}, {}, {}, {}},
      {"one side empty", runs({{0, 4}}), {}, runs({{0, 4}}), {}, runs({{0, 4}})},
      {"apart", runs({{0, 4}}), runs({{8, 4}}), runs({{0, 4}, {8, 4}}), {}, runs({{0, 4}})},
      {"adjacent", runs({{0, 4}}), runs({{4, 4}}), runs({{0, 8}}), {}, runs({{0, 4}})},
      {"overlapping", runs({{0, 6}}), runs({{4, 6}}), runs({{0, 10}}), runs({{4, 2}}), runs({{0, 4}})},
      {"b inside a", runs({{0, 10}}), runs({{3, 2}}), runs({{0, 10}}), runs({{3, 2}}), runs({{0, 3}, {5, 5}})},
      {"a inside b", runs({{3, 2}}), runs({{0, 10}}), runs({{0, 10}}), runs({{3, 2}}), {}},
      {"many against many", runs({{0, 4}, {10, 4}, {20, 4}}), runs({{2, 10}, {22, 10}}), runs({{0, 14}, {20, 12}}),
       runs({{2, 2}, {10, 2}, {22, 2}}), runs({{0, 2}, {12, 2}, {20, 2}})},
      {"one b over two a", runs({{0, 4}, {6, 4}}), runs({{2, 6}}), runs({{0, 10}}), runs({{2, 2}, {6, 2}}),
       runs({{0, 2}, {8, 2}})},
  };
  for (const setCase& c : cases) {
    EXPECT_EQ(rangesUnion(c.A, c.B), c.Union) << c.Name;
    // Union and intersection must not depend on the order of their arguments. The difference does,
    // so it is compared with the table in one direction only.
    EXPECT_EQ(rangesUnion(c.B, c.A), c.Union) << c.Name;
    EXPECT_EQ(rangesIntersection(c.A, c.B), c.Both) << c.Name;
    EXPECT_EQ(rangesIntersection(c.B, c.A), c.Both) << c.Name;
    EXPECT_EQ(rangesWithout(c.A, c.B), c.AWithoutB) << c.Name;
    // Each byte of the union lies in both sets, only in A or only in B, so the three lengths must
    // add up. For "overlapping" that is 10 = 2 + 4 + 4. This is also the check on B without A,
    // which has no column in the table.
    EXPECT_EQ(rangesLength(c.Union),
              rangesLength(c.Both) + rangesLength(rangesWithout(c.A, c.B)) + rangesLength(rangesWithout(c.B, c.A)))
        << c.Name;
  }
}

TEST(byteRangesTest, OverlapIsAnySharedByte) {
  // The holes cover 2048 to 4096 and 8192 to 12288, end excluded. The cases below sit on these
  // edges: {0, 2048} stops just before the first hole and one byte more reaches it, {4096, 4096}
  // fills the gap exactly, and {3000, 0} lies within a hole but has no byte to share with it.
  const byteRanges holes = runs({{2048, 2048}, {8192, 4096}});
  struct overlapCase {
    byteRange Range;
    bool Want;
  };
  const std::vector<overlapCase> cases = {
      {{0, 2048}, false},  {{0, 2049}, true},   {{4095, 1}, true},  {{4096, 4096}, false}, {{4096, 4097}, true},
      {{12287, 10}, true}, {{12288, 1}, false}, {{3000, 0}, false}, {{0, 100000}, true},
  };
  for (const overlapCase& c : cases)
    EXPECT_EQ(rangesOverlap(holes, c.Range), c.Want) << c.Range.Offset << "+" << c.Range.Length;
  EXPECT_FALSE(rangesOverlap({}, {0, 10}));
}

// Damage becomes a hole and the copying goes on, while other errors end it, so the test must be
// narrow. Both the operation and the error number decide: EIO counts from "read" but not from
// "openat" or "write", and "read" with ENOENT, EACCES or ENODEV does not count.
TEST(mediumReadErrorTest, OnlyAFailedReadOfTheMediumIsDamage) {
  struct errorCase {
    std::string Name;
    Error Err;
    bool Want;
  };
  const Error eio = makeSystemError("read", "/disk/ARCHIV/archive-000000001.tar", EIO);
  // The wrapped case requires the cause to be found through %w. The plain error has only a message
  // that reads like an I/O failure, and text alone must not be enough.
  const std::vector<errorCase> cases = {
      {"read EIO", eio, true},
      {"read ENODATA", makeSystemError("read", "/d/a", ENODATA), true},
      {"wrapped read EIO", errorf("Balík %q: %w", "a.tar", eio), true},
      {"open EIO", makeSystemError("openat", "/d/a", EIO), false},
      {"read ENOENT", makeSystemError("read", "/d/a", ENOENT), false},
      {"read EACCES", makeSystemError("read", "/d/a", EACCES), false},
      {"read ENODEV (no disc)", makeSystemError("read", "/d/a", ENODEV), false},
      {"write EIO", makeSystemError("write", "/d/a", EIO), false},
      {"cancelled", errContextCanceled, false},
      {"plain error", Error("chyba vstupu/výstupu"), false},
  };
  for (const errorCase& c : cases) EXPECT_EQ(isMediumReadError(c.Err), c.Want) << c.Name;
}

// The source file lies beside the folder of copies, not in it, so a listing of that folder shows
// just what copying left there. Copies are made through the open handle folder_ and read back by
// path, which checks that both lead to the same place.
class mediumCopyTest : public ::testing::Test {
 protected:
  // The folder has to exist before it can be opened. A failed assertion here keeps the test body
  // from running with an empty handle.
  void SetUp() override {
    fs::create_directory(into());
    auto opened = openDir(into());
    ASSERT_TRUE(opened) << opened.error().message();
    folder_ = std::move(*opened);
  }
  fs::path into() const { return dir_.path() / "copies"; }
  // The path is the same at each call, so a test has one source at a time.
  fs::path source(const std::string& bytes) const {
    const fs::path path = dir_.path() / "archive-000000001.tar";
    testing::writeFile(path, bytes);
    return path;
  }
  std::string copied(const mediumCopy& copy) const { return testing::readFile(into() / copy.Name); }

  // Declared before folder_, because members are destroyed in reverse order: the handle goes
  // first, while the directory object it depends on still exists.
  tempDir dir_ = testing::scratch();
  dirHandle folder_;
};

TEST_F(mediumCopyTest, CopiesAHealthyFileWholeWithProgress) {
  // Two full blocks and a short third one, so the last read is smaller than a block.
  const std::string bytes = testing::contentOf(2 * kMediumBlock + 12345, 7);
  std::vector<progressEvent> events;
  const Result<mediumCopy> copy = copyFromMedium(
      Context(), source(bytes), folder_, "copy-1", static_cast<std::int64_t>(bytes.size()),
      [&](const progressEvent& e) { events.push_back(e); }, "Čítam balík");
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->Name, fs::path("copy-1"));
  EXPECT_EQ(copy->Size, static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(copy->Holes.empty());
  EXPECT_EQ(copied(*copy), bytes);

  ASSERT_FALSE(events.empty());
  // Starting at -1 lets the first report carry 0. Equal neighbours are allowed, but progress may
  // not go back.
  std::int64_t last = -1;
  for (const progressEvent& e : events) {
    EXPECT_EQ(e.Activity, "Čítam balík");
    EXPECT_EQ(e.Total, static_cast<std::int64_t>(bytes.size()));
    EXPECT_GE(e.Done, last);
    last = e.Done;
  }
  EXPECT_EQ(events.front().Done, 0);
  EXPECT_EQ(last, static_cast<std::int64_t>(bytes.size()));
}

TEST_F(mediumCopyTest, ASizeOtherThanExpectedIsCutOrAHoleAtTheEnd) {
  const std::string bytes = testing::contentOf(5000, 3);
  struct sizeCase {
    std::string Name;
    std::int64_t Expected;
    byteRanges Holes;
  };
  // The copy always gets the expected size, whatever the source holds. With 9000 expected and 5000
  // present, the bytes from 5000 on are zeros and are reported as the hole {5000, 4000}; with 3000
  // expected the surplus is dropped and is no hole. Zero expected bytes give an empty copy, not an
  // error.
  const std::vector<sizeCase> cases = {
      {"exact", 5000, {}},
      {"longer file: cut", 3000, {}},
      {"shorter file: the rest is a hole", 9000, runs({{5000, 4000}})},
      {"much shorter file", kMediumBlock + 100, runs({{5000, kMediumBlock + 100 - 5000}})},
      {"empty expected", 0, {}},
  };
  const fs::path from = source(bytes);
  int n = 0;
  for (const sizeCase& c : cases) {
    // A new name for each case, since a name already taken in the folder is refused.
    const fs::path name = pathFromText("copy-" + std::to_string(++n));
    const Result<mediumCopy> copy = copyFromMedium(Context(), from, folder_, name, c.Expected, {}, "");
    ASSERT_TRUE(copy) << c.Name << ": " << copy.error().message();
    EXPECT_EQ(copy->Holes, c.Holes) << c.Name;
    // The cut and the padding in two steps: for 3000 substr shortens and resize changes nothing,
    // for 9000 substr keeps all 5000 bytes and resize appends 4000 zeros.
    std::string want = bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(c.Expected, 5000)));
    want.resize(static_cast<std::size_t>(c.Expected), '\0');
    EXPECT_EQ(copied(*copy), want) << c.Name;
  }
}

TEST_F(mediumCopyTest, FailuresAreErrorsAndLeaveNoHalfCopy) {
  const fs::path from = source(testing::contentOf(3 * kMediumBlock, 5));
  testing::writeFile(into() / "taken", "already here");

  const Result<mediumCopy> missing =
      copyFromMedium(Context(), dir_.path() / "archive-000000009.tar", folder_, "copy-a", 10, {}, "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();

  // An existing file is neither overwritten nor removed by the cleanup after the failure; its
  // content is compared to prove both.
  const Result<mediumCopy> taken = copyFromMedium(Context(), from, folder_, "taken", 10, {}, "");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(isExist(taken.error())) << taken.error().message();
  EXPECT_EQ(testing::readFile(into() / "taken"), "already here");

  // Cancelled in the middle: the copy stops at its next read and is removed.
  Context ctx;
  int reports = 0;
  const Result<mediumCopy> cancelled = copyFromMedium(
      ctx, from, folder_, "copy-b", 3 * kMediumBlock,
      [&](const progressEvent& e) {
        // The report at 0 is passed over, so the cancellation comes once some bytes are copied.
        // The counter rises at later reports too, so its final value of 1 shows that none followed
        // the cancellation.
        if (e.Done > 0 && ++reports == 1) ctx.cancel();
      },
      "");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(is(cancelled.error(), errContextCanceled)) << cancelled.error().message();
  EXPECT_EQ(reports, 1);
  // The whole folder is compared, so a leftover of any of the three failed copies would show,
  // under whatever name.
  EXPECT_EQ(testing::namesIn(into()), std::set<std::string>{"taken"});
}

TEST_F(mediumCopyTest, FillHolesTakesTheDonorsBytesWhereOnlyTheTargetLacksThem) {
  const std::int64_t size = 3 * kMediumBlock + 1000;
  const std::string original = testing::contentOf(static_cast<std::size_t>(size), 11);
  // Two copies as a damaged medium leaves them: zeros where their holes are.
  auto damaged = [&](const fs::path& name, const byteRanges& holes) {
    std::string bytes = original;
    for (const byteRange& h : holes) std::fill_n(bytes.begin() + h.Offset, static_cast<std::size_t>(h.Length), '\0');
    testing::writeFile(into() / name, bytes);
    return mediumCopy{.Name = name, .Size = size, .Holes = holes};
  };
  // One hole at the start, one across the edge of the first block and one in the short tail. The
  // middle one runs from kMediumBlock - 2048 to kMediumBlock + 6144, and the donor's first hole
  // lies inside it, so it can be filled only on both sides of that. The donor's second hole is
  // where the target is sound, and its zeros must not be copied over.
  const byteRanges targetHoles = runs({{0, 2048}, {kMediumBlock - 2048, 8192}, {size - 1000, 1000}});
  const byteRanges donorHoles = runs({{kMediumBlock, 2048}, {2 * kMediumBlock, 4096}});
  const mediumCopy target = damaged("first", targetHoles);
  const mediumCopy donor = damaged("second", donorHoles);

  const Result<mediumCopy> joined = fillHoles(Context(), folder_, target, donor);
  ASSERT_TRUE(joined) << joined.error().message();
  const byteRanges both = runs({{kMediumBlock, 2048}});
  EXPECT_EQ(joined->Holes, both);
  // The target file itself is filled in place; the result names it again with the holes that
  // remain.
  EXPECT_EQ(joined->Name, target.Name);
  std::string want = original;
  std::fill_n(want.begin() + kMediumBlock, 2048, '\0');
  EXPECT_EQ(copied(*joined), want);
  // The donor is only read.
  EXPECT_EQ(testing::readFile(into() / "second"), [&] {
    std::string d = original;
    for (const byteRange& h : donorHoles) std::fill_n(d.begin() + h.Offset, static_cast<std::size_t>(h.Length), '\0');
    return d;
  }());

  // Filling the other way round gives a whole copy where the first one had the donor's holes.
  const Result<mediumCopy> back = fillHoles(Context(), folder_, donor, *joined);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Holes, both);
  EXPECT_EQ(testing::readFile(into() / "second"), want);

  // Only the recorded size differs, as both files on disk are equally long, so the refusal must
  // come from comparing the Size fields.
  mediumCopy other = donor;
  other.Size = size - 1;
  const Result<mediumCopy> mismatch = fillHoles(Context(), folder_, target, other);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "Kópie balíka majú rôznu veľkosť");
}

}  // namespace
}  // namespace custodex
