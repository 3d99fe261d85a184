// The parts of the folder handles that are the same on every system: they use only the handle
// operations that platform/linux/dir.cpp and platform/windows/dir.cpp implement.
#include "platform/dir.hpp"

#include <cerrno>

#include "platform/paths.hpp"

namespace custodex {

Result<> dirHandle::close() { return descriptor_.close(pathText(path_)); }

std::filesystem::path joinedPath(const dirHandle& dir, const std::filesystem::path& relative) {
  if (relative.empty() || relative == ".") return dir.path();
  return dir.path() / relative;
}

std::string joinForMessage(const dirHandle& dir, const std::filesystem::path& relative) {
  const std::string folder = pathText(dir.path());
  const std::string rel = genericPathText(relative);
  if (folder.empty()) return rel;
  if (rel.empty() || rel == ".") return folder;
  const bool separated =
      folder.ends_with('/') || (std::filesystem::path::preferred_separator == '\\' && folder.ends_with('\\'));
  return separated ? folder + rel : folder + "/" + rel;
}

Result<> makeDirs(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode) {
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : relative) {
    // A trailing separator gives an empty element.
    if (part.empty() || part == ".") continue;
    prefix /= part;
    if (part == "..") continue;
    auto made = makeDir(dir, prefix, mode);
    if (made) continue;
    if (!isExist(made.error())) return made;
    // Only a real folder may stand in for one; a link or a file under that name is an error.
    const fileInfo info = TRY(lstatAt(dir, prefix));
    if (!info.isDirectory()) return makeSystemError("mkdirat", joinForMessage(dir, prefix), ENOTDIR);
  }
  return {};
}

}  // namespace custodex
