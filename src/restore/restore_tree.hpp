// Moving one checked package's content from its extraction folder into the restored tree: folders
// are made, files are renamed into place (never copied, never over anything), and large-file parts
// go to their assemblies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "package/package_manifest.hpp"
#include "platform/dir.hpp"
#include "platform/folder_maker.hpp"
#include "restore/restore_assembly.hpp"

namespace custodex {

// Places the entries extracted below packageFolder (relative to the work folder) at their archive
// paths in the work folder, making their folders through `folders` (below the work folder); returns
// the number of files placed. Any failure ends the restore.
Result<std::int64_t> placeEntries(const Context& ctx, const dirHandle& work, folderMaker& folders,
                                  const std::string& packageFolder, const std::vector<contentEntry>& entries,
                                  assemblyMap& assemblies, MutableByteView buffer);

}  // namespace custodex
