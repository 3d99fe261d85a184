// The data of one ZIP entry as a stream: read from the archive in blocks at their positions,
// inflated when deflated, and proven at its end against the declared size and CRC-32. Memory stays
// at one input block whatever the entry's size.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>

#include "base/io.hpp"
#include "formats/zip/zip_archive.hpp"

namespace custodex {

class zipEntryReader final : public Reader {
 public:
  zipEntryReader(const zipSource& source, const zipEntry& entry);
  ~zipEntryReader() override;
  zipEntryReader(const zipEntryReader&) = delete;
  zipEntryReader& operator=(const zipEntryReader&) = delete;

  // After any failure every later call returns the same failure.
  Result<std::size_t> read(MutableByteView buffer) override;

 private:
  Result<std::size_t> readStored(MutableByteView buffer);
  Result<std::size_t> readDeflated(MutableByteView buffer);
  Result<> fillInput();
  Result<std::size_t> produced(MutableByteView bytes);
  Result<std::size_t> finish();

  const zipSource& source_;
  zipEntry entry_;
  std::int64_t position_;     // the next stored or compressed byte to read
  std::int64_t remainingIn_;  // stored or compressed bytes not yet read
  std::int64_t out_ = 0;      // bytes handed out
  std::uint32_t crc_ = 0;
  z_stream inflater_{};
  bool inflating_ = false;  // inflater_ is initialised
  bool streamEnded_ = false;
  bool finished_ = false;
  Bytes input_;
  std::optional<Error> broken_;
};

}  // namespace custodex
