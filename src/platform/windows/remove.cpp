#include "platform/remove.hpp"

#include <cerrno>
#include <string>

#include "platform/paths.hpp"
#include "platform/windows/sys.hpp"

namespace custodex {

using windows_sys::openRelative;
using windows_sys::openRequest;

namespace {

// Removes `name` in the open folder `parent`; `path` names it in messages. The entry is opened as
// itself: a junction or a link is removed as the link it is, never descended into.
Result<> removeEntry(HANDLE parent, const std::wstring& name, const std::string& path) {
  auto opened = openRelative(parent, name,
                             openRequest{.Access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                                   windows_sys::kFolderAccess,
                                         .AllowReparsePoint = true},
                             "unlinkat", path);
  if (!opened) {
    if (isNotExist(opened.error())) return {};
    return opened.error();
  }
  const fileInfo info = TRY(windows_sys::infoOf(opened->get(), "fstatat", path));
  // Read-only content (as extracted or copied files may be) is made removable first.
  TRY(windows_sys::clearReadOnly(opened->get(), path));
  if (info.isDirectory()) {
    const std::vector<std::string> names = TRY(windows_sys::readNames(opened->get(), path));
    for (const std::string& child : names) TRY(removeEntry(opened->get(), windows_sys::widen(child), path + "/" + child));
  }
  TRY(windows_sys::deleteOpen(opened->get(), "unlinkat", path));
  return opened->close(path);
}

}  // namespace

Result<> removeAll(const dirHandle& dir, const std::filesystem::path& relative) {
  auto entry = windows_sys::openParentBeneath(dir, relative, "unlinkat");
  if (!entry) {
    if (isNotExist(entry.error())) return {};
    return entry.error();
  }
  return removeEntry(entry->Parent.get(), entry->Name, windows_sys::joinForMessage(dir, relative));
}

Result<> removeAll(const std::filesystem::path& path) {
  std::filesystem::path target = windows_sys::utf8Path(path);
  if (!target.has_filename()) target = target.parent_path();  // "a/b/" names "a/b"
  const std::wstring name = target.filename().native();
  if (name.empty() || name == L"." || name == L"..")
    return windows_sys::posixFailure("unlinkat", pathText(path), EINVAL);
  std::filesystem::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  auto dir = openDir(parent);
  if (!dir) {
    if (isNotExist(dir.error())) return {};
    return dir.error();
  }
  return removeEntry(dir->native(), name, pathText(target));
}

}  // namespace custodex
