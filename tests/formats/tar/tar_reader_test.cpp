#include "formats/tar/tar_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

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

Result<std::vector<readBack>> readAll(ByteView stream) {
  MemoryReader in(stream);
  tarReader reader(in);
  std::vector<readBack> out;
  while (auto entry = TRY(reader.next())) out.push_back({*entry, TRY(readEntryData(reader))});
  return out;
}

std::string errorText(ByteView stream) {
  const auto result = readAll(stream);
  return result ? "" : result.error().message();
}

item file(std::string name, std::size_t size, std::int64_t mtime = 1700000000) {
  const auto seed = static_cast<std::uint32_t>(name.size() + size);
  return {{std::move(name), static_cast<std::int64_t>(size), 0600, mtime, tarEntryType::regular}, contentOf(size, seed)};
}

item folder(std::string name, std::int64_t mtime = 1700000000) {
  return {{std::move(name), 0, 0700, mtime, tarEntryType::directory}, ""};
}

void expectSameHeader(const tarHeader& got, const tarHeader& want) {
  EXPECT_EQ(got.Name, want.Name);
  EXPECT_EQ(got.Size, want.Size);
  EXPECT_EQ(got.Mode, want.Mode);
  EXPECT_EQ(got.ModTime, want.ModTime);
  EXPECT_EQ(got.Type, want.Type);
}

TEST(TarReader, ReadsBackWhatTheWriterWrote) {
  const std::string longName = "Dlhé/" + std::string(120, 'n') + "/" + std::string(120, 'm') + "/koniec.txt";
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
    EXPECT_EQ((*got)[i].Entry.Typeflag, items[i].Header.Type == tarEntryType::directory ? '5' : '0');
    EXPECT_TRUE((*got)[i].Data == items[i].Data);
  }
}

TEST(TarReader, SkipsUnreadDataAndStopsRightAfterTheEndMarker) {
  const std::vector<item> items = {file("a", 1000), file("b", 3), file("c", 70000), file("d", 9)};
  Bytes stream = writeStream(items);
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
      ASSERT_EQ(reader.read(small), 10u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 10), i.Data.substr(0, 10));
    }
    if (i.Header.Name == "b") {
      ASSERT_EQ(reader.read(small), 3u);
      EXPECT_EQ(reader.read(small), 0u);  // never into the padding
    }
  }
  for (int twice = 0; twice < 2; ++twice) {
    const auto end = reader.next();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
  }
  char rest[64];
  const auto n = in.read(MutableByteView(reinterpret_cast<std::uint8_t*>(rest), sizeof rest));
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(rest, *n), trailing);
}

TEST(TarReader, RefusesCorruptChecksumsAndKeepsRefusing) {
  Bytes stream = writeStream({file("a.txt", 5), file("čaj.txt", 5)});
  for (std::size_t at : {std::size_t{0}, std::size_t{1024}, std::size_t{2048}}) {
    SCOPED_TRACE(at);  // a plain header, a pax header, the header after a pax header
    Bytes damaged = stream;
    damaged[at + 1] ^= 0x01;
    MemoryReader in(damaged);
    tarReader reader(in);
    std::optional<Error> first;
    for (;;) {
      auto entry = reader.next();
      if (!entry) first = entry.error();
      if (!entry || !*entry) break;
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message(), "Poškodená hlavička TAR: nesprávny kontrolný súčet");
    const auto again = reader.next();
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().sameAs(*first));
  }

  // Some historic writers summed signed bytes; such a header is still sound.
  Bytes signedSum = writeStream({{{"\xc3\xa9", 0, 0600, 0, tarEntryType::regular}, ""}});
  ASSERT_EQ(signedSum.size(), 5 * kTarBlockSize);  // pax, records, entry, end marker
  signedSum = Bytes(signedSum.begin() + 2 * kTarBlockSize, signedSum.end());
  putField(signedSum, 0, tarField::kName, "\xc3\xa9");
  int sum = 0;
  for (std::size_t i = 0; i < kTarBlockSize; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<std::int8_t>(signedSum[i]);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  putField(signedSum, 0, tarField::kChecksum, std::string(digits, 6) + "\0 "s);
  const auto read = readAll(signedSum);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ((*read)[0].Entry.Header.Name, "\xc3\xa9");
}

