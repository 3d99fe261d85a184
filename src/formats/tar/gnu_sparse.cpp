/*
 * Gathers GNU tar's sparse maps from pax records, from the start of an entry's data or from header
 * blocks into one list of segments. For pax, gnuSparseFileOf settles the version first; when it
 * sets MapInData, Map stays empty and readSparseMap has to take it from the data. For "S" entries
 * oldGnuSparseOf starts the map and addOldGnuExtension appends to it while the flag asks for
 * another block. Order, overlaps and totals are left to checkSparseMap, which needs the finished
 * map.
 */
#include "formats/tar/gnu_sparse.hpp"

#include <array>

#include "base/format.hpp"
#include "formats/tar/tar_decode.hpp"
#include "formats/tar/tar_header.hpp"
#include "formats/tar/tar_reader.hpp"

namespace custodex {
namespace {

Error sparseError(std::string_view detail) { return errorf("Poškodený riedky súbor v archíve TAR: %s", detail); }

// A later record overrides an earlier one with the same key, so the search runs to the end. The
// pointer, like the view valueOf makes of it, is valid only while the records live.
const paxRecord* lastRecord(std::span<const paxRecord> records, std::string_view key) {
  const paxRecord* found = nullptr;
  for (const paxRecord& r : records)
    if (r.Key == key) found = &r;
  return found;
}

std::optional<std::string_view> valueOf(std::span<const paxRecord> records, std::string_view key) {
  const paxRecord* r = lastRecord(records, key);
  if (!r) return std::nullopt;
  return std::string_view(r->Value);
}

// Offsets and lengths in pairs, as the map lists them.
Result<std::vector<sparseSegment>> pairsOf(std::span<const std::string_view> numbers) {
  if (numbers.size() % 2 != 0) return sparseError("mapa nemá celé dvojice čísel");
  std::vector<sparseSegment> map;
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    const std::optional<std::int64_t> offset = paddedDecimal(numbers[i]);
    const std::optional<std::int64_t> length = paddedDecimal(numbers[i + 1]);
    if (!offset || !length) return sparseError("neplatné číslo v mape");
    map.push_back({*offset, *length});
  }
  return map;
}

// Version 0.0 repeats "GNU.sparse.offset" and "GNU.sparse.numbytes" records in turn; 0.1 joins the
// same numbers with commas in "GNU.sparse.map".
Result<std::vector<sparseSegment>> recordMap(std::span<const paxRecord> records) {
  std::vector<std::string_view> numbers;
  for (const paxRecord& r : records) {
    const bool offset = r.Key == "GNU.sparse.offset";
    if (!offset && r.Key != "GNU.sparse.numbytes") continue;
    // An even count so far means an offset is due, an odd one a length. A missing last length
    // passes here and is refused by pairsOf.
    if (offset != (numbers.size() % 2 == 0)) return sparseError("záznamy mapy sú v nesprávnom poradí");
    numbers.push_back(r.Value);
  }
  if (numbers.empty()) {
    // An empty text must not reach the split: it would yield one empty number, which pairsOf
    // refuses, instead of an empty map.
    if (const std::optional<std::string_view> joined = valueOf(records, "GNU.sparse.map"); joined && !joined->empty()) {
      for (std::size_t start = 0;;) {
        const std::size_t comma = joined->find(',', start);
        numbers.push_back(joined->substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
  }
  std::vector<sparseSegment> map = TRY(pairsOf(numbers));
  if (const std::optional<std::string_view> blocks = valueOf(records, "GNU.sparse.numblocks")) {
    const std::optional<std::int64_t> count = paddedDecimal(*blocks);
    if (!count || *count != static_cast<std::int64_t>(map.size())) return sparseError("počet úsekov nesúhlasí s mapou");
  }
  return map;
}

// The layout of GNU's sparse records: pairs of 12-byte numbers, four in the header block from byte
// 386 with the extension flag and the real size after them, 21 in each extension block with the
// flag after them.
constexpr std::size_t kOldGnuPair = 24;
constexpr std::size_t kOldGnuHeaderMap = 386;
constexpr std::size_t kOldGnuHeaderPairs = 4;
// 386 + 4 * 24 = 482, so the flag directly follows the fourth pair.
constexpr std::size_t kOldGnuExtendedFlag = 482;
constexpr std::size_t kOldGnuRealSize = 483;
constexpr std::size_t kOldGnuExtensionPairs = 21;
constexpr std::size_t kOldGnuExtensionFlag = 504;
// As many segments as a map text of kMaxSparseMapText could list.
constexpr std::size_t kMaxOldGnuSegments = kMaxSparseMapText / kOldGnuPair;

// The pairs of one block, up to the first one left empty (GNU tar ends the list so).
Result<> addOldGnuPairs(ByteView pairs, std::size_t count, std::vector<sparseSegment>& map) {
  for (std::size_t i = 0; i < count; ++i) {
    const ByteView pair = pairs.subspan(i * kOldGnuPair, kOldGnuPair);
    // Only the first byte of the length decides: NUL ends the list, while a zero length written in
    // digits starts with '0' and is kept.
    if (pair[12] == 0) break;
    const std::int64_t offset = TRY(tarNumber(pair.first(12), "posun riedkeho úseku", tarReadMode::lenient));
    const std::int64_t length = TRY(tarNumber(pair.subspan(12, 12), "dĺžka riedkeho úseku", tarReadMode::lenient));
    // Base-256 numbers, which the lenient mode takes, can be negative.
    if (offset < 0 || length < 0) return sparseError("neplatné číslo v mape");
    // The map comes in with the pairs of earlier blocks, so this bounds a whole chain of extension
    // blocks: 1048576 / 24 = 43690 segments.
    if (map.size() >= kMaxOldGnuSegments) return sparseError("mapa je príliš veľká");
    map.push_back({offset, length});
  }
  return {};
}

}  // namespace

Result<oldGnuSparseMap> oldGnuSparseOf(ByteView header) {
  oldGnuSparseMap part;
  part.RealSize = TRY(tarNumber(header.subspan(kOldGnuRealSize, 12), "skutočná veľkosť", tarReadMode::lenient));
  if (part.RealSize < 0) return sparseError("chýba alebo je neplatná skutočná veľkosť");
  TRY(addOldGnuPairs(header.subspan(kOldGnuHeaderMap), kOldGnuHeaderPairs, part.Map));
  part.Extended = header[kOldGnuExtendedFlag] != 0;
  return part;
}

Result<bool> addOldGnuExtension(ByteView block, std::vector<sparseSegment>& map) {
  TRY(addOldGnuPairs(block, kOldGnuExtensionPairs, map));
  return block[kOldGnuExtensionFlag] != 0;
}

std::optional<std::int64_t> paddedDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // Checked once the padding is gone, so leading zeros do not count towards the 18 digits and the
  // loop below cannot overflow. By now "000" has become "0".
  if (text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

Result<std::optional<gnuSparseFile>> gnuSparseFileOf(std::span<const paxRecord> records) {
  const std::optional<std::string_view> major = valueOf(records, "GNU.sparse.major");
  const std::optional<std::string_view> minor = valueOf(records, "GNU.sparse.minor");
  gnuSparseFile file;
  if (major == "1" && minor == "0") {
    file.MapInData = true;
  } else if (major || minor) {
    // An absent value equals no text, so one of the two without the other ends here too. An
    // unknown version means no sparse file, not an error.
    if (major != "0" || (minor != "0" && minor != "1")) return std::nullopt;
  } else if (!lastRecord(records, "GNU.sparse.map") && !lastRecord(records, "GNU.sparse.offset")) {
    return std::nullopt;
  }

  if (const std::optional<std::string_view> name = valueOf(records, "GNU.sparse.name")) {
    if (name->find('\0') != std::string_view::npos) return sparseError("neplatný názov");
    file.Name = std::string(*name);
  }
  std::optional<std::string_view> size = valueOf(records, "GNU.sparse.size");
  if (!size) size = valueOf(records, "GNU.sparse.realsize");
  const std::optional<std::int64_t> realSize = size ? paddedDecimal(*size) : std::nullopt;
  if (!realSize) return sparseError("chýba alebo je neplatná skutočná veľkosť");
  file.RealSize = *realSize;
  if (!file.MapInData) file.Map = TRY(recordMap(records));
  return file;
}

Result<std::vector<sparseSegment>> readSparseMap(Reader& data, std::int64_t available, std::int64_t& consumed) {
  consumed = 0;
  std::vector<std::int64_t> numbers;
  std::optional<std::int64_t> count;
  // Lives across blocks, since a number may start in one and end in the next.
  std::string digits;
  std::array<std::uint8_t, kTarBlockSize> block;
  const auto blockSize = static_cast<std::int64_t>(kTarBlockSize);
  // A count has at most 18 digits, so doubling it stays inside 64 bits. Nothing is reserved for
  // it, so a huge count just runs into the limits below. A count of 0 still takes one block.
  while (!count || static_cast<std::int64_t>(numbers.size()) < 2 * *count) {
    if (consumed + blockSize > available) return sparseError("mapa presahuje údaje položky");
    if (consumed + blockSize > kMaxSparseMapText) return sparseError("mapa je príliš veľká");
    if (TRY(readFull(data, block)) < block.size()) return errTarTruncated;
    consumed += blockSize;
    for (std::uint8_t c : block) {
      if (count && static_cast<std::int64_t>(numbers.size()) == 2 * *count) break;  // the padding
      if (c != '\n') {
        digits.push_back(static_cast<char>(c));
        // Bounds text without a line feed, yet leaves room for zero padding beyond 18 digits.
        if (digits.size() > 40) return sparseError("neplatné číslo v mape");
        continue;
      }
      const std::optional<std::int64_t> number = paddedDecimal(digits);
      if (!number) return sparseError("neplatné číslo v mape");
      digits.clear();
      if (count)
        numbers.push_back(*number);
      else
        count = *number;
    }
  }
  std::vector<sparseSegment> map;
  for (std::size_t i = 0; i < numbers.size(); i += 2) map.push_back({numbers[i], numbers[i + 1]});
  return map;
}

Result<> checkSparseMap(std::span<const sparseSegment> map, std::int64_t realSize, std::int64_t dataSize) {
  std::int64_t end = 0;
  std::int64_t total = 0;
  for (const sparseSegment& s : map) {
    // As end starts at 0, a negative offset fails too. A segment may start right where the last
    // one ended.
    if (s.Offset < end) return sparseError("úseky mapy sa prekrývajú alebo nie sú vzostupne");
    // Base-256 values can come near the 64-bit limit, so Offset + Length is formed only after this
    // subtraction has shown that it fits.
    if (s.Offset > realSize || s.Length > realSize - s.Offset) return sparseError("úsek presahuje veľkosť súboru");
    end = s.Offset + s.Length;
    total += s.Length;
  }
  // Segments {0, 512} and {1024, 512} need a dataSize of 1024; the hole between them counts for
  // nothing.
  if (total != dataSize) return sparseError("uložené údaje nesúhlasia s mapou");
  return {};
}

}  // namespace custodex
