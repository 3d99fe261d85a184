// What a disc folder must hold when no pre-write reference is at hand: the packages its own
// manifest assigns to it and whatever its SHA256SUMS.txt lists. This is weaker than a reference
// (the disc vouches for itself), which is why such a check is only ever diagnostic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "media/reference_records.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

// The folder of the packages on every disc, as archive paths name it.
inline constexpr std::string_view kPackageFolder = "ARCHIV/";
inline constexpr std::int64_t kChecksumListLimit = 67'108'864;
inline constexpr std::size_t kChecksumLineLimit = 8192;

// The expected files of one disc, sorted by path byte by byte and numbered "F%06d" from 1. A
// package keeps its size; a file known only from the checksum list has size -1 (not compared).
// A missing list leaves the packages alone; a malformed one fails with "invalid_checksum_list",
// a path that no archive may hold with "invalid_checksum_path", and a path listed with another
// digest than its package's with "conflicting_checksums".
Result<std::vector<referenceFile>> diagnosticFiles(const std::filesystem::path& source, std::int64_t disc,
                                                   const jobManifest& manifest);

}  // namespace custodex