TEST(TarReader, TruncatedStreamsAreErrors) {
  // Header 0..512, data 512..1112, padding to 1536, end marker 1536..2560.
  const Bytes stream = writeStream({file("a", 600)});
  ASSERT_EQ(stream.size(), 2560u);
  for (std::size_t cut : {0, 100, 512, 700, 1112, 1200, 1536, 2048, 2300, 2559}) {
    SCOPED_TRACE(cut);
    const auto result = readAll(ByteView(stream).first(cut));
    ASSERT_FALSE(result);
    EXPECT_TRUE(is(result.error(), errTarTruncated)) << result.error().message();
  }
  EXPECT_EQ(errorText(ByteView(stream).first(1536)), "Neočakávaný koniec archívu TAR: chýba značka konca");
  EXPECT_EQ(errorText(ByteView(stream).first(2048)), "Neočakávaný koniec archívu TAR: neúplná značka konca");
  EXPECT_EQ(errorText(ByteView(stream).first(700)), "Neočakávaný koniec archívu TAR");

  Bytes garbage(stream.begin(), stream.begin() + 2048);
  garbage.resize(2560, 'x');
  EXPECT_EQ(errorText(garbage), "Poškodený archív TAR: za prázdnym blokom nasledujú údaje");
}

// A stream of one "x" header with exactly these records, the entry "a.txt" (size 0) and the end.
Bytes withPaxRecords(const std::string& records, const std::string& data = "") {
  Bytes stream = *encodeTarHeader({"č", 0, 0600, 0, tarEntryType::regular});
  stream.resize(kTarBlockSize);
  char size[16];
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(records.size()));
  putField(stream, 0, tarField::kSize, std::string(size, 11) + "\0"s);
  resealBlock(stream, 0);
  stream.insert(stream.end(), records.begin(), records.end());
  stream.resize((stream.size() + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize, 0);
  const Bytes entry = *encodeTarHeader({"a.txt", 0, 0600, 0, tarEntryType::regular});
  stream.insert(stream.end(), entry.begin(), entry.end());
  stream.insert(stream.end(), data.begin(), data.end());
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
  const std::vector<paxCase> cases = {
      {"", "a.txt", 0, 0, tarEntryType::regular},
      {"18 path=ľ/ó.txt\n", "ľ/ó.txt", 0, 0, tarEntryType::regular},
      // GNU tar writes fractions and extra times; bsdtar its own keys. Later records win.
      {"30 mtime=1797333853.415793756\n30 atime=1797333853.408991322\n", "a.txt", 0, 1797333853,
       tarEntryType::regular},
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
  const Bytes paxAgain(twoHeaders.begin(), twoHeaders.begin() + 2 * kTarBlockSize);
  twoHeaders.insert(twoHeaders.begin() + 2 * kTarBlockSize, paxAgain.begin(), paxAgain.end());
  EXPECT_EQ(errorText(twoHeaders), "Poškodená rozšírená hlavička pax: nasleduje ďalšia rozšírená hlavička");

  Bytes noEntry = withPaxRecords("11 path=ab\n");
  noEntry.erase(noEntry.begin() + 2 * kTarBlockSize, noEntry.begin() + 3 * kTarBlockSize);
  EXPECT_EQ(errorText(noEntry), "Poškodená rozšírená hlavička pax: chýba položka, ku ktorej patrí");

  Bytes huge = withPaxRecords("11 path=ab\n");
  putField(huge, 0, tarField::kSize, "00010000001\0"s);  // 2 MiB + 1
  resealBlock(huge, 0);
  EXPECT_EQ(errorText(huge), "Rozšírená hlavička pax je príliš veľká");
}

TEST(TarReader, ReportsEveryEntryType) {
  const std::vector<std::pair<char, tarEntryType>> cases = {
      {'0', tarEntryType::regular},         {'\0', tarEntryType::regular},
      {'5', tarEntryType::directory},       {'1', tarEntryType::hardLink},
      {'2', tarEntryType::symbolicLink},    {'3', tarEntryType::characterDevice},
      {'4', tarEntryType::blockDevice},     {'6', tarEntryType::fifo},
      {'7', tarEntryType::contiguous},      {'g', tarEntryType::globalPaxHeader},
      {'L', tarEntryType::gnuLongName},     {'K', tarEntryType::gnuLongLinkName},
      {'S', tarEntryType::sparse},          {'V', tarEntryType::unknown},
      {'D', tarEntryType::unknown},
  };
  for (const auto& [flag, type] : cases) {
    SCOPED_TRACE(std::string(1, flag));
    Bytes stream = writeStream({{{"entry", 4, 0600, 0, tarEntryType::regular}, "data"}});
    stream[156] = static_cast<std::uint8_t>(flag);
    putField(stream, 0, tarField::kLinkName, "target");
    resealBlock(stream, 0);
    const auto got = readAll(stream);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].Entry.Header.Type, type);
    EXPECT_EQ((*got)[0].Entry.Typeflag, flag);
    EXPECT_EQ((*got)[0].Entry.LinkName, "target");
    EXPECT_EQ((*got)[0].Data, "data");
  }
  EXPECT_EQ(tarEntryTypeText(tarEntryType::symbolicLink), "symbolický odkaz");
  EXPECT_EQ(tarEntryTypeText(tarEntryType::hardLink), "pevný odkaz");
}

