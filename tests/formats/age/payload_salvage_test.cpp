/*
 * Encrypts a five-chunk file, writes copies of it with chosen damage, and checks what
 * salvagePayload recovers from those copies together. Damage takes two forms: holes, which the
 * salvager is told about, and changed bytes, which it must notice through the tags. Expected
 * ranges are worked out from the chunk layout by the offset helpers at the top. The fixture makes
 * the file afresh for each test in SetUp, and run() turns a list of damages into files, open
 * handles and one result. An empty payload has its own test, as it does not fit that layout.
 */
#include "formats/age/payload_salvage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "formats/age/age_testing.hpp"
#include "platform/paths.hpp"

namespace custodex::age {
namespace {

using testkit::encryptCheaply;
using testkit::pattern;
using testkit::tempDir;

constexpr std::string_view kPassphrase = "správne heslo";

// Four full chunks and a short fifth: the file's layout, in file and plaintext offsets.
constexpr std::int64_t kHeader = 166;  // our header and the payload nonce
constexpr std::int64_t kSealed = static_cast<std::int64_t>(kSealedChunkSize);
constexpr std::int64_t kChunk = static_cast<std::int64_t>(kChunkSize);
constexpr std::int64_t kPlainSize = 4 * kChunk + 1000;
// Each of the five chunks carries its own 16-byte tag. With age's 64 KiB chunks that is 166 +
// 263144 + 80 = 263390 bytes.
constexpr std::int64_t kFileSize = kHeader + kPlainSize + 5 * 16;

constexpr std::int64_t sealedAt(std::int64_t chunk) { return kHeader + chunk * kSealed; }
// The plaintext offset of a byte of ciphertext (never of a tag).
constexpr std::int64_t plainAt(std::int64_t fileOffset) {
  // Dividing by the sealed size, tag included, gives the chunk number. File offset 81920 is in
  // chunk (81920 - 166) / 65552 = 1, which starts at 65718, so its plaintext offset is 65536 +
  // 16202 = 81738.
  const std::int64_t chunk = (fileOffset - kHeader) / kSealed;
  return chunk * kChunk + (fileOffset - sealedAt(chunk));
}
constexpr byteRange chunkPlain(std::int64_t chunk) {
  // The minimum matters for the final chunk only: chunk 4 gives {262144, 1000}.
  return {chunk * kChunk, std::min(kChunk, kPlainSize - chunk * kChunk)};
}

// One copy's damage: holes (zeroed and listed) and changed bytes (flipped, not listed).
struct damage {
  byteRanges Holes;
  std::vector<std::int64_t> Flips;
};

// Out is kept beside the outcome even when salvaging fails, so that a test can also check that
// nothing was written.
struct salvageRun {
  Result<salvagedPlaintext> Outcome;
  Bytes Out;
};

// The encrypted file once, and copies of it with damage written beside it.
class payloadSalvageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = pattern(static_cast<std::size_t>(kPlainSize));
    auto file = encryptCheaply(plain_, kPassphrase);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    file_ = std::move(*file);
    // The offset helpers hold only for this exact layout, so a header of another length must stop
    // the test here instead of showing up as wrong ranges later.
    ASSERT_EQ(static_cast<std::int64_t>(file_.size()), kFileSize);
  }

  salvageRun run(const std::vector<damage>& copies, std::optional<ByteView> headerCopy = {},
                 std::string_view passphrase = kPassphrase, const Context& ctx = {},
                 const progressFunc& progress = {}) {
    std::vector<fileHandle> handles;
    for (std::size_t k = 0; k < copies.size(); ++k) {
      Bytes copy = file_;
      for (const byteRange& hole : copies[k].Holes)
        std::fill_n(copy.begin() + hole.Offset, hole.Length, std::uint8_t{0});
      // XOR with a nonzero value changes the byte whatever it was, and the test can repeat the
      // same XOR on the plaintext it expects.
      for (const std::int64_t at : copies[k].Flips) copy[static_cast<std::size_t>(at)] ^= 0x20;
      const auto path = dir_ / ("kopia" + std::to_string(k) + ".age");
      testkit::writeFile(path, copy);
      auto handle = openRead(path);
      EXPECT_TRUE(handle.has_value()) << handle.error().message();
      handles.push_back(std::move(*handle));
    }
    std::vector<damagedCopy> damaged;
    // The addresses are taken in a second loop because push_back may move the handles while the
    // vector still grows. The hole lists belong to the caller's copies and outlive the call.
    for (std::size_t k = 0; k < copies.size(); ++k) damaged.push_back({&handles[k], kFileSize, &copies[k].Holes});
    MemoryWriter out;
    auto result = salvagePayload(ctx, damaged, passphrase, nullptr, headerCopy, out, progress);
    return {std::move(result), std::move(out.data)};
  }

