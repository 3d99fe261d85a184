/*
 * Counts one header's bytes with a fresh writer and counter, so calls share no state.
 */
#include "formats/tar/header_cost.hpp"

#include "formats/tar/tar_writer.hpp"

namespace custodex {

Result<std::int64_t> headerCost(const tarHeader& header) {
  byteCounter counter;
  tarWriter writer(counter);
  TRY(writer.writeHeader(header));
  return counter.Count;
}

}  // namespace custodex
