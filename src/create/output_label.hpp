// The name under which a finished creation is published: "CUSTODEX_" and the job's output label in
// the folder that holds the work folder. The label is taken from the job's start time as written in
// its checkpoint, so it is known before the job exists (the summary shows it), it is authenticated
// with the checkpoint, and every later run and the crash recovery of the job arrive at the same name
// whatever the local time zone has become in the meantime.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "create/checkpoint.hpp"

namespace custodex {

inline constexpr std::string_view kPublishedPrefix = "CUSTODEX_";

// The label of a job started at startedAt (RFC 3339 local time): its date and time of day as
// "YYYY-MM-DD_HH-MM-SS", a name valid on every system the archive is restored on.
Result<std::string> outputLabel(std::string_view startedAt);

// outputParent / ("CUSTODEX_" + the label of the checkpoint's start time).
Result<std::filesystem::path> publishedFolder(const std::filesystem::path& outputParent,
                                              const creationCheckpoint& checkpoint);

}  // namespace custodex
