#include "restore/restore_tree.hpp"

#include "restore/restore_publish.hpp"

namespace custodex {

Result<std::int64_t> placeEntries(const Context& ctx, const dirHandle& work, folderMaker& folders,
                                  const std::string& packageFolder, const std::vector<contentEntry>& entries,
                                  assemblyMap& assemblies, MutableByteView buffer) {
  std::int64_t files = 0;
  for (const contentEntry& entry : entries) {
    if (entry.Kind == kEntryDirectory) {
      TRY(folders.make(entry.Path));
      continue;
    }
    TRY(folders.makeParentOf(entry.Path));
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
