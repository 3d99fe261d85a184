// The strict package TAR reader over arbitrary bytes: what a package on a damaged or foreign disc
// feeds it.
#include "tar_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  custodex::fuzz::readWholeTar(data, size, custodex::tarReadMode::strict);
  return 0;
}
