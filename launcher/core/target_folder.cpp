/*
 * Walks down from one open folder, making and opening a component at a time, so each step is
 * relative to a descriptor and not to a path that could change meanwhile. Both makeFolders and
 * createFile go through openFolder; createFile stops it one component early and creates the last
 * one as a file. The stored path serves messages and is not used to reach anything.
 */
#include "core/target_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace custodex::launcher {

namespace {
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

Result<targetFolder> targetFolder::open(const std::filesystem::path& folder) {
  // O_NOFOLLOW is left out here: the receiving folder itself may be named through a link, unlike
  // what lies below it.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemFailure("open", folder.native(), errno);
  return targetFolder(descriptor(fd), folder.native());
}

std::string targetFolder::describe(const std::vector<std::string>& components) const {
  std::string out = path_;
  for (const std::string& part : components) out.append("/").append(part);
  return out;
}

Result<descriptor> targetFolder::openFolder(const std::vector<std::string>& components, std::size_t count) {
  descriptor current;
  int parent = fd_.get();
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = components[i].c_str();
    // An existing name is accepted at this point; the open that follows then fails if it is not a
    // folder.
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
      return systemFailure("mkdir", describe({components.begin(), components.begin() + static_cast<long>(i) + 1}),
                           errno);
    }
    // O_NOFOLLOW: a link standing where a folder belongs is refused rather than followed.
    const int fd = ::openat(parent, name, kFolderFlags);
    if (fd < 0) {
      return systemFailure("open", describe({components.begin(), components.begin() + static_cast<long>(i) + 1}),
                           errno);
    }
    current = descriptor(fd);
    parent = current.get();
  }
  // With a count of 0 the loop opened nothing. Opening "." yields a separate descriptor that the
  // caller can own while fd_ stays with this object.
  if (!current.valid()) {
    const int fd = ::openat(fd_.get(), ".", kFolderFlags);
    if (fd < 0) return systemFailure("open", path_, errno);
    current = descriptor(fd);
  }
  return current;
}

Result<> targetFolder::makeFolders(const std::vector<std::string>& components) {
  TRY(openFolder(components, components.size()));
  return {};
}

Result<descriptor> targetFolder::createFile(const std::vector<std::string>& components, mode_t mode) {
  // An empty list names the folder itself, and size() - 1 below would wrap around.
  if (components.empty()) return systemFailure("open", path_, EISDIR);
  const descriptor parent = TRY(openFolder(components, components.size() - 1));
  const int fd =
      ::openat(parent.get(), components.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return systemFailure("open", describe(components), errno);
  return descriptor(fd);
}

}  // namespace custodex::launcher