  tempDir dir_;
  Bytes plain_;
  Bytes file_;
};

TEST_F(payloadSalvageTest, EveryChunkThatSurvivesInAnyCopyDecrypts) {
  const std::int64_t inChunk1 = 40 * 2048;      // a sector inside chunk 1's ciphertext
  // This sector runs from 65536 to 67584 and chunk 1 starts at 65718. It therefore holds 166 bytes
  // of chunk 0's ciphertext, that chunk's 16-byte tag and 1866 bytes of chunk 1, so 2032 bytes of
  // plaintext are lost, not 2048.
  const std::int64_t acrossChunks = 32 * 2048;  // the sector holding the end of chunk 0 and the start of chunk 1
  const std::int64_t flipInChunk2 = sealedAt(2) + 5000;
  // The sector starts at 261342 and takes in the tags of chunks 3 and 4, so 2048 - 32 = 2016 bytes
  // of plaintext are lost. Nothing of chunk 4 remains to be listed as unauthenticated.
  const std::int64_t lastSector = kFileSize - 2048;  // the end of chunk 3 and all of chunk 4
  // Gives the parts of whole that lost does not cover. The lost ranges must be in ascending order,
  // without overlap and inside whole. Taking {81738, 2048} from chunk 1's {65536, 65536} leaves
  // {65536, 16202} and {83786, 47286}.
  const auto minus = [](byteRange whole, byteRanges lost) {
    byteRanges rest;
    std::int64_t at = whole.Offset;
    for (const byteRange& r : lost) {
      if (r.Offset > at) rest.push_back({at, r.Offset - at});
      at = r.Offset + r.Length;
    }
    if (at < whole.Offset + whole.Length) rest.push_back({at, whole.Offset + whole.Length - at});
    return rest;
  };

  struct salvageCase {
    const char* Name;
    std::vector<damage> Copies;
    // Both lists use plaintext offsets and do not overlap: a byte is either lost and written as
    // zero, or present but without a tag that vouches for it.
    byteRanges Lost;
    byteRanges Unauthenticated;
    std::vector<std::int64_t> WrongPlain;  // plaintext bytes taken unauthenticated from changed bytes
  };
  const byteRanges inChunk1Lost{{plainAt(inChunk1), 2048}};
  // The sector's ciphertext of chunk 0 (up to its tag) and of chunk 1 meet in the plaintext.
  const byteRanges acrossLost{
      {plainAt(acrossChunks), (sealedAt(1) - 16 - acrossChunks) + (acrossChunks + 2048 - sealedAt(1))}};
  const byteRanges lastLost{{plainAt(lastSector), kPlainSize - plainAt(lastSector)}};
  // A chunk counts as authenticated if one copy, or the copies with their holes filled from each
  // other, gives bytes that match the tag. Where copy 1 has a changed byte and copy 2 a hole 4096
  // bytes further on, copy 2 filled from copy 1 is whole again. Where the only bytes for a hole
  // are the changed ones, no combination matches, and the whole chunk is reported as
  // unauthenticated.
  const salvageCase cases[] = {
      {"intact", {{}}, {}, {}, {}},
      {"one sector in chunk 1", {{{{inChunk1, 2048}}}}, inChunk1Lost, minus(chunkPlain(1), inChunk1Lost), {}},
      {"one sector across chunks 0 and 1",
       {{{{acrossChunks, 2048}}}},
       acrossLost,
       {{0, acrossLost[0].Offset},
        {acrossLost[0].Offset + acrossLost[0].Length, 2 * kChunk - acrossLost[0].Offset - acrossLost[0].Length}},
       {}},
      {"right after the header",
       {{{{kHeader, 2048 - kHeader}}}},
       {{0, 2048 - kHeader}},
       {{2048 - kHeader, kChunk - 2048 + kHeader}},
       {}},
      {"only the tag of chunk 2", {{{{sealedAt(3) - 16, 16}}}}, {}, {chunkPlain(2)}, {}},
      {"the last sector", {{{{lastSector, 2048}}}}, lastLost, {{3 * kChunk, lastLost[0].Offset - 3 * kChunk}}, {}},
      {"different holes in two copies, two of them in one chunk",
       {{{{inChunk1, 2048}, {sealedAt(3) + 100, 3000}}}, {{{sealedAt(0) + 10, 2048}, {inChunk1 + 8192, 2048}}}},
       {},
       {},
       {}},
      {"the same hole in both copies",
       {{{{inChunk1, 2048}}}, {{{inChunk1, 2048}}}},
       inChunk1Lost,
       minus(chunkPlain(1), inChunk1Lost),
       {}},
      {"changed bytes in copy 1", {{{}, {flipInChunk2}}, {}}, {}, {}, {}},
      {"changed bytes in copy 1 where copy 2 has a hole in the same chunk",
       {{{}, {flipInChunk2}}, {{{flipInChunk2 + 4096, 2048}}}},
       {},
       {},
       {}},
      {"changed bytes in both copies of one chunk: the first copy's readable bytes",
       {{{}, {flipInChunk2}}, {{}, {flipInChunk2 + 7}}},
       {},
       {chunkPlain(2)},
       {plainAt(flipInChunk2)}},
      {"a hole and changed bytes in the other copy: bytes from the copy without holes",
       {{{{flipInChunk2 - 1000, 2048}}}, {{}, {flipInChunk2}}},
       {},
       {chunkPlain(2)},
       {plainAt(flipInChunk2)}},
  };
  for (const salvageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const salvageRun r = run(c.Copies);
    ASSERT_TRUE(r.Outcome.has_value()) << r.Outcome.error().message();
    EXPECT_EQ(r.Outcome->Size, kPlainSize);
    EXPECT_EQ(r.Outcome->Lost, c.Lost);
    EXPECT_EQ(r.Outcome->Unauthenticated, c.Unauthenticated);
    ASSERT_EQ(static_cast<std::int64_t>(r.Out.size()), kPlainSize);
    Bytes expected = plain_;
    for (const byteRange& lost : c.Lost) std::fill_n(expected.begin() + lost.Offset, lost.Length, std::uint8_t{0});
    // ChaCha20 XORs a keystream onto the data, so a bit flipped in the ciphertext flips the same
    // bit of the plaintext and spoils nothing around it.
    for (const std::int64_t at : c.WrongPlain) expected[static_cast<std::size_t>(at)] ^= 0x20;
    EXPECT_TRUE(r.Out == expected);
  }
}

