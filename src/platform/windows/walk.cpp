// The walk's system calls on Windows: folders and entries opened with NtCreateFile relative to the
// folder before them, an entry as itself (a junction or a link is described, never followed), a
// folder for listing refused when a reparse point took its place.
#include "platform/system_calls.hpp"
#include "platform/windows/sys.hpp"

namespace custodex::system_calls {

using windows_sys::openRequest;

namespace {
constexpr openRequest kListing{.Access = windows_sys::kFolderAccess, .Options = FILE_DIRECTORY_FILE};
}

Result<fileDescriptor> openFolder(const dirHandle& root, const std::filesystem::path& relative) {
  return windows_sys::openBeneath(root, relative, kListing, "openat");
}

Result<fileDescriptor> openFolderIn(const fileDescriptor& folder, const std::filesystem::path& name,
                                    std::string_view message) {
  return windows_sys::openRelative(folder.get(), name.native(), kListing, "openat", message);
}

Result<fileInfo> describeIn(const fileDescriptor& folder, const std::filesystem::path& name, std::string_view message) {
  // Closed again at once, so that deep trees hold few handles.
  const fileDescriptor looked = TRY(windows_sys::openRelative(
      folder.get(), name.native(), openRequest{.AllowReparsePoint = true}, "fstatat", message));
  return windows_sys::infoOf(looked.get(), "fstatat", message);
}

Result<std::vector<std::string>> listFolder(const fileDescriptor& folder, std::string_view message) {
  return windows_sys::readNames(folder.get(), message);
}

}  // namespace custodex::system_calls
