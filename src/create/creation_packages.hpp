// The packages of a creation run: each planned package is either reused from an earlier run, when
// its file still has the size and digest that the checkpoint recorded and reads back completely, or
// written anew and read back. Only a package that has been read back is recorded in the checkpoint,
// and the checkpoint is saved after every package, so an interruption loses at most the package
// being written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "create/checkpoint.hpp"
#include "names/source_plan.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "package/plan.hpp"
#include "package/proven_digests.hpp"
#include "package/source_digests.hpp"

namespace custodex {

struct jobPackages {
  const std::vector<plannedPackage>& Planned;
  std::int64_t Limit = 0;                // the package limit in effect
  const sourceDigests* Known = nullptr;  // the files' digests from this run's source proof
};

// Fills the manifest's "packages" in package order, from workFolder/"baliky", keeping the
// checkpoint's records of later packages for the next run's reuse test. Every package is read back
// from its device, and proven remembers its digest. A reused package that no
// longer reads back stops the run without touching the file.
Result<> writeJobPackages(const Context& ctx, const std::filesystem::path& workFolder, const sourcePlan& plan,
                          const jobPackages& packages, creationCheckpoint& checkpoint, jobManifest& manifest,
                          const progressFunc& progress, const creationOptions& options, provenDigests& proven);

}  // namespace custodex
