/*
 * Checks the TAR writing side against bytes worked out by hand: the encoded header blocks, the
 * cost predicted for them, and the stream a tarWriter sends to the writer below it. A table pairs
 * headers with the fields they must produce, and two helpers compare the blocks field by field or
 * whole. The later tests drive a tarWriter through header, data and close, where the next header
 * and the close are accepted only once the current entry has all its bytes. A refused call leaves
 * the stream usable, while a failure of the underlying writer ends it for good.
 */
#include "formats/tar/tar_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tar/header_cost.hpp"
#include "formats/tar/pax.hpp"
#include "formats/tar/tar_encode.hpp"
#include "tar_test_support.hpp"

namespace custodex {
namespace {

using namespace std::string_literals;
using tartest::fieldOf;

// Fills up with NULs to the field width. Since resize also cuts, bytes must not be longer than
// width, or the comparison would use a shortened value.
std::string padded(const std::string& bytes, std::size_t width) {
  std::string out = bytes;
  out.resize(width, '\0');
  return out;
}

// Takes a string because a character such as "é" is two bytes in UTF-8, which std::string's
// count-and-char constructor cannot repeat.
std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The checksum field a correct header carries, computed here from the block's bytes.
std::string expectedChecksum(ByteView block) {
  // The checksum's own eight bytes, 148 to 155, count as spaces and add 256 whatever they hold. No
  // sum can pass 512 * 255 = 130560, which is 377000 in octal, so six digits are enough.
  unsigned sum = 0;
  for (std::size_t i = 0; i < kTarBlockSize; ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  // The s suffix keeps the NUL. Appended as a plain literal, the text would end before it and the
  // field would have six bytes instead of eight.
  return std::string(digits, 6) + "\0 "s;
}

// The fields that differ between entries. Numbers are given without their closing NUL and names
// without padding; expectEntryBlock adds both.
struct ustarExpect {
  std::string Name;
  std::string Prefix;
  std::string Mode;   // seven octal digits
  std::string Size;   // eleven octal digits
  std::string MTime;  // eleven octal digits
  char Typeflag;
};

// The expected widths add up to 512 bytes, so a stray byte anywhere in the block fails one of
// these checks.
void expectEntryBlock(ByteView block, const ustarExpect& e) {
  // A name of exactly 100 bytes fills the field and has no closing NUL, which is why the whole
  // field is compared and not a C string.
  EXPECT_EQ(fieldOf(block, tarField::kName), padded(e.Name, 100));
  EXPECT_EQ(fieldOf(block, tarField::kMode), e.Mode + "\0"s);
  EXPECT_EQ(fieldOf(block, tarField::kUid), "0000000\0"s);
  EXPECT_EQ(fieldOf(block, tarField::kGid), "0000000\0"s);
  EXPECT_EQ(fieldOf(block, tarField::kSize), e.Size + "\0"s);
  EXPECT_EQ(fieldOf(block, tarField::kModTime), e.MTime + "\0"s);
  EXPECT_EQ(fieldOf(block, tarField::kChecksum), expectedChecksum(block));
  EXPECT_EQ(static_cast<char>(block[156]), e.Typeflag);
  EXPECT_EQ(fieldOf(block, tarField::kLinkName), std::string(100, '\0'));
  EXPECT_EQ(fieldOf(block, tarField::kMagic), "ustar\0"s);
  EXPECT_EQ(fieldOf(block, tarField::kVersion), "00");
  EXPECT_EQ(fieldOf(block, tarField::kUname), std::string(32, '\0'));
  EXPECT_EQ(fieldOf(block, tarField::kGname), std::string(32, '\0'));
  EXPECT_EQ(fieldOf(block, tarField::kDevMajor), "0000000\0"s);
  EXPECT_EQ(fieldOf(block, tarField::kDevMinor), "0000000\0"s);
  EXPECT_EQ(fieldOf(block, tarField::kPrefix), padded(e.Prefix, 155));
  // The prefix ends at byte 500; the remaining 12 bytes up to the block size belong to no field
  // and must be zero.
  EXPECT_EQ(std::string(asText(block.subspan(500, 12))), std::string(12, '\0'));
}

// The "x" block: only name, the zero numbers, size, type and magic are set.
void expectPaxBlock(ByteView block, const std::string& name, std::size_t recordsSize) {
  char size[16];
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(recordsSize));
  // Starting from zeros means that whatever is not set below, such as the link name, owner names
  // and prefix, is required to be zero.
  Bytes expected(kTarBlockSize, 0);
  const std::string fixed =
      padded(name, 100) + "0000000\0"s + "0000000\0"s + "0000000\0"s + std::string(size, 11) + "\0"s + "00000000000\0"s;
  // These fields take 100 + 3 * 8 + 2 * 12 = 148 bytes, so they end exactly where the checksum
  // begins.
  std::copy(fixed.begin(), fixed.end(), expected.begin());
  expected[156] = 'x';
  // Split into two literals because "\000" would be read as one octal escape, giving a single NUL
  // in place of a NUL and two zeros.
  const std::string magic =
      "ustar\0"
      "00"s;
  std::copy(magic.begin(), magic.end(), expected.begin() + 257);
  // Summed over the actual block, which is sound only because the whole block is compared below:
  // with all other bytes equal, the sums are equal too.
  const std::string checksum = expectedChecksum(block);
  std::copy(checksum.begin(), checksum.end(), expected.begin() + 148);
  EXPECT_EQ(std::string(asText(block)), std::string(asText(expected)));
}

// One input and all the blocks it must encode to. PaxName decides which shape is expected, so
// PaxRecords counts only when PaxName is set.
struct headerCase {
  std::string Label;
  tarHeader Header;
  std::string PaxName;  // empty when the header is a single ustar block
  std::string PaxRecords;
  ustarExpect Entry;
};

// Where a record carries the real value, the entry block holds a fallback: a name without its
// non-ASCII bytes, or a time of zero. Record lengths count bytes: "30 path=priečinok/súbor.txt\n"
// is 3 + 5 + 21 + 1 = 30, with two bytes each for "č" and "ú".
std::vector<headerCase> headerCases() {
  const std::string a60(60, 'a'), b60(60, 'b'), c28(28, 'c');
  // Either slash would give halves that fit, 60 + 89 or 121 + 28 bytes. The table expects the
  // later one, and the slash itself is stored in neither field.
  const std::string split150 = a60 + "/" + b60 + "/" + c28;
  // No split fits here: the only slash leaves 150 bytes for the 100-byte name field. With its
  // slash, d99 takes exactly the 100 bytes that the fallback keeps.
  const std::string d99(99, 'd'), e150(150, 'e');
  const std::string exact100(100, 'x');
  return {
      {"short ASCII file",
       {"a.txt", 5, 0600, 1700000000, tarEntryType::regular},
       "",
       "",
       {"a.txt", "", "0000600", "00000000005", "14524770400", '0'}},
      {"folder",
       {"dir/sub", 0, 0700, 123456789, tarEntryType::directory},
       "",
       "",
       {"dir/sub", "", "0000700", "00000000000", "00726746425", '5'}},
      {"name of exactly 100 bytes",
       {exact100, 1, 0600, 0, tarEntryType::regular},
       "",
       "",
       {exact100, "", "0000600", "00000000001", "00000000000", '0'}},
      {"150-byte ASCII name split into prefix",
       {split150, 4096, 0600, 8589934591, tarEntryType::regular},
       "",
       "",
       {c28, a60 + "/" + b60, "0000600", "00000010000", "77777777777", '0'}},
      {"non-ASCII name",
       {"priečinok/súbor.txt", 3, 0600, 1700000000, tarEntryType::regular},
       "prieinok/PaxHeaders.0/sbor.txt",
       "30 path=priečinok/súbor.txt\n",
       {"prieinok/sbor.txt", "", "0000600", "00000000003", "14524770400", '0'}},
      {"top-level non-ASCII name",
       {"čaj.txt", 0, 0600, 1, tarEntryType::regular},
       "PaxHeaders.0/aj.txt",
       "17 path=čaj.txt\n",
       {"aj.txt", "", "0000600", "00000000000", "00000000001", '0'}},
      {"negative mtime",
       {"old.txt", 0, 0600, -1, tarEntryType::regular},
       "PaxHeaders.0/old.txt",
       "12 mtime=-1\n",
       {"old.txt", "", "0000600", "00000000000", "00000000000", '0'}},
      {"mtime beyond the octal field",
       {"d/new", 0, 0700, 8589934592, tarEntryType::directory},
       "d/PaxHeaders.0/new",
       "20 mtime=8589934592\n",
       {"d/new", "", "0000700", "00000000000", "00000000000", '5'}},
      {"both records, mtime first",
       {"ľadový/čaj.txt", 2, 0600, -86400, tarEntryType::regular},
       "adov/PaxHeaders.0/aj.txt",
       "16 mtime=-86400\n26 path=ľadový/čaj.txt\n",
       {"adov/aj.txt", "", "0000600", "00000000002", "00000000000", '0'}},
      // A pax header leaves no room for the prefix, so a long name that could otherwise have been
      // split must travel in a "path" record.
      {"splittable name with pax mtime",
       {split150, 0, 0600, -5, tarEntryType::regular},
       (a60 + "/" + b60 + "/PaxHeaders.0/" + c28).substr(0, 100),
       "12 mtime=-5\n" + formatPaxRecord("path", split150),
       {split150.substr(0, 100), "", "0000600", "00000000000", "00000000000", '0'}},
      // Cutting the ASCII fallback at 100 bytes leaves a trailing "/", which is dropped.
      {"long unsplittable name",
       {d99 + "/" + e150, 7, 0600, 0, tarEntryType::regular},
       d99,
       formatPaxRecord("path", d99 + "/" + e150),
       {d99, "", "0000600", "00000000007", "00000000000", '0'}},
  };
}

TEST(TarHeader, FieldsAreByteExact) {
  for (const headerCase& c : headerCases()) {
    SCOPED_TRACE(c.Label);
    const auto encoded = encodeTarHeader(c.Header);
    ASSERT_TRUE(encoded) << encoded.error().message();
    const ByteView bytes(*encoded);
    // Without records the header is one block, and the pax checks below would not apply.
    if (c.PaxName.empty()) {
      ASSERT_EQ(bytes.size(), kTarBlockSize);
      expectEntryBlock(bytes, c.Entry);
      continue;
    }
    // Rounds up to whole blocks: a 12-byte record gives (12 + 511) / 512 = 1.
    const std::size_t recordBlocks = (c.PaxRecords.size() + kTarBlockSize - 1) / kTarBlockSize;
    ASSERT_EQ(bytes.size(), (2 + recordBlocks) * kTarBlockSize);
    expectPaxBlock(bytes.first(kTarBlockSize), c.PaxName, c.PaxRecords.size());
    EXPECT_EQ(std::string(asText(bytes.subspan(kTarBlockSize, recordBlocks * kTarBlockSize))),
              padded(c.PaxRecords, recordBlocks * kTarBlockSize));
    // The entry's own block comes after its pax header and records, so it is the last one.
    expectEntryBlock(bytes.last(kTarBlockSize), c.Entry);
  }
}

// The length at the front of a record includes itself, so adding a digit can make another digit
// necessary.
TEST(TarHeader, PaxRecordLengthCountsItsOwnDigits) {
  // 98 bytes without the length need two digits (100 in all), which themselves need a third.
  EXPECT_EQ(formatPaxRecord("path", std::string(91, 'a')), "101 path=" + std::string(91, 'a') + "\n");
  EXPECT_EQ(formatPaxRecord("path", std::string(90, 'a')), "99 path=" + std::string(90, 'a') + "\n");
  // The range crosses the steps to two, three and four digits. At n = 990 the rest is 997 bytes;
  // three digits would make 1000, so the length must be 1001.
  for (std::size_t n = 0; n < 1100; ++n) {
    const std::string record = formatPaxRecord("path", std::string(n, 'v'));
    ASSERT_EQ(std::to_string(record.size()), record.substr(0, record.find(' '))) << n;
  }
}

// Encoder, cost and writer must agree on what they refuse. A size of 8589934592 is 8^11 and needs
// twelve octal digits where eleven fit; unlike a large mtime, it is refused and not moved to a
// record.
TEST(TarHeader, RefusesHeadersWeNeverWrite) {
  const std::vector<std::pair<std::string, tarHeader>> refused = {
      {"symbolic link", {"link", 0, 0600, 0, tarEntryType::symbolicLink}},
      {"empty name", {"", 0, 0600, 0, tarEntryType::regular}},
      {"trailing slash", {"dir/", 0, 0700, 0, tarEntryType::directory}},
      {"NUL in name", {"a\0b"s, 0, 0600, 0, tarEntryType::regular}},
      {"negative size", {"a", -1, 0600, 0, tarEntryType::regular}},
      {"size beyond the octal field", {"a", 8589934592, 0600, 0, tarEntryType::regular}},
      {"folder with data", {"d", 1, 0700, 0, tarEntryType::directory}},
      {"mode beyond the field", {"a", 0, 020000000, 0, tarEntryType::regular}},
  };
  for (const auto& [label, header] : refused) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(encodeTarHeader(header));
    EXPECT_FALSE(headerCost(header));
    MemoryWriter out;
    tarWriter writer(out);
    EXPECT_FALSE(writer.writeHeader(header));
    // A refused header must not leave part of itself in the stream.
    EXPECT_TRUE(out.data.empty());
  }
  // The largest size of eleven octal digits still passes, which pins the limit from the other
  // side.
  EXPECT_TRUE(encodeTarHeader({"a", 8589934591, 0600, 0, tarEntryType::regular}));
}

// Ties headerCost to real output, so that a size computed in advance matches the archive. A header
// with records costs the pax block, the record blocks and the entry block: 1536 bytes with one
// record block, 2048 with two.
TEST(TarHeader, CostIsWhatTheWriterEmits) {
  const std::vector<std::pair<tarHeader, std::int64_t>> cases = {
      {{"a.txt", 5, 0600, 0, tarEntryType::regular}, 512},
      {{std::string(60, 'a') + "/" + std::string(90, 'b'), 5, 0600, 0, tarEntryType::regular}, 512},
      {{"čaj", 5, 0600, 0, tarEntryType::regular}, 1536},
      {{"x", 0, 0600, -1, tarEntryType::regular}, 1536},
      // A "path" record of 610 bytes needs two record blocks.
      {{repeat("é", 300), 0, 0600, 0, tarEntryType::regular}, 2048},
  };
  for (const auto& [header, cost] : cases) {
    SCOPED_TRACE(header.Name);
    MemoryWriter out;
    tarWriter writer(out);
    ASSERT_TRUE(writer.writeHeader(header));
    EXPECT_EQ(static_cast<std::int64_t>(out.data.size()), cost);
    EXPECT_EQ(headerCost(header), cost);
  }
}

TEST(TarWriter, EmptyFileHasNoDataBlocksAndTheEndIsTwoZeroBlocks) {
  MemoryWriter out;
  tarWriter writer(out);
  ASSERT_TRUE(writer.writeHeader({"empty", 0, 0600, 0, tarEntryType::regular}));
  ASSERT_TRUE(writer.close());
  // One header block and the two zero blocks of the end; a size of 0 adds no data block.
  ASSERT_EQ(out.data.size(), 3 * kTarBlockSize);
  EXPECT_EQ(Bytes(out.data.begin() + kTarBlockSize, out.data.end()), Bytes(2 * kTarBlockSize, 0));

  // Data is padded to its block and nothing follows the end marker (no 10,240-byte record).
  MemoryWriter five;
  tarWriter small(five);
  ASSERT_TRUE(small.writeHeader({"a.txt", 5, 0600, 0, tarEntryType::regular}));
  ASSERT_TRUE(small.write(asBytes("hello")));
  ASSERT_TRUE(small.close());
  // Header, one data block and two end blocks: the five bytes of "hello" take a full block.
  ASSERT_EQ(five.data.size(), 4 * kTarBlockSize);
  EXPECT_EQ(std::string(asText(ByteView(five.data).subspan(kTarBlockSize, kTarBlockSize))),
            padded("hello", kTarBlockSize));
  EXPECT_EQ(Bytes(five.data.begin() + 2 * kTarBlockSize, five.data.end()), Bytes(2 * kTarBlockSize, 0));
}

// Breaking the size rule is an error of the caller and does not stick: after each refusal the
// entry can still be completed.
TEST(TarWriter, HoldsEachEntryToItsSize) {
  MemoryWriter out;
  tarWriter writer(out);
  ASSERT_TRUE(writer.writeHeader({"a", 3, 0600, 0, tarEntryType::regular}));
  // Refused as a whole. Had the first three bytes been taken, the writes of "ab" and "c" below
  // could not both succeed.
  const auto tooMuch = writer.write(asBytes("abcd"));
  ASSERT_FALSE(tooMuch);
  EXPECT_EQ(tooMuch.error().message(), "Zápis TAR: údaje presahujú veľkosť položky \"a\"");
  ASSERT_TRUE(writer.write(asBytes("ab")));
  // Two of three bytes are in, so neither a new header nor the end may follow yet.
  const auto early = writer.writeHeader({"b", 0, 0600, 0, tarEntryType::regular});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "Zápis TAR: položke \"a\" chýba 1 bajtov údajov");
  EXPECT_FALSE(writer.close());
  ASSERT_TRUE(writer.write(asBytes("c")));
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(out.data.size(), 4 * kTarBlockSize);
  // After close nothing more is accepted, and the unchanged size shows that nothing slipped in
  // behind the end marker.
  EXPECT_FALSE(writer.writeHeader({"c", 0, 0600, 0, tarEntryType::regular}));
  EXPECT_FALSE(writer.write(asBytes("x")));
  EXPECT_EQ(out.data.size(), 4 * kTarBlockSize);
}

