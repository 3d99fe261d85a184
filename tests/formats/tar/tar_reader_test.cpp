/*
 * Checks tarReader on streams held in memory, both sound and deliberately damaged. The streams
 * come from tarWriter, from encodeTarHeader or from blocks laid out field by field, and many are
 * then altered with putField. Such a change needs resealBlock afterwards, or the reader would stop
 * at the checksum before it reached the altered field. Most tests pass the stream through readAll,
 * which gathers entries with their data, or through errorText, which keeps just the message; the
 * others drive the reader by hand to check skipping, repeated calls and holes. Strict mode is the
 * default, and lenient mode is asked for where older layouts or whole sparse files are expected.
 */
#include "formats/tar/tar_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "formats/tar/pax.hpp"
#include "formats/tar/tar_encode.hpp"
#include "formats/tar/tar_writer.hpp"
#include "tar_test_support.hpp"

namespace custodex {
namespace {

using namespace std::string_literals;
using tartest::contentOf;
using tartest::putField;
using tartest::readEntryData;
using tartest::resealBlock;

struct item {
  tarHeader Header;
  std::string Data;
};

// Returns the finished archive including the two zero blocks of the end marker, so a test that
// appends or cuts bytes has to count them. Header.Size must equal the length of Data.
Bytes writeStream(const std::vector<item>& items) {
  MemoryWriter out;
  tarWriter writer(out);
  for (const item& i : items) {
    EXPECT_TRUE(writer.writeHeader(i.Header));
    EXPECT_TRUE(writer.write(asBytes(i.Data)));
  }
  EXPECT_TRUE(writer.close());
  return out.data;
}

struct readBack {
  tarEntry Entry;
  std::string Data;
};

// TRY returns the first error at once and drops the entries read before it, so a caller sees
// either the whole archive or the error. Data is read before the next call of next(), while the
// reader still stands on that entry.
Result<std::vector<readBack>> readAll(ByteView stream, tarReadMode mode = tarReadMode::strict) {
  MemoryReader in(stream);
  tarReader reader(in, mode);
  std::vector<readBack> out;
  while (auto entry = TRY(reader.next())) out.push_back({*entry, TRY(readEntryData(reader))});
  return out;
}

// A stream that reads without error gives "", so comparing with an expected message also fails
// when the stream was wrongly accepted.
std::string errorText(ByteView stream) {
  const auto result = readAll(stream);
  return result ? "" : result.error().message();
}

item file(std::string name, std::size_t size, std::int64_t mtime = 1700000000) {
  // Taken before name is moved from in the next statement. Name length plus size gives files in
  // one stream differing seeds, for example 1001 for file("a", 1000) and 4 for file("b", 3).
  const auto seed = static_cast<std::uint32_t>(name.size() + size);
  return {{std::move(name), static_cast<std::int64_t>(size), 0600, mtime, tarEntryType::regular},
          contentOf(size, seed)};
}

item folder(std::string name, std::int64_t mtime = 1700000000) {
  return {{std::move(name), 0, 0700, mtime, tarEntryType::directory}, ""};
}

// Folder times count here too, unlike in a comparison of extracted trees, because the stream
// itself has to keep them.
void expectSameHeader(const tarHeader& got, const tarHeader& want) {
  EXPECT_EQ(got.Name, want.Name);
  EXPECT_EQ(got.Size, want.Size);
  EXPECT_EQ(got.Mode, want.Mode);
  EXPECT_EQ(got.ModTime, want.ModTime);
  EXPECT_EQ(got.Type, want.Type);
}

TEST(TarReader, ReadsBackWhatTheWriterWrote) {
  // 258 bytes in UTF-8, more than the 255 that ustar's prefix and name fields hold together, so
  // only a pax record can carry it.
  const std::string longName = "Dlhé/" + std::string(120, 'n') + "/" + std::string(120, 'm') + "/koniec.txt";
  // Sizes of 511, 512 and 513 bytes lie on both sides of a block border. The time 8589934592 is
  // 8^11, the first value too large for eleven octal digits, and -1 has no octal form there.
  const std::vector<item> items = {
      folder("Dokumenty"),
      file("Dokumenty/a.txt", 5),
      file(std::string(60, 'p') + "/" + std::string(60, 'q') + "/" + std::string(28, 'r'), 511),
      file("Dokumenty/Účtovníctvo/faktúra č. 1 – ľšč.pdf", 512),
      file(longName, 513),
      file("prázdny", 0, -1),
      folder("budúcnosť", 8589934592),
      file("veľký.bin", (1 << 20) + 3, 0),
      // Found by fuzz_tar_roundtrip: times of 19 digits were written but refused when read back.
      file("najstarší", 1, std::numeric_limits<std::int64_t>::min()),
      folder("najneskorší", std::numeric_limits<std::int64_t>::max()),
  };
  const Bytes stream = writeStream(items);
  const auto got = readAll(stream);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].Header.Name);
    expectSameHeader((*got)[i].Entry.Header, items[i].Header);
    // Even when a pax header came before the entry, Typeflag has to be that of the entry itself
    // and not "x".
    EXPECT_EQ((*got)[i].Entry.Typeflag, items[i].Header.Type == tarEntryType::directory ? '5' : '0');
    EXPECT_TRUE((*got)[i].Data == items[i].Data);
  }
}

