// Error, information and question boxes: the system's task dialog, which takes our own button
// labels and a third button. It is looked up at run time: comctl32 has it only in version 6, which
// the program's manifest asks for; a program started without that manifest still shows its boxes
// through MessageBoxW, with the system's own button labels and, for error and information boxes,
// without the extra button (a question box offers it as "No").
#include "screen/windows/win_text.hpp"  // windows.h, which the headers below build on

#include <commctrl.h>

#include <string>
#include <vector>

#include "screen/windows/dialogs_parts.hpp"

namespace custodex::windows_dialogs {
namespace {

using windows_sys::widen;

using taskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The identifier of the extra button; the other two are the system's IDOK and IDCANCEL, so that
// Escape and the close box answer like the refusing button.
constexpr int kExtraButton = 100;

// comctl32, held while a box is shown.
class commonControls {
 public:
  commonControls() : module_(LoadLibraryW(L"comctl32.dll")) {}
  ~commonControls() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  commonControls(const commonControls&) = delete;
  commonControls& operator=(const commonControls&) = delete;

  // TaskDialogIndirect, or null when this comctl32 has none.
  taskDialogIndirectFunction taskDialog() const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<taskDialogIndirectFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, "TaskDialogIndirect")));
  }

 private:
  HMODULE module_;
};

// The user's answer from the button that closed the box. An error or information box that is
// closed counts as taken note of.
Result<boxAnswer> answerOf(boxKind kind, int button) {
  if (button == kExtraButton) return boxAnswer::extra;
  if (button == IDOK || kind != boxKind::question) return boxAnswer::ok;
  return errDialogCanceled;
}

Result<boxAnswer> showTaskDialog(taskDialogIndirectFunction taskDialog, boxKind kind, const messageBox& box) {
  const std::wstring title = widen(box.Title);
  const std::wstring text = widen(box.Text);
  const std::wstring okLabel = widen(box.OkLabel);
  const std::wstring cancelLabel = widen(box.CancelLabel);
  const std::wstring extraLabel = widen(box.ExtraLabel);

  // In the order shown: accept, the extra button, refuse. A label left empty is the system's own.
  std::vector<TASKDIALOG_BUTTON> buttons;
  TASKDIALOG_COMMON_BUTTON_FLAGS common = 0;
  if (okLabel.empty())
    common |= TDCBF_OK_BUTTON;
  else
    buttons.push_back({IDOK, okLabel.c_str()});
  if (!extraLabel.empty()) buttons.push_back({kExtraButton, extraLabel.c_str()});
  if (kind == boxKind::question) {
    if (cancelLabel.empty())
      common |= TDCBF_CANCEL_BUTTON;
    else
      buttons.push_back({IDCANCEL, cancelLabel.c_str()});
  }

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons = common;
  config.pszWindowTitle = title.c_str();
  config.pszContent = text.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.empty() ? nullptr : buttons.data();
  config.nDefaultButton = IDOK;
  if (kind == boxKind::error) config.pszMainIcon = TD_ERROR_ICON;
  if (kind == boxKind::info) config.pszMainIcon = TD_INFORMATION_ICON;

  int button = 0;
  const HRESULT hr = taskDialog(&config, &button, nullptr, nullptr);
  if (FAILED(hr)) return dialogFailure("TaskDialogIndirect", hr);
  return answerOf(kind, button);
}

Result<boxAnswer> showMessageBox(boxKind kind, const messageBox& box) {
  UINT style = MB_TASKMODAL | MB_SETFOREGROUND;
  switch (kind) {
    case boxKind::error:
      style |= MB_OK | MB_ICONERROR;
      break;
    case boxKind::info:
      style |= MB_OK | MB_ICONINFORMATION;
      break;
    case boxKind::question:
      style |= (box.ExtraLabel.empty() ? MB_OKCANCEL : MB_YESNOCANCEL) | MB_ICONQUESTION;
      break;
  }
  const int button = MessageBoxW(nullptr, widen(box.Text).c_str(), widen(box.Title).c_str(), style);
  if (button == 0) return dialogFailure("MessageBoxW", static_cast<long>(GetLastError()));
  switch (button) {
    case IDYES:
      return answerOf(kind, IDOK);
    case IDNO:
      return answerOf(kind, kExtraButton);
    default:
      return answerOf(kind, button);
  }
}

}  // namespace

Result<boxAnswer> showBox(boxKind kind, const messageBox& box) {
  const commonControls controls;
  if (const taskDialogIndirectFunction taskDialog = controls.taskDialog()) return showTaskDialog(taskDialog, kind, box);
  return showMessageBox(kind, box);
}

}  // namespace custodex::windows_dialogs
