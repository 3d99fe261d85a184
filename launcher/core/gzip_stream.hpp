// Reads the decompressed bytes of a gzip stream held in memory (the archive inside the launcher's
// own image), so that nothing is copied before it is unpacked.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <span>

#include "core/result.hpp"

namespace custodex::launcher {

class gzipStream {
 public:
  explicit gzipStream(std::span<const std::byte> compressed);
  ~gzipStream();
  gzipStream(const gzipStream&) = delete;
  gzipStream& operator=(const gzipStream&) = delete;

  // Fills `out` as far as the stream reaches; returns the number of bytes, 0 only at the stream's
  // verified end (zlib has then checked the trailer's CRC and length).
  Result<std::size_t> read(std::span<std::byte> out);
  // Fills `out` completely or fails: an archive that ends inside a record is damaged.
  Result<> readExactly(std::span<std::byte> out);
  // Skips `count` decompressed bytes.
  Result<> skip(std::uint64_t count);
  // Reads and drops everything up to the stream's end, so that its trailer is verified.
  Result<> drain();

 private:
  z_stream z_{};
  std::span<const std::byte> rest_;
  bool initialised_ = false;
  bool ended_ = false;
};

}  // namespace custodex::launcher
