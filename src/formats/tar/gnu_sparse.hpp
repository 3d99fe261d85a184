// Files with holes as GNU tar stores them in pax archives (`tar --format=posix --sparse`): only the
// data segments are archived, and a map says where each one lies in the real file. Versions 0.0 and
// 0.1 keep the map in pax records; version 1.0 puts it in decimal lines at the start of the entry's
// data. GNU's own format (`tar --format=gnu --sparse`) has entries of type "S" whose map lies in the
// header block and in extension blocks after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "formats/tar/pax.hpp"

namespace custodex {

// The map is text of the archive's own choosing; beyond this many bytes it is not a map we hold in
// memory (a quarter of a million segments, far more than any real file has holes).
inline constexpr std::int64_t kMaxSparseMapText = std::int64_t{1} << 20;

struct sparseSegment {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

struct gnuSparseFile {
  std::string Name;  // the real name; empty when the header's name is meant
  std::int64_t RealSize = 0;
  bool MapInData = false;          // version 1.0: read the map with readSparseMap
  std::vector<sparseSegment> Map;  // versions 0.0 and 0.1
};

// Decimal digits, leading zeros allowed (some writers pad), at most 18 significant ones so that any
// sum of two values stays inside 64 bits.
std::optional<std::int64_t> paddedDecimal(std::string_view text);

// The sparse file the records describe, or none when they describe none in a version we know.
Result<std::optional<gnuSparseFile>> gnuSparseFileOf(std::span<const paxRecord> records);

// Reads the version 1.0 map from the start of an entry's data, which holds `available` bytes: the
// count, then offset and length of each segment, one number a line, padded with zeros to a whole
// block. Returns the map; `consumed` gets the bytes taken, padding included.
Result<std::vector<sparseSegment>> readSparseMap(Reader& data, std::int64_t available, std::int64_t& consumed);

// The map of an "S" entry as its header block starts it: the real size, up to four segments, and
// whether an extension block follows the header (before the data).
struct oldGnuSparseMap {
  std::int64_t RealSize = 0;
  std::vector<sparseSegment> Map;
  bool Extended = false;
};
Result<oldGnuSparseMap> oldGnuSparseOf(ByteView header);
// Adds the up to 21 segments of one extension block to the map; returns whether another block
// follows. A map beyond what kMaxSparseMapText stands for is refused.
Result<bool> addOldGnuExtension(ByteView block, std::vector<sparseSegment>& map);

// Segments in ascending order without overlaps, all inside the real size, their lengths adding up to
// exactly the data archived for them.
Result<> checkSparseMap(std::span<const sparseSegment> map, std::int64_t realSize, std::int64_t dataSize);

}  // namespace custodex
