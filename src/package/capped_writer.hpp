// The writer in front of a package file that keeps the package within its size limit. The limit is
// checked before each write, so a package never grows past it, not even by a partial block.
#pragma once

#include <cstdint>

#include "base/io.hpp"

namespace custodex {

class cappedWriter final : public Writer {
 public:
  cappedWriter(custodex::Writer& out, std::int64_t limit) : Writer(out), Limit(limit) {}

  // Refuses, without passing on a single byte, a write that would take the count past the limit.
  Result<> write(ByteView bytes) override;

  custodex::Writer& Writer;  // where the accepted bytes go
  std::int64_t Count = 0;    // bytes accepted by Writer so far
  std::int64_t Limit = 0;    // the package limit
};

}  // namespace custodex
