#include "restore/restore_tree.hpp"

#include "restore/restore_publish.hpp"

namespace custodex {
namespace {

Result<> makeParents(const dirHandle& work, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return makeDirs(work, path.substr(0, slash), kDirMode);
}

}  // namespace

Result<std::int64_t> placeEntries(const Context& ctx, const dirHandle& work, const std::string& packageFolder,
                                  const std::vector<contentEntry>& entries, assemblyMap& assemblies,
                                  MutableByteView buffer) {
  std::int64_t files = 0;
  for (const contentEntry& entry : entries) {
    if (entry.Kind == kEntryDirectory) {
      TRY(makeDirs(work, entry.Path, kDirMode));
      continue;
    }
    TRY(makeParents(work, entry.Path));
    const std::string source = packageFolder + "/" + entry.StoredPath;
    if (entry.Kind == kEntryFile) {
      if (nameTaken(work, entry.Path)) return Error("Cieľový súbor už existuje");
      TRY(renameNoReplace(work, source, work, entry.Path));
      ++files;
    } else {  // the package reader admits no kinds but these three
      TRY(appendChunk(ctx, work, assemblies, entry, source, buffer));
    }
  }
  return files;
}

}  // namespace custodex
