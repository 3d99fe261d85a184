// The file, folder and save choosers: the system's common item dialogs.
#include "screen/windows/win_text.hpp"  // windows.h, which the headers below build on

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <utility>
#include <vector>

#include "screen/windows/dialogs_parts.hpp"

namespace custodex::windows_dialogs {
namespace {

using windows_sys::narrow;
using windows_sys::widen;

// One COM interface pointer, released when it goes.
template <class T>
class comPtr {
 public:
  comPtr() = default;
  ~comPtr() { reset(); }
  comPtr(const comPtr&) = delete;
  comPtr& operator=(const comPtr&) = delete;

  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }
  // For the calls that hand out a new pointer.
  T** put() {
    reset();
    return &ptr_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

 private:
  void reset() {
    if (ptr_ != nullptr) ptr_->Release();
    ptr_ = nullptr;
  }
  T* ptr_ = nullptr;
};

// The file system path of a chosen item.
Result<std::string> pathOf(IShellItem* item) {
  wchar_t* path = nullptr;
  const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(hr)) return dialogFailure("IShellItem::GetDisplayName", hr);
  std::string text = narrow(path);
  CoTaskMemFree(path);
  return text;
}

// The start folder as the shell parses it: "\" separators, no trailing one except at a root.
std::wstring startFolder(const std::string& start) {
  std::wstring folder = widen(start);
  for (wchar_t& c : folder)
    if (c == L'/') c = L'\\';
  while (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':') folder.pop_back();
  return folder;
}

// The filters as the dialog takes them: the texts, and the specifications that point into them.
class filterSpecs {
 public:
  explicit filterSpecs(const std::vector<fileFilter>& filters) {
    for (const fileFilter& filter : filters) {
      std::wstring patterns;
      for (const std::string& pattern : filter.Patterns) {
        if (!patterns.empty()) patterns += L';';
        patterns += widen(pattern);
      }
      texts_.emplace_back(widen(filter.Name), std::move(patterns));
    }
    for (const auto& [name, patterns] : texts_) specs_.push_back({name.c_str(), patterns.c_str()});
  }
  filterSpecs(const filterSpecs&) = delete;
  filterSpecs& operator=(const filterSpecs&) = delete;

  bool empty() const { return specs_.empty(); }
  UINT size() const { return static_cast<UINT>(specs_.size()); }
  const COMDLG_FILTERSPEC* data() const { return specs_.data(); }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> texts_;
  std::vector<COMDLG_FILTERSPEC> specs_;
};

// What one chooser is made of.
struct chooserSetup {
  const CLSID* Class;
  FILEOPENDIALOGOPTIONS Options;  // set on top of the dialog's own
  FILEOPENDIALOGOPTIONS Cleared;  // taken off the dialog's own
  const std::string* Title;
  const std::string* Start;
  const std::vector<fileFilter>* Filters;  // null: none
  const std::string* ProposedName;         // null: none
};

// Sets the dialog up as asked; `filters` must outlive the dialog. A start folder that does not
// exist (any more) is left out: the dialog then opens where the system would open it.
Result<> prepare(IFileDialog* dialog, const chooserSetup& setup, const filterSpecs& filters) {
  FILEOPENDIALOGOPTIONS options = 0;
  HRESULT hr = dialog->GetOptions(&options);
  if (SUCCEEDED(hr)) hr = dialog->SetOptions((options & ~setup.Cleared) | setup.Options);
  if (FAILED(hr)) return dialogFailure("IFileDialog::SetOptions", hr);
  if (!setup.Title->empty()) {
    hr = dialog->SetTitle(widen(*setup.Title).c_str());
    if (FAILED(hr)) return dialogFailure("IFileDialog::SetTitle", hr);
  }
  if (!filters.empty()) {
    hr = dialog->SetFileTypes(filters.size(), filters.data());
    if (FAILED(hr)) return dialogFailure("IFileDialog::SetFileTypes", hr);
  }
  if (!setup.Start->empty()) {
    comPtr<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(startFolder(*setup.Start).c_str(), nullptr, IID_IShellItem,
                                              folder.putVoid()))) {
      hr = dialog->SetFolder(folder.get());
      if (FAILED(hr)) return dialogFailure("IFileDialog::SetFolder", hr);
    }
  }
  if (setup.ProposedName != nullptr && !setup.ProposedName->empty()) {
    hr = dialog->SetFileName(widen(*setup.ProposedName).c_str());
    if (FAILED(hr)) return dialogFailure("IFileDialog::SetFileName", hr);
  }
  return {};
}

