// Resuming an unfinished creation from its work folder: the job is described by its checkpoint
// alone (plus the password, which is never stored), the selection is scanned and named again, and
// the run continues where the verified packages end. A job whose output was already published is
// completed by checking the published folder instead.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "create/creation_job.hpp"
#include "package/options.hpp"

namespace custodex {

// Errors before the run (an unreadable checkpoint, a selection that can no longer be scanned) and
// those of the crash recovery come back as they are; errors of the run are unfinishedJobErrors.
Result<jobResult> resumeCreation(const Context& ctx, const std::filesystem::path& chosenFolder,
                                 std::string_view password, const std::vector<programAsset>& programs,
                                 const progressFunc& progress);

}  // namespace custodex
