/*
 * Loops over readers and writers that may deliver less than asked for, taking a read of 0 bytes as
 * the end. An error from either side ends the loop, and the bytes moved before it are not
 * reported.
 */
#include "base/io.hpp"

#include <algorithm>
#include <cstring>

namespace custodex {

Result<std::size_t> readFull(Reader& reader, MutableByteView buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    const std::size_t n = TRY(reader.read(buffer.subspan(total)));
    if (n == 0) break;
    total += n;
  }
  return total;
}

Result<std::int64_t> copyBytes(Writer& to, Reader& from, std::int64_t count, MutableByteView buffer) {
  std::int64_t copied = 0;
  while (count < 0 || copied < count) {
    std::size_t want = buffer.size();
    // Caps the last read so nothing past count is consumed: count 10 with a 4-byte buffer asks for
    // 4, 4 and 2.
    if (count >= 0)
      want = static_cast<std::size_t>(std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(want)));
    const std::size_t n = TRY(from.read(buffer.first(want)));
    if (n == 0) break;
    TRY(to.write(buffer.first(n)));
    copied += static_cast<std::int64_t>(n);
  }
  return copied;
}

Result<std::size_t> MemoryReader::read(MutableByteView buffer) {
  const std::size_t n = std::min(buffer.size(), bytes_.size());
  if (n > 0) std::memcpy(buffer.data(), bytes_.data(), n);
  // Only the view shrinks; the bytes belong to the caller and must outlive the reader.
  bytes_ = bytes_.subspan(n);
  return n;
}

}  // namespace custodex
