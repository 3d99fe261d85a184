#include "platform/walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/sys.hpp"

namespace custodex {

namespace {

class walker {
 public:
  walker(const dirHandle& root, const walkVisitor& visit) : root_(root), visit_(visit) {}

  // Visits one entry whose information is known and, for a real folder, its contents.
  // `open` opens the folder itself for listing, refusing a link that took its place meanwhile.
  template <class OpenFolder>
  Result<> entry(const std::string& path, const fileInfo& info, OpenFolder&& open) {
    const walkStep step = TRY(visit_(walkEntry{path, info}, std::nullopt));
    if (!info.isDirectory() || step == walkStep::skipFolder) return {};
    auto folder = open();
    if (!folder) return report(path, info, folder.error());
    auto names = linux_sys::readNames(*folder, linux_sys::joinForMessage(root_, path));
    if (!names) return report(path, info, names.error());
    for (const std::string& name : *names) TRY(child(*folder, path, name));
    return {};
  }

 private:
  Result<> child(const fileDescriptor& folder, const std::string& parentPath, const std::string& name) {
    const std::string path = parentPath == "." ? name : parentPath + "/" + name;
    struct stat st{};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const Error err = linux_sys::systemFailure("fstatat", linux_sys::joinForMessage(root_, path), errno);
      TRY(visit_(walkEntry{path, std::nullopt}, err));
      return {};
    }
    return entry(path, linux_sys::infoFromStat(st), [&]() -> Result<fileDescriptor> {
      const int fd = linux_sys::openBeneath(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
      if (fd < 0) return linux_sys::systemFailure("openat", linux_sys::joinForMessage(root_, path), -fd);
      return fileDescriptor(fd);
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
  const std::string path = start.empty() ? std::string(".") : start.native();
  auto info = lstatAt(root, path);
  if (!info) {
    TRY(visit(walkEntry{path, std::nullopt}, info.error()));
    return {};
  }
  walker w(root, visit);
  return w.entry(path, *info, [&]() {
    return linux_sys::openBeneathOrFail(root, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, "openat");
  });
}

}  // namespace custodex
