/*
 * Opens a ZIP archive only when its separate descriptions of the entries agree. The end record
 * locates the central directory, the directory records yield the entries, and each entry is then
 * held against its local header and, if announced, its data descriptor. That last step also finds
 * where each entry ends, which the overlap check needs, so it runs last. The first disagreement
 * ends the opening with an error, and entry data is read later through the reader from openEntry.
 */
#include "formats/zip/zip_archive.hpp"

#include <algorithm>
#include <utility>

#include "formats/zip/zip_entry_reader.hpp"
#include "formats/zip/zip_errors.hpp"

namespace custodex {
namespace {

// Compared with le32, so the bytes stand in the archive in reverse: 50 4b 03 04 for this one.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
// The sizes of the fixed parts only; names, extra fields and comments follow them.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557 bytes
// before the end of the archive.
constexpr std::size_t kMaxComment = 0xffff;
// The directory is read whole; ours holds a few hundred names.
constexpr std::int64_t kMaxDirectory = 64 << 20;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kFlagMaskedDirectory = 0x2000;

// Neither helper checks bounds: the caller makes sure that the two or four bytes from `at` on
// exist.
std::uint16_t le16(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t le32(ByteView b, std::size_t at) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would reach
  // the sign bit.
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Reads exactly buffer.size() bytes at offset; fewer means the archive ends too soon.
Result<> readExact(const zipSource& source, MutableByteView buffer, std::int64_t offset) {
  const std::size_t n = TRY(source.readAt(buffer, offset));
  if (n != buffer.size()) return zipDamaged("archív je neúplný");
  return {};
}

// Offsets and sizes are 32-bit in the archive but held in 64 bits, so that adding two of them
// cannot wrap.
struct endRecord {
  std::int64_t Offset = 0;
  std::uint16_t Entries = 0;
  std::int64_t DirectorySize = 0;
  std::int64_t DirectoryOffset = 0;
};

// The end record is the one whose comment reaches exactly to the end of the archive, so that
// nothing may follow it.
Result<endRecord> readEnd(const zipSource& source, std::int64_t size) {
  // Also keeps tail.size() - kEndSize below from wrapping under zero.
  if (size < static_cast<std::int64_t>(kEndSize)) return zipDamaged("chýba záver centrálneho adresára");
  const std::int64_t tailSize = std::min<std::int64_t>(size, kEndSize + kMaxComment);
  Bytes tail(static_cast<std::size_t>(tailSize));
  TRY(readExact(source, tail, size - tailSize));
  // Goes backwards from the last place where a record fits. For a tail of 100 bytes `at` starts at
  // 79, and the body sees 78 down to 0.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    // With a tail of 132 bytes, a record at 100 must announce a comment of 132 - 100 - 22 = 10
    // bytes. A signature that merely occurs inside a comment is passed over unless its own length
    // fits too.
    if (le32(tail, at) != kEndSignature || le16(tail, at + 20) != tail.size() - at - kEndSize) continue;
    endRecord end;
    end.Offset = size - tailSize + static_cast<std::int64_t>(at);
    const std::uint16_t disk = le16(tail, at + 4), directoryDisk = le16(tail, at + 6);
    const std::uint16_t diskEntries = le16(tail, at + 8);
    end.Entries = le16(tail, at + 10);
    const std::uint32_t directorySize = le32(tail, at + 12), directoryOffset = le32(tail, at + 16);
    // The ZIP64 locator is 20 bytes long and stands directly before the end record.
    const bool zip64Locator = at >= 20 && le32(tail, at - 20) == kZip64LocatorSignature;
    // A field of all ones means that the real value is in a ZIP64 record, so an archive of exactly
    // 65535 entries is refused too.
    if (zip64Locator || end.Entries == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
      return zipUnsupported("formát ZIP64");
    if (disk != 0 || directoryDisk != 0 || diskEntries != end.Entries)
      return zipUnsupported("archív rozdelený na viac častí");
    end.DirectorySize = directorySize;
    end.DirectoryOffset = directoryOffset;
    // A directory of 200 bytes at offset 1000 needs its end record at 1200. Data put in front of
    // an archive without adjusting its offsets fails here.
    if (end.DirectoryOffset + end.DirectorySize != end.Offset)
      return zipDamaged("centrálny adresár nie je tesne pred záverom archívu");
    // Checked before `open` allocates a buffer of this size.
    if (end.DirectorySize > kMaxDirectory) return zipUnsupported("centrálny adresár je príliš veľký");
    return end;
  }
  return zipDamaged("chýba záver centrálneho adresára");
}

bool asciiOnly(std::string_view text) {
  // Without the cast, a byte above 0x7f would be negative where char is signed and would pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A name without the UTF-8 flag is in the old DOS code page, which only agrees with UTF-8 on ASCII.
Result<> checkEntryName(const zipEntry& entry, const zipNameCheck& checkName) {
  if (entry.Name.empty()) return zipDamaged("položka bez názvu");
  if (!(entry.Flags & kFlagUtf8) && !asciiOnly(entry.Name))
    return zipUnsupported(sprintf("názov %q nie je v kódovaní UTF-8", entry.Name));
  std::string_view name = entry.Name;
  // The caller's check gets a folder's name without its last character.
  if (entry.isFolder()) name.remove_suffix(1);
  return checkName(name);
}

// Reads the record at `at` and moves `at` to the next one, but only after the whole record is
// known to fit. So `at` never passes the directory's end and the subtractions here cannot wrap.
Result<zipEntry> readCentral(ByteView directory, std::size_t& at, const zipNameCheck& checkName) {
  if (directory.size() - at < kCentralSize || le32(directory, at) != kCentralSignature)
    return zipDamaged("neplatný záznam centrálneho adresára");
  zipEntry entry;
  entry.Flags = le16(directory, at + 8);
  entry.Method = le16(directory, at + 10);
  entry.Crc32 = le32(directory, at + 16);
  const std::uint32_t compressed = le32(directory, at + 20), size = le32(directory, at + 24);
  const std::size_t nameLength = le16(directory, at + 28), extraLength = le16(directory, at + 30),
                    commentLength = le16(directory, at + 32);
  const std::uint16_t diskStart = le16(directory, at + 34);
  const std::uint32_t headerOffset = le32(directory, at + 42);
  const std::size_t variable = nameLength + extraLength + commentLength;
  if (directory.size() - at - kCentralSize < variable) return zipDamaged("neplatný záznam centrálneho adresára");
  // A copy, because the directory buffer is gone once `open` returns.
  entry.Name = std::string(asText(directory.subspan(at + kCentralSize, nameLength)));
  at += kCentralSize + variable;

  if (compressed == 0xffffffff || size == 0xffffffff || headerOffset == 0xffffffff || diskStart == 0xffff)
    return zipUnsupported("formát ZIP64");
  if (diskStart != 0) return zipUnsupported("archív rozdelený na viac častí");
  entry.CompressedSize = compressed;
  entry.Size = size;
  entry.HeaderOffset = headerOffset;
  // Comes before the size comparison below, since traditional encryption adds 12 bytes to stored
  // data and would be reported as damage.
  if (entry.Flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedDirectory))
    return zipUnsupported(sprintf("šifrovaná položka %q", entry.Name));
  if (entry.Method != kZipStored && entry.Method != kZipDeflated)
    return zipUnsupported(sprintf("metóda kompresie %d položky %q", entry.Method, entry.Name));
  // Stored data is not compressed, so both sizes describe the same bytes.
  if (entry.Method == kZipStored && entry.CompressedSize != entry.Size)
    return zipDamaged(sprintf("uložená položka %q má dve rôzne veľkosti", entry.Name));
  TRY(checkEntryName(entry, checkName));
  return entry;
}

Error headerMismatch(const zipEntry& entry) {
  return zipDamaged(sprintf("lokálna hlavička položky %q nesúhlasí s centrálnym adresárom", entry.Name));
}

// Reads the local header and, when the entry announces one, the data descriptor after its data;
// returns where the entry's bytes end. Everything must agree with the directory record and lie
// before the directory.
Result<std::int64_t> readLocal(const zipSource& source, zipEntry& entry, std::int64_t directoryOffset) {
  // For a directory offset under 30 the right side is negative, so every entry is refused.
  if (entry.HeaderOffset > directoryOffset - static_cast<std::int64_t>(kLocalSize))
    return zipDamaged(sprintf("položka %q leží mimo údajov archívu", entry.Name));
  std::uint8_t header[kLocalSize];
  TRY(readExact(source, header, entry.HeaderOffset));
  if (le32(header, 0) != kLocalSignature) return zipDamaged(sprintf("chýba lokálna hlavička položky %q", entry.Name));
  const std::uint16_t flags = le16(header, 6), method = le16(header, 8);
  const std::uint32_t crc = le32(header, 14), compressed = le32(header, 18), size = le32(header, 22);
  const std::size_t nameLength = le16(header, 26), extraLength = le16(header, 28);
  // The extra length is not compared, as the local extra field may differ from the directory's.
  // The data offset is therefore computed from the local one.
  if (flags != entry.Flags || method != entry.Method || nameLength != entry.Name.size()) return headerMismatch(entry);

  entry.DataOffset = entry.HeaderOffset + static_cast<std::int64_t>(kLocalSize + nameLength + extraLength);
  // The first test keeps the difference in the second from being negative.
  if (entry.DataOffset > directoryOffset || entry.CompressedSize > directoryOffset - entry.DataOffset)
    return zipDamaged(sprintf("údaje položky %q presahujú archív", entry.Name));
  std::string name(nameLength, '\0');
  TRY(readExact(source, MutableByteView(reinterpret_cast<std::uint8_t*>(name.data()), name.size()),
                entry.HeaderOffset + static_cast<std::int64_t>(kLocalSize)));
  if (name != entry.Name) return headerMismatch(entry);

  const bool descriptor = flags & kFlagDescriptor;
  // The three values must all match or, with a descriptor, all be zero; a mixture is refused.
  const bool sameValues = crc == entry.Crc32 && compressed == entry.CompressedSize && size == entry.Size;
  // With a descriptor the writer may leave the header's values at zero.
  if (!sameValues && !(descriptor && crc == 0 && compressed == 0 && size == 0)) return headerMismatch(entry);
  std::int64_t end = entry.DataOffset + entry.CompressedSize;
  if (!descriptor) return end;

  // A descriptor has an optional signature before its CRC-32 and sizes.
  std::uint8_t bytes[16] = {};
  // May be under 16 when the last entry's descriptor lies right before the directory; a descriptor
  // without signature takes only 12 bytes.
  const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(16, directoryOffset - end));
  TRY(readExact(source, MutableByteView(bytes, room), end));
  auto agrees = [&](std::size_t at) {
    // The test of `room` keeps the zeros that fill `bytes` from passing as the descriptor of an
    // empty entry, whose CRC-32 and sizes are all zero.
    return room >= at + 12 && le32(bytes, at) == entry.Crc32 && le32(bytes, at + 4) == entry.CompressedSize &&
           le32(bytes, at + 8) == entry.Size;
  };
  // The signature alone does not decide, because a CRC-32 may have the same value; the fields
  // after it must agree as well. Otherwise the form without signature is tried.
  if (room >= 4 && le32(bytes, 0) == kDescriptorSignature && agrees(4)) return end + 16;
  if (agrees(0)) return end + 12;
  return zipDamaged(sprintf("popisovač údajov položky %q nesúhlasí s centrálnym adresárom", entry.Name));
}

// No byte of the archive may belong to two entries: a crafted archive could otherwise make small
// entries that expand into one another's data.
Result<> checkOverlaps(const std::vector<zipEntry>& entries, const std::vector<std::int64_t>& ends) {
  // Indices are sorted instead of the entries, which keep their directory order and their pairing
  // with `ends`.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].HeaderOffset < entries[b].HeaderOffset; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::size_t before = order[i - 1], here = order[i];
    // Comparing neighbours is enough once the offsets are sorted. An entry ending at 100 allows
    // the next to start at 100 but not at 90, and gaps are accepted. Two records for the same
    // local header are refused, since an entry takes at least 30 bytes.
    if (entries[here].HeaderOffset < ends[before])
      return zipDamaged(sprintf("položky %q a %q sa prekrývajú", entries[before].Name, entries[here].Name));
  }
  return {};
}

}  // namespace

