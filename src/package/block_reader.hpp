// A reader that fetches from the stream beneath it in large blocks and hands out whatever smaller
// pieces its caller asks for. The TAR reader asks for one 512-byte header at a time; without this a
// package of many small files would cost several system calls per file.
#pragma once

#include <cstddef>

#include "base/io.hpp"

namespace custodex {

class blockReader final : public Reader {
 public:
  static constexpr std::size_t kDefaultBlock = std::size_t{1} << 20;

  explicit blockReader(Reader& in, std::size_t blockSize = kDefaultBlock) : in_(in), blockSize_(blockSize) {}

  // Serves buffered bytes first; a read of at least a whole block with nothing buffered goes to the
  // stream beneath directly, so large copies are not copied twice.
  Result<std::size_t> read(MutableByteView buffer) override;

 private:
  Reader& in_;
  std::size_t blockSize_;
  Bytes block_;  // allocated on first use
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace custodex
