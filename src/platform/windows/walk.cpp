#include "platform/walk.hpp"

#include "platform/paths.hpp"
#include "platform/windows/sys.hpp"

namespace custodex {

using windows_sys::openRequest;

namespace {

class walker {
 public:
  walker(const dirHandle& root, const walkVisitor& visit) : root_(root), visit_(visit) {}

  // Visits one entry whose information is known and, for a real folder, its contents. `open`
  // opens the folder itself for listing, refusing a link that took its place meanwhile.
  template <class OpenFolder>
  Result<> entry(const std::string& path, const fileInfo& info, OpenFolder&& open) {
    const walkStep step = TRY(visit_(walkEntry{path, info}, std::nullopt));
    if (!info.isDirectory() || step == walkStep::skipFolder) return {};
    auto folder = open();
    if (!folder) return report(path, info, folder.error());
    auto names = windows_sys::readNames(folder->get(), message(path));
    if (!names) return report(path, info, names.error());
    for (const std::string& name : *names) TRY(child(*folder, path, name));
    return {};
  }

 private:
  std::string message(const std::string& path) const {
    return windows_sys::joinForMessage(root_, pathFromText(path));
  }

  Result<> child(const fileDescriptor& folder, const std::string& parentPath, const std::string& name) {
    const std::string path = parentPath == "." ? name : parentPath + "/" + name;
    const std::wstring wideName = windows_sys::widen(name);
    auto looked = windows_sys::openRelative(folder.get(), wideName, openRequest{.AllowReparsePoint = true},
                                            "fstatat", message(path));
    std::optional<fileInfo> info;
    if (looked) {
      auto described = windows_sys::infoOf(looked->get(), "fstatat", message(path));
      if (!described) looked = std::unexpected(described.error());
      else info = *described;
    }
    if (!looked) {
      TRY(visit_(walkEntry{path, std::nullopt}, looked.error()));
      return {};
    }
    *looked = fileDescriptor();  // closed before descending, so that deep trees hold few handles
    return entry(path, *info, [&]() -> Result<fileDescriptor> {
      return windows_sys::openRelative(folder.get(), wideName,
                                       openRequest{.Access = windows_sys::kFolderAccess, .Options = FILE_DIRECTORY_FILE},
                                       "openat", message(path));
    });
  }

  // A folder that cannot be listed is reported again, now with the error.
  Result<> report(const std::string& path, const fileInfo& info, const Error& err) {
    TRY(visit_(walkEntry{path, info}, err));
    return {};
  }

  const dirHandle& root_;
  const walkVisitor& visit_;
};

}  // namespace

Result<> walkTree(const dirHandle& root, const std::filesystem::path& start, const walkVisitor& visit) {
  const std::string path = start.empty() ? std::string(".") : genericPathText(start);
  auto info = lstatAt(root, start.empty() ? std::filesystem::path(".") : start);
  if (!info) {
    TRY(visit(walkEntry{path, std::nullopt}, info.error()));
    return {};
  }
  walker w(root, visit);
  return w.entry(path, *info, [&]() {
    return windows_sys::openBeneath(root, pathFromText(path),
                                    openRequest{.Access = windows_sys::kFolderAccess, .Options = FILE_DIRECTORY_FILE},
                                    "openat");
  });
}

}  // namespace custodex
