// The lenient TAR reader (v7, GNU long names, base-256 numbers, pax sparse files) over arbitrary
// bytes: what an older single archive written by other tools feeds it.
#include "tar_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  custodex::fuzz::readWholeTar(data, size, custodex::tarReadMode::lenient);
  return 0;
}
