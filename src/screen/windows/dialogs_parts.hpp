// The pieces behind the Windows dialogs: the thread a modal dialog runs on, the choosers, the
// message boxes and the progress window. Not for use outside src/screen/windows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "ui/dialogs.hpp"

namespace custodex::windows_dialogs {

// Runs `show` on a thread of its own with COM initialised (apartment-threaded), so that the dialog
// it opens belongs to that thread whatever the calling thread is. The calling thread watches `ctx`
// meanwhile: once it is cancelled, every visible window of the dialog thread is asked to close,
// until the thread ends. Returns errContextCanceled when the context was cancelled, else the
// result `show` left (a failure to start the thread or to initialise COM is an error of its own).
Result<> runModal(const Context& ctx, const std::function<Result<>()>& show);

// The choosers; they run on a modal thread (see runModal) and give errDialogCanceled when the user
// backed out.
Result<std::vector<std::string>> showFileChooser(const fileChoice& choice, bool several);
Result<std::string> showFolderChooser(const folderChoice& choice);
Result<std::string> showSaveChooser(const saveChoice& choice);

// A message box; it runs on a modal thread.
enum class boxKind { error, info, question };
Result<boxAnswer> showBox(boxKind kind, const messageBox& box);

// Opens the progress window on a thread of its own and waits until it shows.
Result<std::unique_ptr<progressDialog>> openProgressWindow(const progressSettings& settings);

// "Dialóg sa nepodarilo zobraziť: " and the system's text of a failed call.
Error dialogFailure(std::string_view call, long result);

}  // namespace custodex::windows_dialogs