TEST_F(payloadSalvageTest, HeaderFromAnyCopyElseDamagedElseWrongPassword) {
  // The hole covers the 166 bytes of header and nonce and also the first 2048 - 166 = 1882 bytes
  // of chunk 0. A spare header brings back the former but not the latter.
  const byteRanges headerSector{{0, 2048}};
  const byteRanges nonceOnly{{150, 16}};
  const Bytes spare(file_.begin(), file_.begin() + kHeader);
  // As long as a real header but unusable, so the case that passes it succeeds only if the header
  // comes from the whole copy.
  const Bytes garbage(kHeader, 'x');
  struct headerCase {
    const char* Name;
    std::vector<damage> Copies;
    std::optional<ByteView> HeaderCopy;
    std::string_view Passphrase;
    const Error* Expected;  // none: opens
    byteRanges Lost;        // then: what no copy holds after the header
  };
  // A header counts as damaged only where a listed hole touches it in every copy and no spare is
  // given. An unlisted change, such as the flip at offset 20, leaves it whole in appearance, so
  // the failure is reported as a wrong password. The nonce belongs to the header here: without it
  // no chunk can be decrypted.
  const headerCase cases[] = {
      {"lost in copy 1, whole in copy 2", {{headerSector}, {}}, {}, kPassphrase, nullptr},
      {"lost in both, the spare copy",
       {{headerSector}, {headerSector}},
       ByteView(spare),
       kPassphrase,
       nullptr,
       {{0, 2048 - kHeader}}},
      {"whole in a copy: the spare is not needed", {{headerSector}, {}}, ByteView(garbage), kPassphrase, nullptr},
      {"lost everywhere", {{headerSector}, {headerSector}}, {}, kPassphrase, &errDamagedHeader},
      {"only the nonce lost", {{nonceOnly}}, {}, kPassphrase, &errDamagedHeader},
      {"wrong passphrase", {{}, {}}, ByteView(spare), "nesprávne heslo", &errWrongPassword},
      {"wrong passphrase, the header lost in copy 1", {{headerSector}, {}}, {}, "nesprávne heslo", &errWrongPassword},
      {"whole but changed, lost in the other copy", {{{}, {20}}, {headerSector}}, {}, kPassphrase, &errWrongPassword},
  };
  for (const headerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const salvageRun r = run(c.Copies, c.HeaderCopy, c.Passphrase);
    if (c.Expected != nullptr) {
      ASSERT_FALSE(r.Outcome.has_value());
      EXPECT_TRUE(is(r.Outcome.error(), *c.Expected)) << r.Outcome.error().message();
      // The two stay apart: a person is told which of them it is.
      const Error& other = c.Expected->sameAs(errDamagedHeader) ? errWrongPassword : errDamagedHeader;
      EXPECT_FALSE(is(r.Outcome.error(), other));
      EXPECT_TRUE(r.Out.empty());
      continue;
    }
    ASSERT_TRUE(r.Outcome.has_value()) << r.Outcome.error().message();
    EXPECT_EQ(r.Outcome->Lost, c.Lost);
    Bytes expected = plain_;
    for (const byteRange& lost : c.Lost) std::fill_n(expected.begin() + lost.Offset, lost.Length, std::uint8_t{0});
    EXPECT_TRUE(r.Out == expected);
  }
  EXPECT_EQ(errDamagedHeader.message(), "Hlavička šifrovania balíka je poškodená");
}

