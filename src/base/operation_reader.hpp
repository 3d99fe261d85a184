// The reader through which operations stream file data: a cancellation stops the operation at its
// next read, and every byte read is counted for progress.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/context.hpp"
#include "base/io.hpp"

namespace custodex {

class operationReader final : public Reader {
 public:
  operationReader(Context ctx, Reader& reader, std::function<void(std::int64_t)> onRead = {})
      : ctx(std::move(ctx)), reader(reader), onRead(std::move(onRead)) {}

  // Refuses to read once the context is cancelled; otherwise reads from the underlying reader,
  // reports a non-empty read to onRead, and returns the underlying result unchanged.
  Result<std::size_t> read(MutableByteView buffer) override;

  Context ctx;
  Reader& reader;
  std::function<void(std::int64_t)> onRead;  // bytes just read; may be empty
};

}  // namespace custodex