TEST(TarReader, SkipsUnreadDataAndStopsRightAfterTheEndMarker) {
  const std::vector<item> items = {file("a", 1000), file("b", 3), file("c", 70000), file("d", 9)};
  Bytes stream = writeStream(items);
  // Starts with two zero bytes so that a reader which swallowed further zeros after the end marker
  // would be caught as well.
  const std::string trailing = "\0\0not ours"s;
  stream.insert(stream.end(), trailing.begin(), trailing.end());

  MemoryReader in(stream);
  tarReader reader(in);
  std::uint8_t small[10];
  for (const item& i : items) {
    auto entry = reader.next();
    ASSERT_TRUE(entry && *entry);
    EXPECT_EQ((*entry)->Header.Name, i.Header.Name);
    // Read a little of some entries and nothing of others.
    if (i.Header.Name == "a" || i.Header.Name == "c") {
      // Leaves 990 bytes of "a" and 69990 of "c" unread, plus the padding, all of which next() has
      // to pass over to find the following header.
      ASSERT_EQ(reader.read(small), 10u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 10), i.Data.substr(0, 10));
    }
    if (i.Header.Name == "b") {
      ASSERT_EQ(reader.read(small), 3u);
      EXPECT_EQ(reader.read(small), 0u);  // never into the padding
    }
  }
  // Asking again after the end has to give the end again without touching the input, where the
  // trailing bytes would look like a broken header.
  for (int twice = 0; twice < 2; ++twice) {
    const auto end = reader.next();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
  }
  char rest[64];
  // Reads from the reader's own source, so what comes out shows exactly where tarReader stopped
  // taking bytes.
  const auto n = in.read(MutableByteView(reinterpret_cast<std::uint8_t*>(rest), sizeof rest));
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(rest, *n), trailing);
}

TEST(TarReader, RefusesCorruptChecksumsAndKeepsRefusing) {
  Bytes stream = writeStream({file("a.txt", 5), file("čaj.txt", 5)});
  // "a.txt" takes a header and one data block, so the pax header of "čaj.txt" starts at 1024, its
  // records at 1536 and the entry's own header at 2048.
  for (std::size_t at : {std::size_t{0}, std::size_t{1024}, std::size_t{2048}}) {
    SCOPED_TRACE(at);  // a plain header, a pax header, the header after a pax header
    Bytes damaged = stream;
    // Flips one bit inside the name field and does not reseal, so the stored checksum no longer
    // fits.
    damaged[at + 1] ^= 0x01;
    MemoryReader in(damaged);
    tarReader reader(in);
    std::optional<Error> first;
    // Sound entries may come before the damaged block: with the damage at 2048, "a.txt" is still
    // returned first.
    for (;;) {
      auto entry = reader.next();
      if (!entry) first = entry.error();
      if (!entry || !*entry) break;
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message(), "Poškodená hlavička TAR: nesprávny kontrolný súčet");
    // The reader has to remember its failure; carrying on could take data for headers.
    const auto again = reader.next();
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().sameAs(*first));
  }

  // Some historic writers summed signed bytes; such a header is still sound.
  Bytes signedSum = writeStream({{{"\xc3\xa9", 0, 0600, 0, tarEntryType::regular}, ""}});
  ASSERT_EQ(signedSum.size(), 5 * kTarBlockSize);  // pax, records, entry, end marker
  // Cuts off the pax header and its records, leaving the entry's header and the end marker, so
  // that the name has to come from the header itself.
  signedSum = Bytes(signedSum.begin() + 2 * kTarBlockSize, signedSum.end());
  putField(signedSum, 0, tarField::kName, "\xc3\xa9");
  int sum = 0;
  // Sums the block as signed bytes, with the checksum field at 148 to 155 counted as spaces. The
  // name bytes c3 and a9 count as -61 and -87 instead of 195 and 169, which makes this sum 512
  // lower than the unsigned one.
  for (std::size_t i = 0; i < kTarBlockSize; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<std::int8_t>(signedSum[i]);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  // The checksum field's usual form is six octal digits, a NUL and a space.
  putField(signedSum, 0, tarField::kChecksum, std::string(digits, 6) + "\0 "s);
  const auto read = readAll(signedSum);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ((*read)[0].Entry.Header.Name, "\xc3\xa9");
}

