// Long operations run under a progress dialog with a Cancel button. The work runs on the calling
// task; a small watcher task cancels the work's context when the user dismisses the dialog, so the
// work stops at its next operationReader read (or its next context check) with the context-cancelled
// error.
#pragma once

#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "ui/dialogs.hpp"

namespace custodex {

// The work: runs with a context that the user may cancel and a report callback that updates the
// dialog (at most once per 120 ms for one activity). Call the callback from one task at a time.
using progressWork = std::function<Result<>(const Context& ctx, const progressFunc& report)>;

// Opens the progress dialog (title: the program title, window icon: iconPath, width 560, Cancel
// button "Zrušiť") and runs the work under it. Returns the work's error unchanged, or the dialog's
// error when it cannot be opened (then the work never runs). The dialog shows a full bar only when
// the work succeeded, and is closed however this returns.
Result<> withProgress(dialogs& platformDialogs, const std::string& iconPath, const progressWork& work);

}  // namespace custodex
