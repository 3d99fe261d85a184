// Recursive removal, the same on every system: each entry is opened as itself, a folder is made
// removable, emptied and removed; how an entry is opened, listed and removed are the system's calls
// (system_calls.hpp).
#include "platform/remove.hpp"

#include <cerrno>
#include <string>

#include "platform/paths.hpp"
#include "platform/system_calls.hpp"

namespace custodex {

namespace {

// Removes `name` in the open folder `parent`; `message` names it in errors.
Result<> removeEntry(nativeHandle parent, const std::filesystem::path& name, const std::string& message) {
  std::optional<system_calls::removalEntry> entry = TRY(system_calls::openForRemoval(parent, name, message));
  if (!entry) return {};
  TRY(system_calls::makeRemovable(*entry, message));
  if (entry->Info.isDirectory()) {
    const std::vector<std::string> names = TRY(system_calls::listForRemoval(*entry, message));
    for (const std::string& child : names)
      TRY(removeEntry(entry->Handle.get(), pathFromText(child), message + "/" + child));
  }
  return system_calls::removeOpened(parent, name, std::move(*entry), message);
}

}  // namespace

Result<> removeAll(const dirHandle& dir, const std::filesystem::path& relative) {
  Result<> removed;
  auto opened = system_calls::inParentOf(dir, relative, "unlinkat",
                                         [&](nativeHandle folder, const std::filesystem::path& name) -> Result<> {
                                           removed = removeEntry(folder, name, joinForMessage(dir, relative));
                                           return {};
                                         });
  if (!opened) {
    if (isNotExist(opened.error())) return {};
    return opened;
  }
  return removed;
}

Result<> removeAll(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  if (!target.has_filename()) target = target.parent_path();  // "a/b/" names "a/b"
  const std::filesystem::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return makeSystemError("unlinkat", pathText(path), EINVAL);
  std::filesystem::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  auto dir = openDir(parent);
  if (!dir) {
    if (isNotExist(dir.error())) return {};
    return std::unexpected(dir.error());
  }
  return removeEntry(dir->native(), name, pathText(target));
}

}  // namespace custodex