TEST(TarReader, TruncatedStreamsAreErrors) {
  // Header 0..512, data 512..1112, padding to 1536, end marker 1536..2560.
  const Bytes stream = writeStream({file("a", 600)});
  ASSERT_EQ(stream.size(), 2560u);
  // The cuts fall before and inside the header, at the start, middle and end of the data, in the
  // padding, before the end marker, halfway through it, inside its second block and one byte short
  // of its end.
  for (std::size_t cut : {0, 100, 512, 700, 1112, 1200, 1536, 2048, 2300, 2559}) {
    SCOPED_TRACE(cut);
    const auto result = readAll(ByteView(stream).first(cut));
    ASSERT_FALSE(result);
    // Checks the kind of error that callers can test for; the message varies with the place of the
    // cut, as the three checks below show.
    EXPECT_TRUE(is(result.error(), errTarTruncated)) << result.error().message();
  }
  EXPECT_EQ(errorText(ByteView(stream).first(1536)), "Neočakávaný koniec archívu TAR: chýba značka konca");
  EXPECT_EQ(errorText(ByteView(stream).first(2048)), "Neočakávaný koniec archívu TAR: neúplná značka konca");
  EXPECT_EQ(errorText(ByteView(stream).first(700)), "Neočakávaný koniec archívu TAR");

  // Keeps the header, the data and the first zero block of the end marker, then puts a block of
  // "x" where the second zero block belongs.
  Bytes garbage(stream.begin(), stream.begin() + 2048);
  garbage.resize(2560, 'x');
  EXPECT_EQ(errorText(garbage), "Poškodený archív TAR: za prázdnym blokom nasledujú údaje");
}

// A stream of one "x" header with exactly these records, the entry "a.txt" (size 0) and the end.
Bytes withPaxRecords(const std::string& records, const std::string& data = "") {
  // The non-ASCII name makes the encoder put a pax header first. Only that first block is kept;
  // its size and the records after it are replaced.
  Bytes stream = *encodeTarHeader({"č", 0, 0600, 0, tarEntryType::regular});
  stream.resize(kTarBlockSize);
  char size[16];
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(records.size()));
  // Eleven octal digits and a NUL fill the 12-byte field. The size counts the records alone,
  // without the padding added below.
  putField(stream, 0, tarField::kSize, std::string(size, 11) + "\0"s);
  resealBlock(stream, 0);
  stream.insert(stream.end(), records.begin(), records.end());
  // Rounds up to whole blocks: with 12 bytes of records the stream grows from 524 to 1024 bytes,
  // while empty records add nothing.
  stream.resize((stream.size() + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize, 0);
  // The ASCII name needs no pax header of its own, so this is one block. With records of 1 to 512
  // bytes it starts at 2 * kTarBlockSize, an offset that later tests use. Its size field stays 0
  // even when data follows, so only a size record can announce that data.
  const Bytes entry = *encodeTarHeader({"a.txt", 0, 0600, 0, tarEntryType::regular});
  stream.insert(stream.end(), entry.begin(), entry.end());
  stream.insert(stream.end(), data.begin(), data.end());
  // One resize does two things: it pads the data to a full block and adds the two zero blocks of
  // the end marker.
  stream.resize((stream.size() + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize + 2 * kTarBlockSize, 0);
  return stream;
}

TEST(TarReader, MergesPaxRecordsIntoTheNextEntry) {
  struct paxCase {
    std::string Records;
    std::string Name;
    std::int64_t Size;
    std::int64_t ModTime;
    tarEntryType Type;
  };
  // A record's leading number counts the whole record, itself and the newline included: "12
  // mtime=-7\n" is 12 bytes. Fractions round down and not towards zero, so -1.5 becomes -2, and
  // -9223372036854775807.5 still fits as the smallest 64-bit value. An empty path leaves the
  // header's name in force, unknown keys are ignored, and a GNU.sparse key turns the entry into a
  // sparse one in strict mode.
  const std::vector<paxCase> cases = {
      {"", "a.txt", 0, 0, tarEntryType::regular},
      {"18 path=ľ/ó.txt\n", "ľ/ó.txt", 0, 0, tarEntryType::regular},
      // GNU tar writes fractions and extra times; bsdtar its own keys. Later records win.
      {"30 mtime=1797333853.415793756\n30 atime=1797333853.408991322\n", "a.txt", 0, 1797333853, tarEntryType::regular},
      {"14 mtime=-1.5\n", "a.txt", 0, -2, tarEntryType::regular},
      {"12 mtime=-7\n", "a.txt", 0, -7, tarEntryType::regular},
      {"29 mtime=9223372036854775807\n", "a.txt", 0, std::numeric_limits<std::int64_t>::max(), tarEntryType::regular},
      {"30 mtime=-9223372036854775808\n", "a.txt", 0, std::numeric_limits<std::int64_t>::min(), tarEntryType::regular},
      {"32 mtime=-9223372036854775807.5\n", "a.txt", 0, std::numeric_limits<std::int64_t>::min(),
       tarEntryType::regular},
      {"12 path=one\n12 path=two\n", "two", 0, 0, tarEntryType::regular},
      {"8 path=\n", "a.txt", 0, 0, tarEntryType::regular},
      {"28 SCHILY.xattr.user.x=abcd\n", "a.txt", 0, 0, tarEntryType::regular},
      {"22 GNU.sparse.major=1\n", "a.txt", 0, 0, tarEntryType::sparse},
      {"11 size=11\n", "a.txt", 11, 0, tarEntryType::regular},
  };
  for (const paxCase& c : cases) {
    SCOPED_TRACE(c.Records);
    // The data has the length that the size record claims. If the reader kept the header's 0, it
    // would take the 11 bytes of data for the next header.
    const auto got = readAll(withPaxRecords(c.Records, std::string(static_cast<std::size_t>(c.Size), 's')));
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].Entry.Header.Name, c.Name);
    EXPECT_EQ((*got)[0].Entry.Header.Size, c.Size);
    EXPECT_EQ((*got)[0].Data, std::string(static_cast<std::size_t>(c.Size), 's'));
    EXPECT_EQ((*got)[0].Entry.Header.ModTime, c.ModTime);
    EXPECT_EQ((*got)[0].Entry.Header.Type, c.Type);
  }
}

