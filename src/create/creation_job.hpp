// The creation job: a scanned and named selection turned into a published archive folder ready for
// burning. It works in a hidden work folder beside the result, writes the packages one at a time,
// reads every package back before recording it in the authenticated checkpoint, lays out the disc
// folders, and publishes the output by one rename. Every run proves the sources before it starts and
// again before it publishes. A run that stops for any reason leaves the work folder with its last
// checkpoint, from which the job is resumed (creation_resume.hpp) without writing again what still
// verifies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/result.hpp"
#include "create/checkpoint.hpp"
#include "names/source_plan.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "base/progress.hpp"

namespace custodex {

// The outcome of a finished job.
struct jobResult {
  std::string Output;   // the published folder
  jobManifest Manifest;  // as written into it
};

// The payload of every error of a run that did not end cleanly: the work folder to resume from and
// what went wrong. The error wraps Cause, so a cancellation stays recognisable through it.
struct unfinishedJobError {
  std::string Directory;
  Error Cause;
};

// "Príprava nie je dokončená. …\nPracovný priečinok: <directory>\n<cause>" carrying the payload.
Error makeUnfinishedJobError(const std::filesystem::path& directory, const Error& cause);

// Starts a new job in the plan's destination and runs it. Refusals of the options, the medium and
// unapproved name changes come before anything is created; once the work folder exists, errors are
// unfinishedJobErrors (except a failure to save the very first checkpoint, which removes the folder
// again). startUnixSeconds becomes the job's start time and so its output label (output_label.hpp).
Result<jobResult> createResumableJob(const Context& ctx, const sourcePlan& plan, const progressFunc& progress,
                                     std::int64_t startUnixSeconds, const creationOptions& options);

// One run of the job in work folder: proves the sources, writes or reuses every package, assembles
// the output, publishes it and removes the work folder. Holds the job lock for the whole run. Every
// error is an unfinishedJobError. When only the removal of the work folder failed, the error also
// carries the jobResult of the published archive (find it with as<jobResult>).
Result<jobResult> continueCreation(const Context& ctx, const std::filesystem::path& workFolder,
                                   const sourcePlan& plan, creationCheckpoint checkpoint,
                                   const progressFunc& progress, creationOptions options);

}  // namespace custodex
