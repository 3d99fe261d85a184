// The name under which a finished creation is published: "CUSTODEX_" and the job's output label in
// the folder that holds the work folder. The label is the job's start time as written in its
// checkpoint followed by the first digits of its archive identifier: people find their archives by
// date, and two jobs started in the same second into one folder still get names of their own. The
// label is kept in the checkpoint and authenticated with it, so every later run and the crash
// recovery of the job arrive at the same name whatever the local time zone has become meanwhile.
// Checkpoints of earlier versions keep no label; their jobs are published under the start time
// alone, the name those versions gave them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "create/checkpoint.hpp"

namespace custodex {

inline constexpr std::string_view kPublishedPrefix = "CUSTODEX_";

// The date and time of day of startedAt (RFC 3339 local time) as "YYYY-MM-DD_HH-MM-SS": the whole
// label of a job whose checkpoint keeps none.
Result<std::string> outputLabel(std::string_view startedAt);

// The label of a new job started at startedAt with the archive identifier archiveID:
// "YYYY-MM-DD_HH-MM-SS-" and the identifier's first 8 hex digits. Every character is valid in a
// folder name on every system the archive is restored on.
Result<std::string> outputLabel(std::string_view startedAt, std::string_view archiveID);

// A label that can follow "CUSTODEX_" as one folder name under the archive path rules.
bool validOutputLabel(std::string_view label);

// The checkpoint's label, or the label of its start time when it keeps none.
Result<std::string> checkpointLabel(const creationCheckpoint& checkpoint);

// outputParent / ("CUSTODEX_" + checkpointLabel).
Result<std::filesystem::path> publishedFolder(const std::filesystem::path& outputParent,
                                              const creationCheckpoint& checkpoint);

}  // namespace custodex