TEST(TarReader, RefusesMalformedPaxRecords) {
  const std::string prefix = "Poškodená rozšírená hlavička pax: ";
  // "9 path=xy\n" is really 10 bytes long, so its ninth byte is "y" and not the newline. In the
  // case with two NULs the first record is sound, and the bytes behind it fail as the start of
  // another. The time ending in 808.5 would round down below the smallest 64-bit value, and twenty
  // digits are refused even though their value is 1.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a path=x\n", "dĺžka záznamu nie je desiatkové číslo"},
      {"path=x\n", "dĺžka záznamu nie je desiatkové číslo"},
      {"10path=xy\n", "dĺžka záznamu nie je desiatkové číslo"},
      {"99 path=x\n", "chybná dĺžka záznamu"},
      {"3 \n", "chybná dĺžka záznamu"},
      {"99999999999999999999 path=x\n", "chybná dĺžka záznamu"},
      {"9 path=xy\n", "dĺžka záznamu nesúhlasí s jeho obsahom"},
      {"11 path=xy\n\0\0"s, "dĺžka záznamu nie je desiatkové číslo"},
      {"9 pathxy\n", "záznamu chýba znak \"=\""},
      {"7 =abc\n", "záznam nemá kľúč"},
      {"12 mtime=1x\n", "neplatná hodnota mtime"},
      {"12 mtime=1.\n", "neplatná hodnota mtime"},
      {"29 mtime=9223372036854775808\n", "neplatná hodnota mtime"},
      {"30 mtime=-9223372036854775809\n", "neplatná hodnota mtime"},
      {"32 mtime=-9223372036854775808.5\n", "neplatná hodnota mtime"},
      {"30 mtime=00000000000000000001\n", "neplatná hodnota mtime"},
      {"10 size=-\n", "neplatná hodnota size"},
      {"8 size=\n", "neplatná hodnota size"},
      {"12 path=a\0b\n"s, "neplatná hodnota path"},
  };
  for (const auto& [records, message] : cases) {
    SCOPED_TRACE(records);
    EXPECT_EQ(errorText(withPaxRecords(records)), prefix + message);
  }
}

TEST(TarReader, PaxHeaderMustPrecedeAnEntry) {
  Bytes twoHeaders = withPaxRecords("11 path=ab\n");
  // The first two blocks are the "x" header and its records; the copy goes between them and the
  // entry.
  const Bytes paxAgain(twoHeaders.begin(), twoHeaders.begin() + 2 * kTarBlockSize);
  twoHeaders.insert(twoHeaders.begin() + 2 * kTarBlockSize, paxAgain.begin(), paxAgain.end());
  EXPECT_EQ(errorText(twoHeaders), "Poškodená rozšírená hlavička pax: nasleduje ďalšia rozšírená hlavička");

  Bytes noEntry = withPaxRecords("11 path=ab\n");
  // Removes the entry's header, so that the end marker follows the records directly.
  noEntry.erase(noEntry.begin() + 2 * kTarBlockSize, noEntry.begin() + 3 * kTarBlockSize);
  EXPECT_EQ(errorText(noEntry), "Poškodená rozšírená hlavička pax: chýba položka, ku ktorej patrí");

  Bytes huge = withPaxRecords("11 path=ab\n");
  // The stream is only five blocks long, so the reader has to refuse the size before it reads the
  // records; otherwise it would report a truncated archive.
  putField(huge, 0, tarField::kSize, "00010000001\0"s);  // 2 MiB + 1
  resealBlock(huge, 0);
  EXPECT_EQ(errorText(huge), "Rozšírená hlavička pax je príliš veľká");
}

