// The ordered walk, the same on every system: the listing of a folder, the information of an entry
// and the opening of a folder below it are the only calls that differ (system_calls.hpp).
#include "platform/walk.hpp"

#include "platform/paths.hpp"
#include "platform/system_calls.hpp"

namespace custodex {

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
    auto names = system_calls::listFolder(*folder, message(path));
    if (!names) return report(path, info, names.error());
    for (const std::string& name : *names) TRY(child(*folder, path, name));
    return {};
  }

 private:
  std::string message(const std::string& path) const { return joinForMessage(root_, pathFromText(path)); }

  Result<> child(const fileDescriptor& folder, const std::string& parentPath, const std::string& name) {
    const std::string path = parentPath == "." ? name : parentPath + "/" + name;
    const std::filesystem::path entryName = pathFromText(name);
    auto info = system_calls::describeIn(folder, entryName, message(path));
    if (!info) {
      TRY(visit_(walkEntry{path, std::nullopt}, info.error()));
      return {};
    }
    return entry(path, *info, [&] { return system_calls::openFolderIn(folder, entryName, message(path)); });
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
  const std::filesystem::path at = start.empty() ? std::filesystem::path(".") : start;
  const std::string path = genericPathText(at);
  auto info = lstatAt(root, at);
  if (!info) {
    TRY(visit(walkEntry{path, std::nullopt}, info.error()));
    return {};
  }
  walker w(root, visit);
  return w.entry(path, *info, [&] { return system_calls::openFolder(root, at); });
}

}  // namespace custodex
