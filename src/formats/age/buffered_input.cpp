/*
 * Keeps the unread bytes contiguous in one fixed buffer, so that peek can return them as a single
 * view.
 */
#include "formats/age/buffered_input.hpp"

#include <algorithm>
#include <cstring>

namespace custodex::age {

Result<MutableByteView> bufferedInput::peek(std::size_t want) {
  want = std::min(want, buffer_.size());
  if (end_ - start_ < want && !ended_) {
    if (start_ > 0) {
      // This overwrites the bytes behind views from earlier peeks, so callers must be finished
      // with those.
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    const MutableByteView free = MutableByteView(buffer_).subspan(end_);
    const std::size_t n = TRY(readFull(*source_, free));
    end_ += n;
    if (n < free.size()) ended_ = true;
  }
  return MutableByteView(buffer_).subspan(start_, end_ - start_);
}

}  // namespace custodex::age