TEST(TarReader, ReportsEveryEntryType) {
  // A NUL flag is the old way to mark a regular file and has to give the same type as "0". Letters
  // the reader does not know are reported as unknown and not refused. "x" is absent because its
  // records are merged into the next entry and it never appears as one.
  const std::vector<std::pair<char, tarEntryType>> cases = {
      // Folders carry no data: FoldersHaveNoDataWhateverTheirSizeSays.
      {'0', tarEntryType::regular},      {'\0', tarEntryType::regular},        {'1', tarEntryType::hardLink},
      {'2', tarEntryType::symbolicLink}, {'3', tarEntryType::characterDevice}, {'4', tarEntryType::blockDevice},
      {'6', tarEntryType::fifo},         {'7', tarEntryType::contiguous},      {'g', tarEntryType::globalPaxHeader},
      {'L', tarEntryType::gnuLongName},  {'K', tarEntryType::gnuLongLinkName}, {'S', tarEntryType::sparse},
      {'V', tarEntryType::unknown},      {'D', tarEntryType::unknown},
  };
  for (const auto& [flag, type] : cases) {
    SCOPED_TRACE(std::string(1, flag));
    Bytes stream = writeStream({{{"entry", 4, 0600, 0, tarEntryType::regular}, "data"}});
    // Byte 156 is the type flag. Everything else stays that of a sound regular entry with 4 bytes
    // of data, so the flag alone decides the type.
    stream[156] = static_cast<std::uint8_t>(flag);
    putField(stream, 0, tarField::kLinkName, "target");
    resealBlock(stream, 0);
    const auto got = readAll(stream);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].Entry.Header.Type, type);
    EXPECT_EQ((*got)[0].Entry.Typeflag, flag);
    EXPECT_EQ((*got)[0].Entry.LinkName, "target");
    // In strict mode the stored bytes are handed over as they are, whatever the type, links and
    // sparse entries included.
    EXPECT_EQ((*got)[0].Data, "data");
  }
  EXPECT_EQ(tarEntryTypeText(tarEntryType::symbolicLink), "symbolický odkaz");
  EXPECT_EQ(tarEntryTypeText(tarEntryType::hardLink), "pevný odkaz");
}

// A header block written field by field, for the shapes our writer never makes.
Bytes rawBlock(const std::string& name, char flag, std::int64_t size,
               const std::string& magic =
                   "ustar\0"
                   "00"s) {
  Bytes block(kTarBlockSize, 0);
  char digits[16];
  putField(block, 0, tarField::kName, name);
  putField(block, 0, tarField::kMode, "0000644\0"s);
  // At least eleven octal digits; a size of 8^11 or more would need a twelfth, which the next line
  // would cut off.
  std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(size));
  putField(block, 0, tarField::kSize, std::string(digits, 11) + "\0"s);
  // Octal for 1700000000, the default time of the other helpers.
  putField(block, 0, tarField::kModTime, "14524770400\0"s);
  block[tarField::kTypeflag.Offset] = static_cast<std::uint8_t>(flag);
  // The magic argument is 8 bytes: six for the magic field and two for the version, so "ustar"
  // with its NUL is followed by "00".
  putField(block, 0, tarField::kMagic, magic.substr(0, 6));
  putField(block, 0, tarField::kVersion, magic.substr(6));
  // Comes last because the checksum covers the fields written above.
  resealBlock(block, 0);
  return block;
}

void append(Bytes& stream, ByteView bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); }

