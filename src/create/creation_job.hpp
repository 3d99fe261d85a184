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
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "create/checkpoint.hpp"
#include "names/source_plan.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"

namespace custodex {

// The outcome of a finished job.
struct jobResult {
  std::string Output;    // the published folder
  jobManifest Manifest;  // as written into it; its discs are those of one set
  int Sets = 1;          // complete sets of those discs in the published folder
  // Set when the archive was published but its work folder could not be removed afterwards: the
  // folder still there, and why ("Archív bol dokončený, ale pracovný stav ostal v …"). Empty and
  // none when the clean-up succeeded. The archive is complete either way; resuming the folder only
  // checks the published output and removes it.
  std::string LeftoverWorkFolder;
  std::optional<Error> CleanupFailure;
};

// The payload of every error of a run that did not end cleanly: the work folder to resume from and
// what went wrong. The error wraps Cause, so a cancellation stays recognisable through it.
struct unfinishedJobError {
  std::string Directory;
  Error Cause;
};

// "Príprava nie je dokončená. …\nPracovný priečinok: <directory>\n<cause>" carrying the payload.
Error makeUnfinishedJobError(const std::filesystem::path& directory, const Error& cause);

// For a result with a leftover work folder: the unfinishedJobError naming the folder and the
// clean-up failure, for callers that tell the user the job still needs a resume. None otherwise.
std::optional<Error> leftoverWorkError(const jobResult& result);

// Starts a new job in the plan's destination and runs it. Refusals of the options, the medium,
// unapproved name changes and anything else that no run of the job could get past (a package limit
// out of range, recovery programs that are incomplete or do not fit the chosen medium) come before
// anything is created; once the work folder exists, errors are unfinishedJobErrors (except a failure
// to save the very first checkpoint, which removes the folder again). startUnixSeconds and the new
// archive identifier make the job's output label (output_label.hpp).
Result<jobResult> createResumableJob(const Context& ctx, const sourcePlan& plan, const progressFunc& progress,
                                     std::int64_t startUnixSeconds, const creationOptions& options);

// The same with the archive identifier drawn beforehand (randomID), so that the caller knows the
// job's published name (outputLabel of the start time and the identifier) before the job starts and
// can show it for confirmation. An identifier that is not 32 lower-case hex digits is refused before
// anything is created.
Result<jobResult> createResumableJob(const Context& ctx, const sourcePlan& plan, const progressFunc& progress,
                                     std::int64_t startUnixSeconds, std::string archiveID,
                                     const creationOptions& options);

// One run of the job in work folder: proves the sources, writes or reuses every package, assembles
// the output, publishes it and removes the work folder. Holds the job lock for the whole run. Every
// error is an unfinishedJobError. Once the archive is published the run succeeds, even when the
// work folder could not be removed; the result then names the folder left (LeftoverWorkFolder).
Result<jobResult> continueCreation(const Context& ctx, const std::filesystem::path& workFolder, const sourcePlan& plan,
                                   creationCheckpoint checkpoint, const progressFunc& progress,
                                   const creationOptions& options);

}  // namespace custodex
