/*
 * Copies from an archive held in memory, clipping each read to the bytes left after the offset.
 */
#include "formats/zip/zip_source.hpp"

#include <algorithm>
#include <cstring>

namespace custodex {

Result<std::size_t> memoryZipSource::readAt(MutableByteView buffer, std::int64_t offset) const {
  if (offset < 0) return Error("Čítanie archívu ZIP: záporná pozícia");
  if (static_cast<std::uint64_t>(offset) >= bytes_.size()) return std::size_t{0};
  // With 100 bytes held and offset 90, a 64-byte buffer receives 10.
  const std::size_t n = std::min(buffer.size(), bytes_.size() - static_cast<std::size_t>(offset));
  if (n > 0) std::memcpy(buffer.data(), bytes_.data() + offset, n);
  return n;
}

}  // namespace custodex
