// Where a ZIP archive is read from: any store that answers reads at a position. A ZIP is read from
// its end (the directory) before its beginning (the entries), so a stream that can only be read in
// order does not do.
#pragma once

#include <cstdint>

#include "base/bytes.hpp"
#include "base/result.hpp"

namespace custodex {

class zipSource {
 public:
  virtual ~zipSource() = default;
  // False for a store that cannot be read at arbitrary positions (a pipe, a terminal): such a store
  // is refused before anything is read from it.
  virtual bool randomAccess() const = 0;
  virtual Result<std::int64_t> size() const = 0;
  // Reads at an offset until the buffer is full or the store ends; returns the bytes read.
  virtual Result<std::size_t> readAt(MutableByteView buffer, std::int64_t offset) const = 0;
};

// An archive held in memory, such as one carried inside the program's own image. The bytes must
// outlive the source.
class memoryZipSource final : public zipSource {
 public:
  explicit memoryZipSource(ByteView bytes) : bytes_(bytes) {}
  bool randomAccess() const override { return true; }
  Result<std::int64_t> size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  Result<std::size_t> readAt(MutableByteView buffer, std::int64_t offset) const override;

 private:
  ByteView bytes_;
};

}  // namespace custodex
