// The number of bytes an entry's header takes in a package, measured by writing it with the TAR
// writer itself so that planning and writing can never disagree.
#pragma once

#include <cstdint>

#include "base/io.hpp"
#include "formats/tar/tar_header.hpp"

namespace custodex {

// A writer that only counts what passes through it; it never fails.
class byteCounter final : public Writer {
 public:
  Result<> write(ByteView bytes) override {
    Count += static_cast<std::int64_t>(bytes.size());
    return {};
  }
  std::int64_t Count = 0;
};

// The header bytes of the entry, or the writer's refusal of the header.
Result<std::int64_t> headerCost(const tarHeader& header);

}  // namespace custodex
