// Walking what is left of a damaged package's TAR stream. A damaged disc gives back its package with
// holes: byte ranges known to be lost (zeros in the local copy). The walk goes from header to header
// as a reader does, and wherever a header is lost or broken it looks for the next block that is a
// valid header (its checksum and its "ustar" magic right) at a 512-byte boundary and goes on from
// there, so one damaged region costs the entries it touches and no more. Nothing found here is
// trusted: an entry's bytes count only once its digest in the package's record proves them.
//
// Two copies of the same package share its layout: an entry whose bytes are lost or changed in one
// may be read from the other at the same place.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/io.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "formats/tar/tar_header.hpp"
#include "package/medium_copy.hpp"
#include "platform/file.hpp"

namespace custodex {

// One image of a TAR stream: a local file read at offsets, with the ranges whose bytes are lost.
struct tarImage {
  fileHandle* File = nullptr;
  std::int64_t Size = 0;
  const byteRanges* Lost = nullptr;  // none: every byte is there
};

// An entry found in a damaged stream.
struct salvagedTarEntry {
  std::string Name;  // with its pax "path" applied; a folder without its trailing "/"
  tarEntryType Type = tarEntryType::regular;
  std::int64_t Size = 0;        // data bytes; 0 for a folder
  std::int64_t DataOffset = 0;  // where the data starts in the stream

  bool operator==(const salvagedTarEntry&) const = default;
};

// True when a byte of [offset, offset + length) lies in a lost range.
bool rangeLost(const byteRanges* lost, std::int64_t offset, std::int64_t length);

// The entries that can still be found in the image, in stream order. Progress is reported against
// the image's size while it walks; the context is tested before every read.
Result<std::vector<salvagedTarEntry>> walkDamagedTar(const Context& ctx, const tarImage& image,
                                                     const progressFunc& progress = {});

// The entries found in any of the images of one stream, each once, in stream order.
Result<std::vector<salvagedTarEntry>> walkDamagedTars(const Context& ctx, std::span<const tarImage> images,
                                                      const progressFunc& progress = {});

// How a range is read: each piece from the first of these images that did not lose it.
using imageChoice = std::vector<std::size_t>;

// The ways to read [offset, offset + length) with no lost byte, in the order to try them: each image
// alone that holds all of it; when none does, the images together, if between them every byte is
// there. Empty when the range is lost in every image.
std::vector<imageChoice> readableChoices(std::span<const tarImage> images, std::int64_t offset, std::int64_t length);

// Reads the range as the choice says into out (when given) and returns the digest text of its bytes;
// onBytes hears of every block. The buffer is reused between calls.
Result<std::string> streamRange(const Context& ctx, std::span<const tarImage> images, const imageChoice& choice,
                                std::int64_t offset, std::int64_t length, Writer* out,
                                const std::function<void(std::int64_t)>& onBytes, Bytes& buffer);

}  // namespace custodex
