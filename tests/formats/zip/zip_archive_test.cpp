/*
 * Tests reading ZIP archives from memory, built by zipBuilder with chosen properties or faults.
 * Most tests go through readAll, which opens an archive and then reads each entry to its end, so
 * faults in the directory and faults in the data surface the same way. Sound archives must give
 * back their members' exact bytes, and broken ones must fail with an exact message. The last two
 * tests cover how long an error lasts and which entries it touches, and a source that cannot be
 * read at a position.
 */
#include "formats/zip/zip_archive.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/zip_builder.hpp"

namespace custodex {
namespace {

using testing::noisyData;
using testing::zipBuilder;
using testing::zipMember;

// Names with ".." are refused by this stand-in for the program's path rules.
Result<> checkName(std::string_view name) {
  // Two dots anywhere are enough, so "a..b" is refused as well. The message has none of the
  // archive's own prefixes, which lets a test see that the checker's error is passed on unchanged.
  if (name.find("..") != std::string_view::npos) return Error("zlý názov");
  return {};
}

// Opens the archive and reads every entry through a buffer of the given size; the contents by name.
Result<std::map<std::string, std::string>> readAll(ByteView zip, std::size_t bufferSize = 7001) {
  // Declared before the archive, so it is destroyed after it.
  const memoryZipSource source(zip);
  const zipArchive archive = TRY(zipArchive::open(source, checkName));
  std::map<std::string, std::string> contents;
  // Must not be empty: a read of 0 bytes is taken as the end of the entry.
  Bytes buffer(bufferSize);
  for (const zipEntry& entry : archive.entries()) {
    const std::unique_ptr<Reader> reader = archive.openEntry(entry);
    // Creates the map entry before the first read, so an empty file or a folder still appears in
    // the result. Two entries of one name would be joined in one string.
    std::string& data = contents[entry.Name];
    while (const std::size_t n = TRY(reader->read(buffer))) data.append(asText(ByteView(buffer).first(n)));
  }
  return contents;
}

TEST(zipArchive, EntriesReadBackByteForByte) {
  const std::string large = noisyData(3 * (1 << 20) + 17, 1);  // beyond one input block of the reader
  const std::string text(200000, 'a');
  // Covers both storage methods, each also with no data, a folder, a data descriptor, and a
  // non-ASCII name, which needs flag 0x0800 to be accepted.
  const std::vector<zipMember> members = {
      {.Name = "PROGRAM/", .Data = "", .Deflate = false},
      {.Name = "PROGRAM/stored.bin", .Data = large, .Deflate = false},
      {.Name = "PROGRAM/deflated.bin", .Data = large},
      {.Name = "LICENSES/text.txt", .Data = text},
      {.Name = "LICENSES/empty-stored", .Data = "", .Deflate = false},
      {.Name = "LICENSES/empty-deflated", .Data = ""},
      {.Name = "TOOLS/with-descriptor", .Data = "descriptor follows", .Descriptor = true},
      {.Name = "TOOLS/Žltý kôň.txt", .Data = "utf-8", .Flags = 0x0800},
  };
  // The comment puts 9 bytes after the fixed 22 of the end record, so the reader must find a
  // record that starts 31 bytes before the end.
  const Bytes zip = zipBuilder::build(members, "a comment");
  // 7001 bytes split the large entries over many reads at uneven places; 8 MiB holds the largest
  // entry, 3145745 bytes, in one buffer.
  for (const std::size_t bufferSize : {std::size_t{7001}, std::size_t{8 << 20}}) {
    const auto contents = readAll(zip, bufferSize);
    ASSERT_TRUE(contents) << contents.error().message();
    // With the count equal and the names distinct, the loop below also proves that there is no
    // extra entry.
    ASSERT_EQ(contents->size(), members.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    for (const zipMember& m : members) EXPECT_TRUE(contents->at(m.Name) == m.Data) << m.Name << " " << bufferSize;
  }
  // A buffer of one byte is the smallest possible, and forces the reader to keep its state between
  // any two bytes of output. The archive is small because this takes one call per byte.
  const Bytes small = zipBuilder::build({{.Name = "a", .Data = text}, {.Name = "b", .Data = "xyz", .Deflate = false}});
  const auto byteByByte = readAll(small, 1);
  ASSERT_TRUE(byteByByte) << byteByByte.error().message();
  EXPECT_TRUE(byteByByte->at("a") == text);
  EXPECT_EQ(byteByByte->at("b"), "xyz");

  const memoryZipSource source(zip);
  const auto archive = zipArchive::open(source, checkName);
  ASSERT_TRUE(archive);
  std::vector<std::string> folders;
  for (const zipEntry& e : archive->entries())
    if (e.isFolder()) folders.push_back(e.Name);
  // Empty files must not be taken for folders, though they have no data either.
  EXPECT_EQ(folders, std::vector<std::string>{"PROGRAM/"});
  // Entries keep the order of the members, so index 2 is the deflated file; Size is its length
  // after decompression.
  EXPECT_EQ(archive->entries()[2].Size, static_cast<std::int64_t>(large.size()));
}

// A copy of bytes with one little-endian field changed.
Bytes patched(Bytes zip, std::size_t at, std::uint32_t value, int width) {
  // Lowest byte first: 0x12345678 with width 4 is stored as 78 56 34 12. The width may be at most
  // 4, as value has 32 bits, and at + width must lie within the archive. Working on a copy lets
  // calls be nested and leaves the caller's archive as it was.
  for (int i = 0; i < width; ++i) zip[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return zip;
}

TEST(zipArchive, ArchivesBreakingARuleAreRefused) {
  const std::string text = noisyData(50000, 2);
  const zipMember good{.Name = "a.txt", .Data = "first entry"};
  const Bytes plain = zipBuilder::build({good});
  // The patches below address fields from here: the disk number at 4, the two entry counts at 8
  // and 10, the directory's size at 12 and its offset at 16. Both counts are changed together, so
  // that they still agree with each other.
  const std::size_t end = plain.size() - 22;  // the end record of an archive without comment
  const std::string damaged = "Poškodený archív ZIP: ";
  const std::string unsupported = "Nepodporovaný archív ZIP: ";

  // A deflated member whose compressed bytes are cut short (its compressed size says so, too).
  Bytes cutZip;
  {
    const std::string deflated = testing::rawDeflate(text);
    // Deflate = false makes the builder store the bytes as given, while Method = 8 declares them
    // deflated. That way the compressed stream can be damaged by hand.
    zipMember stored{.Name = "cut",
                     .Data = deflated.substr(0, deflated.size() - 10),
                     .Deflate = false,
                     .Method = 8,
                     .Size = static_cast<std::uint32_t>(text.size())};
    // Size and checksum describe the full text, so the cut stream is the only thing wrong and the
    // expected message cannot come from another check.
    stored.Crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    cutZip = zipBuilder::build({stored});
  }
  // A deflated member followed by bytes its compressed size counts but the stream does not use.
  Bytes trailingZip;
  {
    // The stream ends before these four bytes. The text decompresses completely and its checksum
    // matches, so only the unused input gives the fault away.
    const std::string deflated = testing::rawDeflate(text) + "junk";
    zipMember stored{.Name = "trail",
                     .Data = deflated,
                     .Deflate = false,
                     .Method = 8,
                     .Size = static_cast<std::uint32_t>(text.size())};
    stored.Crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    trailingZip = zipBuilder::build({stored});
  }

  // The message is compared in full, so that an archive refused for another reason than the
  // intended one fails the test.
  struct Case {
    const char* what;
    Bytes zip;
    std::string error;
  };
  // The two wrong sizes, 50001 and 49999, lie one byte to either side of the real 50000, so a
  // difference of a single byte must be noticed in both directions.
  const Case cases[] = {
      {"encrypted", zipBuilder::build({{.Name = "s", .Data = "x", .Flags = 0x0001}}),
       unsupported + "šifrovaná položka \"s\""},
      {"another method", zipBuilder::build({{.Name = "b", .Data = "x", .Deflate = false, .Method = 12}}),
       unsupported + "metóda kompresie 12 položky \"b\""},
      {"local name differs", zipBuilder::build({{.Name = "a.txt", .Data = "x", .LocalName = "b.txt"}}),
       damaged + "lokálna hlavička položky \"a.txt\" nesúhlasí s centrálnym adresárom"},
      {"descriptor disagrees",
       zipBuilder::build({good, {.Name = "d", .Data = "x", .Descriptor = true, .DescriptorCrc = 7}}),
       damaged + "popisovač údajov položky \"d\" nesúhlasí s centrálnym adresárom"},
      {"wrong CRC-32", zipBuilder::build({good, {.Name = "c", .Data = text, .Crc = 1234}}),
       damaged + "kontrolný súčet CRC-32 položky \"c\" nesúhlasí"},
      {"wrong CRC-32, stored", zipBuilder::build({{.Name = "c", .Data = "abc", .Deflate = false, .Crc = 1}}),
       damaged + "kontrolný súčet CRC-32 položky \"c\" nesúhlasí"},
      {"declared larger", zipBuilder::build({{.Name = "l", .Data = text, .Size = 50001}}),
       damaged + "položka \"l\" je menšia, než uvádza archív"},
      {"declared smaller", zipBuilder::build({{.Name = "s", .Data = text, .Size = 49999}}),
       damaged + "položka \"s\" je väčšia, než uvádza archív"},
      {"stored sizes differ", zipBuilder::build({{.Name = "t", .Data = "abc", .Deflate = false, .Size = 2}}),
       damaged + "uložená položka \"t\" má dve rôzne veľkosti"},
      {"compressed data cut", cutZip, damaged + "komprimované údaje položky \"cut\" sú neúplné"},
      {"compressed data too long", trailingZip,
       damaged + "komprimované údaje položky \"trail\" nesúhlasia s jej veľkosťou"},
      {"overlapping entries", zipBuilder::build({good, {.Name = "a.txt", .Data = "first entry", .SharesHeaderOf = 0}}),
       damaged + "položky \"a.txt\" a \"a.txt\" sa prekrývajú"},
      {"name refused", zipBuilder::build({good, {.Name = "../x", .Data = "x"}}), "zlý názov"},
      {"folder name refused", zipBuilder::build({{.Name = "../", .Data = "", .Deflate = false}}), "zlý názov"},
      {"non-ASCII name without UTF-8 flag", zipBuilder::build({{.Name = "\xc5\xbd", .Data = "x"}}),
       unsupported + "názov \"Ž\" nie je v kódovaní UTF-8"},
      {"empty name", zipBuilder::build({{.Name = "", .Data = "x"}}), damaged + "položka bez názvu"},
      {"truncated", Bytes(plain.begin(), plain.end() - 1), damaged + "chýba záver centrálneho adresára"},
      {"cut in the middle", Bytes(plain.begin(), plain.begin() + plain.size() / 2),
       damaged + "chýba záver centrálneho adresára"},
      {"bytes after the end record",
       [&] {
         // The end record of plain declares no comment, so with one more byte it no longer closes
         // the archive.
         Bytes z = plain;
         z.push_back(0);
         return z;
       }(),
       damaged + "chýba záver centrálneho adresára"},
      {"empty", Bytes{}, damaged + "chýba záver centrálneho adresára"},
      {"ZIP64 entry count", patched(patched(plain, end + 8, 0xffff, 2), end + 10, 0xffff, 2),
       unsupported + "formát ZIP64"},
      {"ZIP64 size", patched(plain, end + 12, 0xffffffff, 4), unsupported + "formát ZIP64"},
      {"several disks", patched(plain, end + 4, 1, 2), unsupported + "archív rozdelený na viac častí"},
      {"directory moved", patched(plain, end + 16, 1, 4),
       damaged + "centrálny adresár nie je tesne pred záverom archívu"},
      {"fewer entries counted", patched(patched(plain, end + 8, 0, 2), end + 10, 0, 2),
       damaged + "centrálny adresár nesúhlasí s počtom položiek"},
      {"local header missing", patched(plain, 0, 0x12345678, 4), damaged + "chýba lokálna hlavička položky \"a.txt\""},
  };
  for (const Case& c : cases) {
    // Opening alone would not do: a wrong CRC-32, for example, shows only when the entry's data is
    // read.
    const auto result = readAll(c.zip);
    // Stops here if the archive was accepted, since there would be no error to compare below.
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message(), c.error) << c.what;
  }
}

// A failed entry keeps failing, and a good entry of the same archive still reads.
TEST(zipArchive, AFailureStaysAndConcernsOneEntry) {
  // Both entries hold the same text, and only the first declares a wrong checksum.
  const std::string text = noisyData(10000, 3);
  const Bytes zip = zipBuilder::build({{.Name = "bad", .Data = text, .Crc = 5}, {.Name = "good", .Data = text}});
  const memoryZipSource source(zip);
  const auto archive = zipArchive::open(source, checkName);
  // The wrong checksum must not stop the archive from opening, or the good entry could never be
  // reached.
  ASSERT_TRUE(archive) << archive.error().message();
  Bytes buffer(1 << 16);
  const std::unique_ptr<Reader> bad = archive->openEntry(archive->entries()[0]);
  // Reads until the error. A reader that wrongly reported the end would leave n at 0, and the
  // assertion below would fail.
  Result<std::size_t> n = bad->read(buffer);
  while (n && *n > 0) n = bad->read(buffer);
  ASSERT_FALSE(n);
  // Reading on after the error must neither deliver data nor report a normal end, which a caller
  // could take for a complete entry.
  const Result<std::size_t> again = bad->read(buffer);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), n.error().message());

