#include "core/runtime_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/descriptor.hpp"

namespace custodex::launcher {

namespace {

struct dirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

Result<> removeAt(int parent, const std::string& name, const std::string& path) {
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  if (errno != EISDIR) return systemFailure("unlinkat", path, errno);
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return systemFailure("open", path, errno);
  const std::unique_ptr<DIR, dirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int code = errno;
    ::close(fd);
    return systemFailure("opendir", path, code);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(child);
    errno = 0;
  }
  if (errno != 0) return systemFailure("readdir", path, errno);
  for (const std::string& child : names) TRY(removeAt(::dirfd(dir.get()), child, path + "/" + child));
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return systemFailure("unlinkat", path, errno);
  return {};
}

}  // namespace

Result<> removeTree(const std::filesystem::path& path) {
  const std::filesystem::path target = path.has_filename() ? path : path.parent_path();
  const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemFailure("open", parent.native(), errno);
  const descriptor parentFd(fd);
  return removeAt(parentFd.get(), target.filename().native(), target.native());
}

Result<temporaryRuntime> temporaryRuntime::make(const environmentList& own) {
  const std::optional<std::string_view> tmpdir = lookup(own, "TMPDIR");
  std::filesystem::path base = tmpdir && !tmpdir->empty() ? std::filesystem::path(*tmpdir) : "/tmp";
  std::error_code ec;
  base = std::filesystem::absolute(base, ec);
  if (ec) return systemFailure("getcwd", "", ec.value());
  std::string pattern = (base / "custodex-runtime-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) return systemFailure("mkdir", pattern, errno);
  return temporaryRuntime(pattern);
}

temporaryRuntime::temporaryRuntime(temporaryRuntime&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

temporaryRuntime::~temporaryRuntime() {
  // Nothing more can be done about a folder that will not go; the run's own outcome is what counts.
  if (!path_.empty()) (void)removeTree(path_);
}

Result<> replaceRuntimeFile(const std::filesystem::path& folder, std::string_view name, std::string_view content) {
  const std::filesystem::path path = folder / name;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return systemFailure("open", folder.native(), errno);
  const descriptor dirFd(dir);
  const std::string file(name);
  if (::unlinkat(dirFd.get(), file.c_str(), 0) != 0 && errno != ENOENT)
    return systemFailure("unlinkat", path.native(), errno);
  const int fd = ::openat(dirFd.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return systemFailure("open", path.native(), errno);
  descriptor out(fd);
  TRY(writeAll(out.get(), content, path.native()));
  return out.close(path.native());
}

}  // namespace custodex::launcher
