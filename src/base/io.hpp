// Streams of bytes. Readers return the number of bytes read, 0 only at the end; writers take all
// bytes or fail. Layers (hashing, encryption, limits, progress) are stacked on these.
#pragma once

#include <cstdint>

#include "base/bytes.hpp"
#include "base/result.hpp"

namespace custodex {

class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<std::size_t> read(MutableByteView buffer) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<> write(ByteView bytes) = 0;
};

// Reads until the buffer is full or the stream ends; returns the bytes read.
Result<std::size_t> readFull(Reader& reader, MutableByteView buffer);

// Copies exactly `count` bytes (or up to the end when count < 0); returns the bytes copied, which may
// be fewer than count when the stream ends early.
Result<std::int64_t> copyBytes(Writer& to, Reader& from, std::int64_t count, MutableByteView buffer);

// A reader over bytes held in memory (tests and small records).
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(ByteView bytes) : bytes_(bytes) {}
  Result<std::size_t> read(MutableByteView buffer) override;

 private:
  ByteView bytes_;
};

// A writer that appends to a buffer in memory.
class MemoryWriter final : public Writer {
 public:
  Result<> write(ByteView bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return {};
  }
  Bytes data;
};

}  // namespace custodex