TEST(TarReader, NumericFields) {
  struct numberCase {
    tarField::field Field;
    std::string Bytes;
    std::string Error;  // empty when accepted
    std::uint32_t Mode;
  };
  const std::vector<numberCase> cases = {
      {tarField::kMode, "0000644\0"s, "", 0644},
      {tarField::kMode, "000644 \0"s, "", 0644},
      {tarField::kMode, "   644 \0"s, "", 0644},
      {tarField::kMode, "0000644 "s, "", 0644},
      {tarField::kMode, "\0\0\0\0\0\0\0\0"s, "", 0},
      {tarField::kMode, "0000648\0"s, "Poškodená hlavička TAR: neplatné číslo v poli oprávnenia", 0},
      {tarField::kMode, "00 0644\0"s, "Poškodená hlavička TAR: neplatné číslo v poli oprávnenia", 0},
      {tarField::kSize, "\x80\0\0\0\0\0\0\0\0\0\0\x04"s, "Nepodporovaná hlavička TAR: binárne číslo v poli veľkosť", 0600},
      {tarField::kModTime, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"s,
       "Nepodporovaná hlavička TAR: binárne číslo v poli čas zmeny", 0600},
      {tarField::kSize, "0000000000x\0"s, "Poškodená hlavička TAR: neplatné číslo v poli veľkosť", 0600},
  };
  for (const numberCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    Bytes stream = writeStream({{{"n", 0, 0600, 0, tarEntryType::regular}, ""}});
    putField(stream, 0, c.Field, c.Bytes);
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

  putField(stream, 0, tarField::kMagic, "ustar ");
  putField(stream, 0, tarField::kVersion, " \0"s);
  resealBlock(stream, 0);
  const auto gnu = readAll(stream);
  ASSERT_TRUE(gnu);
  EXPECT_EQ((*gnu)[0].Entry.Header.Name, std::string(60, 'q'));

  for (const std::string& magic : {"\0\0\0\0\0\0\0\0"s, "ustar\0  "s, "ustar\0\0\0"s, "USTAR\0" "00"s}) {
    SCOPED_TRACE(magic);
    putField(stream, 0, tarField::kMagic, magic.substr(0, 6));
    putField(stream, 0, tarField::kVersion, magic.substr(6));
    resealBlock(stream, 0);
    EXPECT_EQ(errorText(stream), "Poškodená hlavička TAR: neznámy formát hlavičky");
  }
}

}  // namespace
}  // namespace custodex