void appendData(Bytes& stream, const std::string& data) {
  append(stream, asBytes(data));
  // Rounds up the length of the whole stream, so the data must start at a block border. Empty data
  // then adds nothing.
  stream.resize((stream.size() + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize, 0);
}

// A folder's size field does not say how much data follows it: GNU tar, bsdtar and Go read the next
// header right after a folder's. Skipping "its" data would swallow the entries behind it.
TEST(TarReader, FoldersHaveNoDataWhateverTheirSizeSays) {
  const struct {
    std::string Label;
    std::string Name;
    char Flag;
    std::string Magic;
    // The entry with eight NULs as its magic needs lenient mode, as strict mode refuses that
    // header. So do the cases where only the "/" after the name makes the entry a folder.
    tarReadMode Mode;
  } cases[] = {
      {"a ustar folder", "Dokumenty", '5',
       "ustar\0"
       "00"s,
       tarReadMode::strict},
      {"a ustar folder, leniently", "Dokumenty/", '5',
       "ustar\0"
       "00"s,
       tarReadMode::lenient},
      {"a v7 entry named with a slash", "Dokumenty/", '\0', std::string(8, '\0'), tarReadMode::lenient},
      {"a regular entry named with a slash", "Dokumenty/", '0',
       "ustar\0"
       "00"s,
       tarReadMode::lenient},
  };
  const std::string first = contentOf(1000, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // The claimed 1536 bytes are exactly what the next entry takes: 512 for the header of
    // "Dokumenty/a.txt" and 1024 for its 1000 bytes with padding. A reader that skipped them would
    // land cleanly on "b.txt" and lose a file without any error.
    Bytes stream = rawBlock(c.Name, c.Flag, 1536, c.Magic);
    append(stream, rawBlock("Dokumenty/a.txt", '0', static_cast<std::int64_t>(first.size()), c.Magic));
    appendData(stream, first);
    append(stream, rawBlock("b.txt", '0', 5, c.Magic));
    appendData(stream, "beta\n");
    stream.resize(stream.size() + 2 * kTarBlockSize, 0);
    const auto got = readAll(stream, c.Mode);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0].Entry.Header.Type, tarEntryType::directory);
    EXPECT_EQ((*got)[0].Entry.Header.Size, 1536);  // kept for callers that refuse such folders
    EXPECT_EQ((*got)[0].Data, "");
    EXPECT_EQ((*got)[1].Entry.Header.Name, "Dokumenty/a.txt");
    EXPECT_TRUE((*got)[1].Data == first);
    EXPECT_EQ((*got)[2].Entry.Header.Name, "b.txt");
    EXPECT_EQ((*got)[2].Data, "beta\n");
  }
}

// A file of 10,000 bytes with five data segments and a hole at its end, in each form that GNU tar
// writes: pax 0.1 (map in a record), pax 1.0 (map at the start of the data) and GNU's own "S"
// entry, whose map overflows the header's four pairs into an extension block.
struct sparseForm {
  std::string Label;
  Bytes Stream;
};

std::vector<sparseForm> sparseForms(const std::vector<std::pair<std::int64_t, std::string>>& segments,
                                    std::int64_t realSize) {
  // stored joins the segments without their holes. For segments of 9 bytes at 0 and 1 byte at
  // 1000, map is "0,9,1000,1" and lines is "2\n0\n9\n1000\n1\n".
  std::string stored, map, lines = std::to_string(segments.size()) + "\n";
  for (const auto& [offset, data] : segments) {
    stored += data;
    map += (map.empty() ? "" : ",") + std::to_string(offset) + "," + std::to_string(data.size());
    lines += std::to_string(offset) + "\n" + std::to_string(data.size()) + "\n";
  }
  // In pax 1.0 the map fills whole blocks, so that the stored bytes after it start on a block
  // border.
  lines.resize((lines.size() + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize, '\0');
  const auto pax = [&](const std::string& records, const std::string& data) {
    Bytes stream = rawBlock("PaxHeaders/riedky", 'x', static_cast<std::int64_t>(records.size()));
    appendData(stream, records);
    // The header's size is that of the bytes in the archive, which for pax 1.0 include the map.
    // The name here is a stand-alone label; the real one comes from the GNU.sparse.name record.
    append(stream, rawBlock("GNUSparseFile.0/riedky", '0', static_cast<std::int64_t>(data.size())));
    appendData(stream, data);
    return stream;
  };
  const std::string size = std::to_string(realSize);
  std::vector<sparseForm> forms = {
      {"pax 0.1", pax(formatPaxRecord("GNU.sparse.major", "0") + formatPaxRecord("GNU.sparse.minor", "1") +
                          formatPaxRecord("GNU.sparse.name", "riedky") + formatPaxRecord("GNU.sparse.size", size) +
                          formatPaxRecord("GNU.sparse.numblocks", std::to_string(segments.size())) +
                          formatPaxRecord("GNU.sparse.map", map),
                      stored)},
      {"pax 1.0", pax(formatPaxRecord("GNU.sparse.major", "1") + formatPaxRecord("GNU.sparse.minor", "0") +
                          formatPaxRecord("GNU.sparse.name", "riedky") + formatPaxRecord("GNU.sparse.realsize", size),
                      lines + stored)},
  };
  // GNU's "S": pairs of 12-byte octal numbers from byte 386, the flag at 482, the real size at 483;
  // 21 more pairs in each extension block, its flag at 504.
  Bytes header = rawBlock("riedky", 'S', static_cast<std::int64_t>(stored.size()), "ustar  \0"s);
  Bytes extension(kTarBlockSize, 0);
  char digits[16];
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // The first four pairs go to the header, the last of them ending at byte 482; the fifth starts
    // at byte 0 of the extension. Only one extension block is built, so at most 4 + 21 = 25
    // segments fit.
    Bytes& block = i < 4 ? header : extension;
    const std::size_t at = i < 4 ? 386 + 24 * i : 24 * (i - 4);
    for (const auto& [offset, value] : {std::pair{std::size_t{0}, segments[i].first},
                                        std::pair{std::size_t{12}, std::int64_t(segments[i].second.size())}}) {
      std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(value));
      // Copies eleven digits and leaves the twelfth byte of the number as NUL.
      std::copy(digits, digits + 11, block.begin() + static_cast<std::ptrdiff_t>(at + offset));
    }
  }
  // A 1 tells the reader that an extension block follows. The extension's own flag at 504 stays 0,
  // which ends the chain.
  header[482] = segments.size() > 4 ? 1 : 0;
  std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(realSize));
  std::copy(digits, digits + 11, header.begin() + 483);
  // The pairs, the flag and the real size were written after rawBlock had sealed the header, so it
  // needs a new checksum.
  resealBlock(header, 0);
  Bytes old = header;
  // The extension stands between header and data and is not counted in the header's size.
  if (segments.size() > 4) append(old, extension);
  appendData(old, stored);
  forms.push_back({"GNU S with an extension block", old});
  for (sparseForm& form : forms) form.Stream.resize(form.Stream.size() + 2 * kTarBlockSize, 0);
  return forms;
}

