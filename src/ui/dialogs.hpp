// The native dialogs that flows use: file, folder and save choosers, message boxes and the progress
// dialog. One small abstract interface, so that the Windows build puts its own dialogs behind it and
// flow tests put a scripted double in its place (no static state anywhere behind it). The
// implementations are screen code (screen/platform_dialogs.hpp): the engines never link them, so on
// Windows no engine carries the system's window and shell libraries.
//
// Every call takes the context of the operation that asks: when that context is cancelled the open
// dialog is closed and the call returns errContextCanceled (a disc prompt shown while a restore runs
// closes when the user cancels the restore). A user backing out of a dialog (Cancel, Escape, closing
// its window) gives errDialogCanceled. Any other failure (the dialog program cannot be started, it
// fails) is an ordinary error.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/dialog_canceled.hpp"
#include "base/result.hpp"

namespace custodex {

// A named filter of a file chooser: "Archív CUSTODEX" with "manifest.json", "*.tar.age", "*.tar".
struct fileFilter {
  std::string Name;
  std::vector<std::string> Patterns;
};

// A chooser of existing files.
struct fileChoice {
  std::string Title;
  std::string Start;                // folder to open, ending in the path separator; empty: the platform's
  std::vector<fileFilter> Filters;  // empty: every file
};

// A chooser of one folder.
struct folderChoice {
  std::string Title;
  std::string Start;  // folder to open, ending in the path separator; empty: the platform's
};

// A chooser of a new file's name. The chosen path may name an existing file: our program never
// overwrites, so the caller refuses or asks again rather than the dialog asking to replace.
struct saveChoice {
  std::string Title;
  std::string Start;         // folder to open, ending in the path separator; empty: the platform's
  std::string ProposedName;  // the file name offered for editing
  std::vector<fileFilter> Filters;
};

// An error, information or question box. The text is plain text (never markup) and may hold line
// breaks. Empty labels leave the platform's own.
struct messageBox {
  std::string Title;
  std::string Text;
  std::string OkLabel;      // the accepting button
  std::string CancelLabel;  // the refusing button; question boxes only
  std::string ExtraLabel;   // a third button; empty: none
};

// What the user answered a box with. Refusing or closing a question box is errDialogCanceled.
enum class boxAnswer { ok, extra };

// Progress dialog settings: a title, the window icon, a width and the label of its Cancel button.
struct progressSettings {
  std::string Title;
  std::string IconPath;  // empty: no icon of ours
  int Width = 560;
  std::string CancelLabel = "Zrušiť";
};

// One open progress dialog. The operation drives it from its own task through setText, setValue,
// complete and close; dismissed and waitDismissed may be called from another task (the watcher) at
// the same time. Destroying it closes it. Updates after the user dismissed the dialog are dropped:
// progress is shown on a best-effort basis and never fails the work.
class progressDialog {
 public:
  virtual ~progressDialog() = default;

  // The text above the bar; line breaks start new lines.
  virtual void setText(const std::string& text) = 0;
  // The bar, 0 to 100.
  virtual void setValue(int value) = 0;
  // Marks the operation as finished: the bar shows 100.
  virtual void complete() = 0;
  // Closes the dialog; no dismissal is reported afterwards. Safe to call more than once.
  virtual void close() = 0;
  // True once the user has pressed Cancel or closed the window.
  virtual bool dismissed() = 0;
  // Waits up to `limit` for the user to dismiss the dialog; true when it was dismissed.
  virtual bool waitDismissed(std::chrono::milliseconds limit) = 0;
};

class dialogs {
 public:
  virtual ~dialogs() = default;

  // Fails with a Slovak message when the dialogs cannot be shown at all on this computer (on Linux:
  // the zenity program is missing), so that the program says so once at start.
  virtual Result<> ready() = 0;

  // Several existing files, in the chooser's order; at least one.
  virtual Result<std::vector<std::string>> chooseFiles(const Context& ctx, const fileChoice& choice) = 0;
  // One existing file.
  virtual Result<std::string> chooseFile(const Context& ctx, const fileChoice& choice) = 0;
  // One folder.
  virtual Result<std::string> chooseFolder(const Context& ctx, const folderChoice& choice) = 0;
  // A path for a new file (see saveChoice about existing files).
  virtual Result<std::string> chooseSaveFile(const Context& ctx, const saveChoice& choice) = 0;

  // An error box with one button; closing it counts as pressing it. The extra button, when given,
  // answers extra.
  virtual Result<boxAnswer> showError(const Context& ctx, const messageBox& box) = 0;
  // An information box; as showError.
  virtual Result<boxAnswer> showInfo(const Context& ctx, const messageBox& box) = 0;
  // A question box: ok, extra, or errDialogCanceled for the refusing button and a closed window.
  virtual Result<boxAnswer> askQuestion(const Context& ctx, const messageBox& box) = 0;

  // Opens a progress dialog at value 0 with an empty text. A context cancelled already opens
  // nothing; afterwards the dialog belongs to its owner, who closes it.
  virtual Result<std::unique_ptr<progressDialog>> openProgress(const Context& ctx,
                                                               const progressSettings& settings) = 0;
};

}  // namespace custodex
