// Media preparation: after every package of an archive is written and verified, the output folder
// is turned into one self-contained folder per disc (packages, recovery programs, README, the job
// manifest, the medium's identity and its checksum list), a copy of each for every further set,
// the pre-write reference and the creation result export. Each disc folder can be burned as it is;
// everything needed to restore its packages, with or without this program, is on it.
#pragma once

#include <filesystem>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "media/disc_assignment.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "package/proven_digests.hpp"

namespace custodex {

// Fails with "Balík a programy sa nezmestia na zvolené médium" when a disc of the chosen medium
// kind, or of the test capacity, cannot hold the recovery programs and what every disc keeps
// besides them together with the smallest package: no selection could ever be prepared for it. The
// programs must exist (validatePrograms); an unknown kind fails as in prepareMedia.
Result<> checkMediumRoom(const creationOptions& options);

// Expects output/ARCHIV to hold every package of the manifest, and the manifest to have no discs
// yet. Assigns the discs (the manifest is completed in place before anything is written, so every
// copy of manifest.json is the same), moves each package into its disc folder by renaming, and
// writes everything else as new files: nothing that exists is replaced. A failure leaves the
// output folder incomplete for its owner to remove. Digests that known holds for files that are still
// the same are taken instead of reading those files again.
Result<> prepareMedia(const Context& ctx, const std::filesystem::path& output, jobManifest& manifest,
                      const progressFunc& progress, const creationOptions& options,
                      const provenDigests* known = nullptr);

}  // namespace custodex
