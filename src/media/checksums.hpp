// SHA256SUMS.txt: the checksum list that every disc folder carries, in the form that
// "sha256sum -c" reads, so that a disc can be checked without this program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/context.hpp"
#include "base/result.hpp"
#include "media/verified_write.hpp"
#include "package/proven_digests.hpp"

namespace custodex {

inline constexpr std::string_view kChecksumFileName = "SHA256SUMS.txt";

// Writes folder/SHA256SUMS.txt listing every regular file below the folder except that list
// itself: the digest text, two spaces, the "/"-separated relative path and a line feed, ordered by
// the path in the platform's own form, byte by byte. Anything that is neither a folder nor a
// regular file is refused. Returns the sizes of the listed files plus the list's own length. A
// digest that known holds for a file that is still the same is taken as it is. The observer is
// told the bytes of the listed files done so far (a file whose digest was known counts at once).
Result<std::int64_t> checksumDirectory(const Context& ctx, const std::filesystem::path& folder,
                                       const provenDigests* known = nullptr, const copyObserver& observe = {});

}  // namespace custodex