  // Opened only after the other reader has failed, to show that the failure left nothing behind in
  // the archive they share.
  const std::unique_ptr<Reader> ok = archive->openEntry(archive->entries()[1]);
  std::string data;
  // An error also ends this loop; the data would then be too short and the comparison below would
  // fail.
  while (const auto got = ok->read(buffer)) {
    if (*got == 0) break;
    data.append(asText(ByteView(buffer).first(*got)));
  }
  EXPECT_TRUE(data == text);
}

// A store that can only be read in order is refused before anything is read from it.
TEST(zipArchive, AStoreWithoutPositionsIsRefused) {
  class streamOnly final : public zipSource {
   public:
    bool randomAccess() const override { return false; }
    // More than the 22 bytes of an end record, so the archive cannot be refused simply for being
    // too short.
    Result<std::int64_t> size() const override { return 100; }
    Result<std::size_t> readAt(MutableByteView, std::int64_t) const override {
      // Makes the test fail on any read, even if the archive is refused afterwards with the right
      // message.
      ADD_FAILURE() << "read from a store without positions";
      return std::size_t{0};
    }
  };
  const streamOnly source;
  const auto archive = zipArchive::open(source, checkName);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().message(), "Nepodporovaný archív ZIP: archív nemožno čítať na ľubovoľnej pozícii");
}

}  // namespace
}  // namespace custodex
