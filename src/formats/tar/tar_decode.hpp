// Decodes one ustar header block and merges pax records into it, for the TAR reader.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/tar/pax.hpp"
#include "formats/tar/tar_reader.hpp"

namespace custodex {

// The entry described by a header block (POSIX ustar, or GNU's "ustar  " with no name prefix), after
// its checksum has been verified, with the records of the pax "x" header before it applied: "path",
// "linkpath", "size" and "mtime" replace the header's values, and a header field a record replaces
// is not read at all (bsdtar puts a base-256 number there for a time before 1970). GNU sparse
// records mark the entry sparse, because its data is then a map, not the file's content. Other keys
// carry nothing we use. The block must not be all zeros.
//
// Leniently, also what GNU tar and bsdtar take from archives of other writers: v7 headers without a
// magic (no name prefix), the ustar magic with any version, numbers in base-256 form and pax numbers
// padded with leading zeros.
// A number field of a header: octal digits (after spaces, ended by NUL or space; empty is 0), and
// leniently also GNU's base-256 form. `what` names the field in messages.
Result<std::int64_t> tarNumber(ByteView bytes, std::string_view what, tarReadMode mode);

Result<tarEntry> decodeTarBlock(ByteView block, std::span<const paxRecord> records,
                                tarReadMode mode = tarReadMode::strict);

}  // namespace custodex
