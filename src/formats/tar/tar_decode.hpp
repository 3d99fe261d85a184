// Decodes one ustar header block and merges pax records into it, for the TAR reader.
#pragma once

#include <span>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/tar/pax.hpp"
#include "formats/tar/tar_reader.hpp"

namespace custodex {

// The entry described by a header block (POSIX ustar, or GNU's "ustar  " with no name prefix), after
// its checksum has been verified. The block must not be all zeros.
Result<tarEntry> decodeTarBlock(ByteView block);

// Applies the records of a pax "x" header to the entry that follows it: "path", "linkpath", "size"
// and "mtime" replace the header's values; GNU sparse records mark the entry sparse, because its data
// is not the file's content. Other keys carry nothing we use.
Result<> applyPaxRecords(tarEntry& entry, std::span<const paxRecord> records);

}  // namespace custodex