TEST(TarReader, SparseFilesAreServedWholeOrHoleByHole) {
  const std::vector<std::pair<std::int64_t, std::string>> segments = {
      {0, "začiatok"}, {1000, "a"}, {3000, contentOf(700, 9)}, {4096, "b"}, {6000, "koniec"}};
  const std::int64_t realSize = 10'000;
  std::string whole(static_cast<std::size_t>(realSize), '\0');
  std::vector<std::int64_t> gaps;
  std::int64_t end = 0;
  for (const auto& [offset, data] : segments) {
    whole.replace(static_cast<std::size_t>(offset), data.size(), data);
    // No hole is noted before the first segment, as it starts at 0. The next one runs from 9 to
    // 1000 and is 991 bytes long.
    if (offset > end) gaps.push_back(offset - end);
    end = offset + static_cast<std::int64_t>(data.size());
  }
  // The file ends in a hole: the last segment stops at 6006, which leaves 3994 bytes.
  gaps.push_back(realSize - end);

  for (const sparseForm& form : sparseForms(segments, realSize)) {
    SCOPED_TRACE(form.Label);
    // In lenient mode the reader fills the holes with zeros and reports a regular file of the real
    // size, while the Sparse flag still tells what it was.
    const auto served = readAll(form.Stream, tarReadMode::lenient);
    ASSERT_TRUE(served) << served.error().message();
    ASSERT_EQ(served->size(), 1u);
    EXPECT_EQ((*served)[0].Entry.Header.Name, "riedky");
    EXPECT_EQ((*served)[0].Entry.Header.Type, tarEntryType::regular);
    EXPECT_EQ((*served)[0].Entry.Header.Size, realSize);
    EXPECT_TRUE((*served)[0].Entry.Sparse);
    EXPECT_TRUE((*served)[0].Data == whole);

    // Hole by hole, as a restore writes it: the holes' lengths, and the stored bytes in between.
    MemoryReader in(form.Stream);
    tarReader reader(in, tarReadMode::lenient);
    ASSERT_TRUE(reader.next());
    std::string rebuilt;
    std::vector<std::int64_t> holes;
    // Smaller than the 700-byte segment, so that segment takes several reads with a skipHole call
    // between them, which has to return 0 in the middle of data.
    Bytes buffer(300);
    for (;;) {
      // A positive result is the length of the hole just passed; 0 means that stored bytes or the
      // end of the file come next. Only read can tell those two apart, by returning 0 at the end.
      const auto hole = reader.skipHole();
      ASSERT_TRUE(hole) << hole.error().message();
      if (*hole > 0) {
        holes.push_back(*hole);
        rebuilt.append(static_cast<std::size_t>(*hole), '\0');
        continue;
      }
      const auto n = reader.read(buffer);
      ASSERT_TRUE(n) << n.error().message();
      if (*n == 0) break;
      // A read must stop before a hole. A buffer of nothing but zeros would mean that hole bytes
      // were served as data, and a restore would then write them out.
      ASSERT_FALSE(std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n), [](std::uint8_t b) {
        return b == 0;
      })) << "zeros served where a hole could be skipped";
      rebuilt.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    EXPECT_EQ(holes, gaps);
    EXPECT_TRUE(rebuilt == whole);
    // After the trailing hole the reader has to be past the stored bytes and their padding, ready
    // for the end marker.
    const auto end = reader.next();
    ASSERT_TRUE(end) << end.error().message();
    EXPECT_FALSE(end->has_value());
  }
}

