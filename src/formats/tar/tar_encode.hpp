// Encodes an entry header exactly as our packages store it: one ustar block when every value fits,
// otherwise a pax "x" header (block and records) before the ustar block.
#pragma once

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/tar/tar_header.hpp"

namespace custodex {

// The header bytes of one entry (a multiple of 512), or the refusal of a header we never write:
// another type than file or folder, an empty name, a NUL, a trailing "/", a size or mode beyond
// the ustar fields, a folder with data.
Result<Bytes> encodeTarHeader(const tarHeader& header);

}  // namespace custodex
