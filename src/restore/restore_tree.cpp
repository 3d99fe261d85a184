#include "restore/restore_tree.hpp"

#include <optional>
#include <string_view>

#include "platform/paths.hpp"
#include "restore/restore_publish.hpp"

namespace custodex {
namespace {

// The folder part and the last component of a "/"-separated path ("" for a top-level name).
std::pair<std::string_view, std::string_view> splitLast(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// One folder below the work folder, kept open while the entries that follow stay in it: an archive
// lists a folder's files together, so most files need no confined open of their folders at all.
class openFolder {
 public:
  explicit openFolder(const dirHandle& work) : work_(work) {}

  Result<const dirHandle*> at(std::string_view folder) {
    if (handle_ && folder == path_) return &*handle_;
    handle_.reset();
    handle_ = TRY(openSubdir(work_, folder.empty() ? std::filesystem::path(".") : pathFromText(folder)));
    path_ = folder;
    return &*handle_;
  }

 private:
  const dirHandle& work_;
  std::string path_;
  std::optional<dirHandle> handle_;
};

}  // namespace

Result<std::int64_t> placeEntries(const Context& ctx, const dirHandle& work, folderMaker& folders,
                                  const std::string& packageFolder, const std::vector<contentEntry>& entries,
                                  assemblyMap& assemblies, MutableByteView buffer) {
  openFolder from(work);
  openFolder to(work);
  std::int64_t files = 0;
  for (const contentEntry& entry : entries) {
    if (entry.Kind == kEntryDirectory) {
      TRY(folders.make(entry.Path));
      continue;
    }
    TRY(folders.makeParentOf(entry.Path));
    const std::string source = packageFolder + "/" + entry.StoredPath;
    if (entry.Kind == kEntryFile) {
      const auto [sourceFolder, sourceName] = splitLast(source);
      const auto [targetFolder, targetName] = splitLast(entry.Path);
      const dirHandle& fromDir = *TRY(from.at(sourceFolder));
      const dirHandle& toDir = *TRY(to.at(targetFolder));
      if (nameTaken(toDir, pathFromText(targetName))) return Error("Cieľový súbor už existuje");
      TRY(renameNoReplace(fromDir, pathFromText(sourceName), toDir, pathFromText(targetName)));
      ++files;
    } else {  // the package reader admits no kinds but these three
      TRY(appendChunk(ctx, work, assemblies, entry, pathFromText(source), buffer));
    }
  }
  return files;
}

}  // namespace custodex
