#include "package/capped_writer.hpp"

namespace custodex {

Result<> cappedWriter::write(ByteView bytes) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (Limit - Count < size) return Error("Balík by prekročil maximálnu veľkosť; neúplný výstup sa odstráni");
  // Our writers take everything or fail; after a failure the package is discarded, so only accepted
  // writes are counted.
  TRY(Writer.write(bytes));
  Count += size;
  return {};
}

}  // namespace custodex
