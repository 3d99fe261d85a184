/*
 * Keeps unread bytes between start_ and end_ of one block and refills it only when the two meet.
 */
#include "package/block_reader.hpp"

#include <algorithm>

namespace custodex {

Result<std::size_t> blockReader::read(MutableByteView buffer) {
  if (buffer.empty()) return 0;
  if (start_ == end_) {
    if (buffer.size() >= blockSize_) return in_.read(buffer);
    if (block_.empty()) block_.resize(blockSize_);
    start_ = end_ = 0;
    end_ = TRY(in_.read(block_));
    if (end_ == 0) return 0;
  }
  // With 100 bytes left, a 512-byte request gets 100; the caller must ask again.
  const std::size_t n = std::min(buffer.size(), end_ - start_);
  std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(start_), n, buffer.begin());
  start_ += n;
  return n;
}

}  // namespace custodex