TEST_F(payloadSalvageTest, ReportsProgressAndStopsWhenCancelled) {
  std::vector<progressEvent> events;
  const salvageRun r = run({{}}, {}, kPassphrase, {}, [&](const progressEvent& e) { events.push_back(e); });
  ASSERT_TRUE(r.Outcome.has_value()) << r.Outcome.error().message();
  ASSERT_FALSE(events.empty());
  // Progress is measured in bytes of the encrypted file, header and tags included, so the last
  // event ends at kFileSize and not at kPlainSize.
  EXPECT_EQ(events.back().Done, kFileSize);
  EXPECT_EQ(events.back().Total, kFileSize);
  EXPECT_EQ(events.back().Activity, "Dešifrujem poškodený balík");

  Context cancelled;
  // Cancelled before the call, so the result does not depend on timing.
  cancelled.cancel();
  const salvageRun stopped = run({{}}, {}, kPassphrase, cancelled);
  ASSERT_FALSE(stopped.Outcome.has_value());
  EXPECT_TRUE(is(stopped.Outcome.error(), errContextCanceled));
}

// An empty payload is one empty final chunk: a hole in it loses its tag and no plaintext.
TEST(PayloadSalvage, EmptyPayload) {
  tempDir dir;
  auto file = encryptCheaply({}, kPassphrase);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_EQ(file->size(), static_cast<std::size_t>(kHeader + 16));
  // The second list zeroes 8 of the 16 tag bytes. The tag can no longer match, yet there is no
  // plaintext to report, so both lists stay empty and the call still succeeds.
  for (const byteRanges& holes : {byteRanges{}, byteRanges{{kHeader + 4, 8}}}) {
    Bytes copy = *file;
    for (const byteRange& h : holes) std::fill_n(copy.begin() + h.Offset, h.Length, std::uint8_t{0});
    testkit::writeFile(dir / "prazdny.age", copy);
    auto handle = openRead(dir / "prazdny.age");
    ASSERT_TRUE(handle.has_value()) << handle.error().message();
    // A copy without holes may come without a list.
    const damagedCopy damaged{&*handle, static_cast<std::int64_t>(copy.size()), holes.empty() ? nullptr : &holes};
    MemoryWriter out;
    auto result = salvagePayload({}, std::span(&damaged, 1), kPassphrase, nullptr, {}, out, {});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->Size, 0);
    EXPECT_TRUE(result->Lost.empty());
    EXPECT_TRUE(result->Unauthenticated.empty());
    EXPECT_TRUE(out.data.empty());
  }
}

}  // namespace
}  // namespace custodex::age
