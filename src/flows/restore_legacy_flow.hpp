// The screens around the restore of an older single archive (one ".tar.age" file): the password,
// the target, a confirmation, the run under the progress dialog, and what could be verified.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "ui/flow_ui.hpp"

namespace custodex {

// Success once the user has closed the result box; errDialogCanceled or errContextCanceled when the
// user backs out or cancels the run; any other error of the restore is returned for the home loop.
Result<> restoreLegacyFlow(const flowUI& ui, const std::filesystem::path& archive);

}  // namespace custodex
