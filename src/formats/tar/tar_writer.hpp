// Writes a TAR stream in our package layout: per entry its header (see encodeTarHeader) and its data
// padded with zeros to 512, and at the end two zero blocks with nothing after them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/io.hpp"
#include "formats/tar/tar_header.hpp"

namespace custodex {

// Writing the data of the current entry goes through `write`, so the writer can be handed to any
// copy loop; it refuses more bytes than the header announced. After a failure of the underlying
// writer the stream is unusable and every later call returns that failure.
class tarWriter final : public Writer {
 public:
  explicit tarWriter(Writer& out) : out_(out) {}

  // Starts an entry; the previous entry's data must be complete.
  Result<> writeHeader(const tarHeader& header);
  Result<> write(ByteView data) override;
  // Completes the last entry and writes the end marker; nothing can be written afterwards.
  Result<> close();

 private:
  Result<> finishEntry();
  Result<> emit(ByteView bytes);

  Writer& out_;
  std::string name_;
  std::int64_t remaining_ = 0;
  std::int64_t padding_ = 0;
  bool closed_ = false;
  std::optional<Error> broken_;
};

}  // namespace custodex