TEST(TarReader, NumericFields) {
  struct numberCase {
    tarField::field Field;
    std::string Bytes;
    // Tells malformed digits, reported as a damaged header, from binary numbers, reported as
    // unsupported.
    std::string Error;  // empty when accepted
    std::uint32_t Mode;
  };
  // Leading spaces and a closing space or NUL are accepted, and a field of NULs counts as 0. A
  // digit 8 or a space between digits is not octal. A first byte of 0x80 or 0xff marks the
  // base-256 form, refused here even for small values such as 4. Mode is compared only in the
  // accepted cases.
  const std::vector<numberCase> cases = {
      {tarField::kMode, "0000644\0"s, "", 0644},
      {tarField::kMode, "000644 \0"s, "", 0644},
      {tarField::kMode, "   644 \0"s, "", 0644},
      {tarField::kMode, "0000644 "s, "", 0644},
      {tarField::kMode, "\0\0\0\0\0\0\0\0"s, "", 0},
      {tarField::kMode, "0000648\0"s, "Poškodená hlavička TAR: neplatné číslo v poli oprávnenia", 0},
      {tarField::kMode, "00 0644\0"s, "Poškodená hlavička TAR: neplatné číslo v poli oprávnenia", 0},
      {tarField::kSize, "\x80\0\0\0\0\0\0\0\0\0\0\x04"s, "Nepodporovaná hlavička TAR: binárne číslo v poli veľkosť",
       0600},
      {tarField::kModTime, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"s,
       "Nepodporovaná hlavička TAR: binárne číslo v poli čas zmeny", 0600},
      {tarField::kSize, "0000000000x\0"s, "Poškodená hlavička TAR: neplatné číslo v poli veľkosť", 0600},
  };
  for (const numberCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    Bytes stream = writeStream({{{"n", 0, 0600, 0, tarEntryType::regular}, ""}});
    putField(stream, 0, c.Field, c.Bytes);
    // Without a new checksum each case would fail there and never reach the number.
    resealBlock(stream, 0);
    const auto got = readAll(stream);
    if (!c.Error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.Error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ((*got)[0].Entry.Header.Mode, c.Mode);
  }
}

TEST(TarReader, FieldsReplacedByPaxRecordsAreNotRead) {
  // bsdtar writes a time before 1970 both as a pax record and in base-256 form.
  Bytes stream = withPaxRecords("12 mtime=-5\n");
  // The third block is the entry's header. Its time is in the binary form that NumericFields shows
  // to be refused, so the stream reads only if the pax record keeps the reader from parsing this
  // field.
  putField(stream, 2 * kTarBlockSize, tarField::kModTime, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfb "s);
  resealBlock(stream, 2 * kTarBlockSize);
  const auto got = readAll(stream);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ((*got)[0].Entry.Header.ModTime, -5);
}

TEST(TarReader, NameFormats) {
  // A POSIX header joins its prefix; GNU's own header has no prefix there; anything else is refused.
  Bytes stream = writeStream({file(std::string(60, 'p') + "/" + std::string(60, 'q'), 0)});
  const auto posix = readAll(stream);
  ASSERT_TRUE(posix);
  EXPECT_EQ((*posix)[0].Entry.Header.Name, std::string(60, 'p') + "/" + std::string(60, 'q'));

  // Together with the version below this makes GNU's 8 bytes, "ustar", two spaces and a NUL. The
  // prefix bytes stay in the block, so the shorter name shows that the reader ignored them.
  putField(stream, 0, tarField::kMagic, "ustar ");
  putField(stream, 0, tarField::kVersion, " \0"s);
  resealBlock(stream, 0);
  const auto gnu = readAll(stream);
  ASSERT_TRUE(gnu);
  EXPECT_EQ((*gnu)[0].Entry.Header.Name, std::string(60, 'q'));

  // Near misses have to fail as well: the right magic with a wrong version, and the right letters
  // in upper case. Eight NULs are the older header without a magic, which only lenient mode takes.
  for (const std::string& magic : {"\0\0\0\0\0\0\0\0"s, "ustar\0  "s, "ustar\0\0\0"s,
                                   "USTAR\0"
                                   "00"s}) {
    SCOPED_TRACE(magic);
    putField(stream, 0, tarField::kMagic, magic.substr(0, 6));
    putField(stream, 0, tarField::kVersion, magic.substr(6));
    resealBlock(stream, 0);
    EXPECT_EQ(errorText(stream), "Poškodená hlavička TAR: neznámy formát hlavičky");
  }
}

}  // namespace
}  // namespace custodex
