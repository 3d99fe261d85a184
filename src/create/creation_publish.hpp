// The last steps of a creation run: the output assembled in the work folder from the verified
// packages, published into the output parent folder by one rename, and the work folder removed.
#pragma once

#include <filesystem>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "package/proven_digests.hpp"
#include "platform/file.hpp"

namespace custodex {

// Builds workFolder/"vystup" afresh: every package of the manifest in its "ARCHIV" folder, then the
// disc folders, the pre-write reference and the result export. A package gets its output name as a
// second name of the same file, so no byte is copied and the digests proven by its read-back stay
// valid; only where the file system keeps no second names is it copied and read back. The packages
// in "baliky" keep their names until the job is published, so a resumed run still finds them.
Result<> assembleOutput(const Context& ctx, const std::filesystem::path& workFolder, jobManifest& manifest,
                        const progressFunc& progress, const creationOptions& options, const provenDigests& proven);

// Renames workFolder/"vystup" to target. Anything at target, or a target that cannot be looked at,
// fails with "Výsledný priečinok tejto požiadavky už existuje. Nič sa neprepíše" before anything
// moves.
Result<> publishOutput(const std::filesystem::path& workFolder, const std::filesystem::path& target);

// Releases the job lock and removes the work folder with everything in it.
Result<> removeWorkFolder(fileHandle& lock, const std::filesystem::path& workFolder);

}  // namespace custodex
