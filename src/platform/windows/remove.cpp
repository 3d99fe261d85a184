// The removal's system calls on Windows: each entry opened as itself relative to its open parent,
// with delete access (a junction or a link is removed as the link it is, never descended into), and
// removed through that handle.
#include "platform/system_calls.hpp"
#include "platform/windows/sys.hpp"

namespace custodex::system_calls {

Result<> inParentOf(const dirHandle& dir, const std::filesystem::path& relative, std::string_view op,
                    const std::function<Result<>(nativeHandle folder, const std::filesystem::path& name)>& use) {
  const windows_sys::parentEntry entry = TRY(windows_sys::openParentBeneath(dir, relative, op));
  return use(entry.Parent.get(), std::filesystem::path(entry.Name));
}

Result<std::optional<removalEntry>> openForRemoval(nativeHandle parent, const std::filesystem::path& name,
                                                   std::string_view message) {
  auto opened =
      windows_sys::openRelative(parent, name.native(),
                                windows_sys::openRequest{.Access = DELETE | FILE_READ_ATTRIBUTES |
                                                                   FILE_WRITE_ATTRIBUTES | windows_sys::kFolderAccess,
                                                         .AllowReparsePoint = true},
                                "unlinkat", message);
  if (!opened) {
    if (isNotExist(opened.error())) return std::nullopt;
    return std::unexpected(opened.error());
  }
  const fileInfo info = TRY(windows_sys::infoOf(opened->get(), "fstatat", message));
  return removalEntry{.Info = info, .Handle = std::move(*opened)};
}

// Read-only content (as extracted or copied files may be) cannot be removed as it is.
Result<> makeRemovable(const removalEntry& entry, std::string_view message) {
  return windows_sys::clearReadOnly(entry.Handle.get(), message);
}

Result<std::vector<std::string>> listForRemoval(const removalEntry& entry, std::string_view message) {
  return windows_sys::readNames(entry.Handle.get(), message);
}

// The entry goes when its handle closes.
Result<> removeOpened(nativeHandle, const std::filesystem::path&, removalEntry entry, std::string_view message) {
  TRY(windows_sys::deleteOpen(entry.Handle.get(), "unlinkat", message));
  return entry.Handle.close(message);
}

}  // namespace custodex::system_calls