// Accepts a fixed number of bytes, then fails like a full disk.
class FullDisk final : public Writer {
 public:
  explicit FullDisk(std::size_t room) : room_(room) {}
  Result<> write(ByteView bytes) override {
    // Takes a write whole or not at all, so room_ stays as it was after a failure and a smaller
    // write could still succeed.
    if (bytes.size() > room_) return Error("write /x: no space left on device");
    room_ -= bytes.size();
    return {};
  }

 private:
  std::size_t room_;
};

TEST(TarWriter, FailureOfTheUnderlyingWriterSticks) {
  // Room for the header block and two bytes more: "hello" fails, while the later "h" would fit.
  FullDisk disk(kTarBlockSize + 2);
  tarWriter writer(disk);
  ASSERT_TRUE(writer.writeHeader({"a", 5, 0600, 0, tarEntryType::regular}));
  const auto failed = writer.write(asBytes("hello"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "write /x: no space left on device");
  // Even a write that would fit now must not go on from an unknown position.
  const auto later = writer.write(asBytes("h"));
  ASSERT_FALSE(later);
  // The first error itself comes back, and not a new one, so the cause stays visible however late
  // the caller looks.
  EXPECT_TRUE(later.error().sameAs(failed.error()));
  EXPECT_FALSE(writer.close());
}

}  // namespace
}  // namespace custodex
