/*
 * Makes, marks and removes the private runtime folder of a run, and replaces single files inside a
 * runtime. A new run first clears stale folders from the base, then creates its own, locks it and
 * writes the marker last. That order is what the stale check relies on: it takes the lock first
 * and looks for the marker second. Removal works on descriptors relative to the parent folder, one
 * level at a time.
 */
#include "core/runtime_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Tries a plain unlink first, which also removes a link itself, and treats the name as a folder
// when the system answers EISDIR. A name that is already gone counts as removed, so something else
// deleting the same tree does no harm. The path parameter serves the messages alone.
Result<> removeAt(int parent, const std::string& name, const std::string& path) {
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  if (errno != EISDIR) return systemFailure("unlinkat", path, errno);
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return systemFailure("open", path, errno);
  // On success the stream owns fd and closes it; on failure fd is still ours and is closed by
  // hand, after errno has been saved.
  const std::unique_ptr<DIR, dirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int code = errno;
    ::close(fd);
    return systemFailure("opendir", path, code);
  }
  // The names are collected before anything is deleted, so that the removals cannot disturb the
  // listing.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(child);
    // readdir returns null both at the end and on an error; clearing errno before each call is
    // what tells them apart.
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
  // A trailing slash leaves the file name empty: "/tmp/x/" is turned into "/tmp/x", so that "x"
  // can be removed from "/tmp".
  const std::filesystem::path target = path.has_filename() ? path : path.parent_path();
  const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemFailure("open", parent.native(), errno);
  const descriptor parentFd(fd);
  return removeAt(parentFd.get(), target.filename().native(), target.native());
}

Result<std::filesystem::path> temporaryBase(const environmentList& own) {
  const std::optional<std::string_view> tmpdir = lookup(own, "TMPDIR");
  // An empty TMPDIR counts as unset. A relative one is resolved against the current folder, hence
  // "getcwd" in the failure below.
  const std::filesystem::path base = tmpdir && !tmpdir->empty() ? std::filesystem::path(*tmpdir) : "/tmp";
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(base, ec);
  if (ec) return systemFailure("getcwd", "", ec.value());
  return absolute;
}

void removeStaleRuntimes(const std::filesystem::path& base) {
  const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const descriptor baseFd(fd);
  std::error_code ec;
  std::vector<std::string> candidates;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name.starts_with(kRuntimePrefix)) candidates.push_back(std::move(name));
  }
  for (const std::string& name : candidates) {
    struct stat st {};
    if (::fstatat(baseFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The folder's owner is compared with the effective user, and a link or plain file with the
    // prefix is passed over.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const int folder = ::openat(baseFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    // Held until the folder is gone, so that no run can take it up meanwhile.
    const descriptor lock(folder);
    // A lock held elsewhere means that the run is alive, so the folder is skipped without waiting.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Without the marker the folder may belong to a run that stands between mkdtemp and its own
    // flock; closing the descriptor lets that run go on.
    if (::fstatat(lock.get(), kInUseMarker, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    (void)removeAt(baseFd.get(), name, (base / name).native());
  }
}

Result<temporaryRuntime> temporaryRuntime::make(const environmentList& own) {
  const std::filesystem::path base = TRY(temporaryBase(own));
  removeStaleRuntimes(base);
  std::string pattern = (base / (std::string(kRuntimePrefix) + "XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int code = errno;
    // Said in its own words: the advice for it is not the one for a damaged download.
    if (code == ENOENT || code == ENOTDIR) return failure(std::string(kMissingTemporaryFolder) + base.native());
    return systemFailure("mkdir", pattern, code);
  }
  // Made before the steps that can still fail, so that an early return below removes the new
  // folder through the destructor.
  temporaryRuntime made(pattern, descriptor());
  // Without O_CLOEXEC: the program inherits the locked folder and keeps it locked while it runs,
  // even should the launcher be killed before it.
  const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return systemFailure("open", pattern, errno);
  made.lock_ = descriptor(fd);
  // This may wait briefly while another launcher's stale check holds the lock; that check finds no
  // marker yet and lets go.
  while (::flock(made.lock_.get(), LOCK_EX) != 0)
    if (errno != EINTR) return systemFailure("flock", pattern, errno);
  const std::string markerPath = pattern + "/" + kInUseMarker;
  const int marker =
      ::openat(made.lock_.get(), kInUseMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (marker < 0) return systemFailure("open", markerPath, errno);
  descriptor markerFd(marker);
  TRY(writeAll(markerFd.get(), std::to_string(::getpid()) + "\n", markerPath));
  TRY(markerFd.close(markerPath));
  return made;
}

temporaryRuntime::temporaryRuntime(temporaryRuntime&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
  // A moved-from path has an unspecified value; clearing it keeps the destructor of the old object
  // from deleting the folder that the new one owns.
  other.path_.clear();
}

// The folder is removed in the destructor's body, before the members are destroyed, so lock_ is
// still held during the removal.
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
  // The earlier file has to go first, since O_EXCL below fails on an existing name.
  if (::unlinkat(dirFd.get(), file.c_str(), 0) != 0 && errno != ENOENT)
    return systemFailure("unlinkat", path.native(), errno);
  const int fd = ::openat(dirFd.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return systemFailure("open", path.native(), errno);
  descriptor out(fd);
  TRY(writeAll(out.get(), content, path.native()));
  return out.close(path.native());
}

}  // namespace custodex::launcher
