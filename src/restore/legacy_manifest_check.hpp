// The proof that a restored older archive is exactly what its manifest lists: the same files and
// folders by name, letter case and kind, nothing more in the work folder, and every file with its
// listed size and SHA-256.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "names/path_registry.hpp"
#include "platform/dir.hpp"
#include "restore/legacy_manifest.hpp"

namespace custodex {

// The size from the TAR header of every extracted file, by its archive path.
using extractedSizes = std::unordered_map<std::string, std::int64_t>;

// Checks the work folder behind dir, into which the archive's entries were extracted: sizes and
// extracted hold what the extraction wrote. Reports "Overujem obnovené súbory" while it reads.
Result<> verifyManifest(const Context& ctx, const dirHandle& dir, const extractedSizes& sizes,
                        const pathRegistry& extracted, const progressFunc& progress, const manifest& listed);

}  // namespace custodex