// Shows the prepared dialog: success when the user accepted, errDialogCanceled when not.
Result<> show(IFileDialog* dialog) {
  const HRESULT hr = dialog->Show(nullptr);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return errDialogCanceled;
  if (FAILED(hr)) return dialogFailure("IFileDialog::Show", hr);
  return {};
}

// The one chosen item of an accepted dialog.
Result<std::string> chosenPath(IFileDialog* dialog) {
  comPtr<IShellItem> item;
  const HRESULT hr = dialog->GetResult(item.put());
  if (FAILED(hr)) return dialogFailure("IFileDialog::GetResult", hr);
  return pathOf(item.get());
}

// Opens, prepares and shows a dialog of the setup's class, and hands the accepted dialog on.
template <class Dialog, class Take>
auto runChooser(const chooserSetup& setup, const IID& iid, Take take) -> decltype(take(std::declval<Dialog*>())) {
  comPtr<Dialog> dialog;
  const HRESULT hr = CoCreateInstance(*setup.Class, nullptr, CLSCTX_INPROC_SERVER, iid, dialog.putVoid());
  if (FAILED(hr)) return dialogFailure("CoCreateInstance", hr);
  const filterSpecs filters(setup.Filters != nullptr ? *setup.Filters : std::vector<fileFilter>{});
  TRY(prepare(dialog.get(), setup, filters));
  TRY(show(dialog.get()));
  return take(dialog.get());
}

constexpr FILEOPENDIALOGOPTIONS kExisting = FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST;

}  // namespace

Result<std::vector<std::string>> showFileChooser(const fileChoice& choice, bool several) {
  const chooserSetup setup{.Class = &CLSID_FileOpenDialog,
                           .Options = several ? kExisting | FOS_ALLOWMULTISELECT : kExisting,
                           .Cleared = 0,
                           .Title = &choice.Title,
                           .Start = &choice.Start,
                           .Filters = &choice.Filters,
                           .ProposedName = nullptr};
  return runChooser<IFileOpenDialog>(setup, IID_IFileOpenDialog,
                                     [](IFileOpenDialog* dialog) -> Result<std::vector<std::string>> {
                                       comPtr<IShellItemArray> items;
                                       HRESULT hr = dialog->GetResults(items.put());
                                       if (FAILED(hr)) return dialogFailure("IFileOpenDialog::GetResults", hr);
                                       DWORD count = 0;
                                       hr = items->GetCount(&count);
                                       if (FAILED(hr)) return dialogFailure("IShellItemArray::GetCount", hr);
                                       std::vector<std::string> paths;
                                       for (DWORD i = 0; i < count; ++i) {
                                         comPtr<IShellItem> item;
                                         hr = items->GetItemAt(i, item.put());
                                         if (FAILED(hr)) return dialogFailure("IShellItemArray::GetItemAt", hr);
                                         paths.push_back(TRY(pathOf(item.get())));
                                       }
                                       if (paths.empty()) return errDialogCanceled;
                                       return paths;
                                     });
}

Result<std::string> showFolderChooser(const folderChoice& choice) {
  const chooserSetup setup{.Class = &CLSID_FileOpenDialog,
                           .Options = FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST,
                           .Cleared = 0,
                           .Title = &choice.Title,
                           .Start = &choice.Start,
                           .Filters = nullptr,
                           .ProposedName = nullptr};
  return runChooser<IFileOpenDialog>(setup, IID_IFileOpenDialog, chosenPath);
}

// The caller refuses an existing file itself (nothing is ever overwritten), so the dialog does not
// ask to replace one.
Result<std::string> showSaveChooser(const saveChoice& choice) {
  const chooserSetup setup{.Class = &CLSID_FileSaveDialog,
                           .Options = FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST,
                           .Cleared = FOS_OVERWRITEPROMPT,
                           .Title = &choice.Title,
                           .Start = &choice.Start,
                           .Filters = &choice.Filters,
                           .ProposedName = &choice.ProposedName};
  return runChooser<IFileSaveDialog>(setup, IID_IFileSaveDialog, chosenPath);
}

}  // namespace custodex::windows_dialogs