Result<zipArchive> zipArchive::open(const zipSource& source, const zipNameCheck& checkName) {
  if (!source.randomAccess()) return zipUnsupported("archív nemožno čítať na ľubovoľnej pozícii");
  const std::int64_t size = TRY(source.size());
  const endRecord end = TRY(readEnd(source, size));

  Bytes directory(static_cast<std::size_t>(end.DirectorySize));
  TRY(readExact(source, directory, end.DirectoryOffset));
  std::vector<zipEntry> entries;
  entries.reserve(end.Entries);
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < end.Entries; ++i) entries.push_back(TRY(readCentral(directory, at, checkName)));
  // Bytes left over mean that the end record announces too few entries; too many already fail in
  // readCentral.
  if (at != directory.size()) return zipDamaged("centrálny adresár nesúhlasí s počtom položiek");

  std::vector<std::int64_t> ends;
  ends.reserve(entries.size());
  // Fills in each entry's DataOffset as well, and ends[i] belongs to entries[i].
  for (zipEntry& entry : entries) ends.push_back(TRY(readLocal(source, entry, end.DirectoryOffset)));
  TRY(checkOverlaps(entries, ends));
  return zipArchive(source, std::move(entries));
}

// Reads no header again: `open` has already checked them and set DataOffset.
std::unique_ptr<Reader> zipArchive::openEntry(const zipEntry& entry) const {
  return std::make_unique<zipEntryReader>(*source_, entry);
}

}  // namespace custodex
