// Reads the encrypted stream in large blocks and lets the decryptor look at what lies ahead (the whole
// header, the next chunk and whether anything follows it) before it consumes it.
#pragma once

#include <cstddef>

#include "base/bytes.hpp"
#include "base/io.hpp"
#include "base/result.hpp"

namespace custodex::age {

class bufferedInput {
 public:
  bufferedInput(Reader& source, std::size_t capacity) : source_(&source), buffer_(capacity) {}

  // At least want bytes (at most the capacity) unless the stream ends before; fewer only at its end.
  // Reads fill the whole free space, so the source sees large reads. Read errors are the source's own.
  Result<MutableByteView> peek(std::size_t want);
  void consume(std::size_t n) { start_ += n; }
  // True once the source has reported its end: the bytes buffered are all that is left.
  bool sourceEnded() const { return ended_; }

 private:
  Reader* source_;
  Bytes buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace custodex::age
