/*
 * Checks for cancellation before the read, so a cancel arriving during one still lets its bytes be
 * counted and returned.
 */
#include "base/operation_reader.hpp"

namespace custodex {

Result<std::size_t> operationReader::read(MutableByteView buffer) {
  TRY(ctx.err());
  Result<std::size_t> n = reader.read(buffer);
  if (n && *n > 0 && onRead) onRead(static_cast<std::int64_t>(*n));
  return n;
}

}  // namespace custodex
