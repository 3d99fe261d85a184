/*
 * Sets the permissions of prepared disc folders, set by set and disc by disc. Each folder is
 * walked from an open handle, and the mode follows from the entry's kind and, for a file, its path
 * relative to the disc folder. The first error ends the work and leaves the modes already set as
 * they are.
 */
#include "media/disc_permissions.hpp"

#include <optional>

#include "media/recovery.hpp"
#include "media/reference_records.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/permissions.hpp"
#include "platform/walk.hpp"

namespace custodex {
namespace {

Result<> openFolderToAll(const Context& ctx, const std::filesystem::path& folder) {
  const dirHandle root = TRY(openDir(folder));
  return walkTree(root, ".", [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return *err;
    // Asked at each entry, so an ended context stops the walk partway through a folder.
    TRY(ctx.err());
    if (entry.Info->isDirectory()) {
      TRY(setPermissions(root, pathFromText(entry.Path), kDiscFolderMode));
    } else if (entry.Info->isRegular()) {
      TRY(setPermissions(root, pathFromText(entry.Path), discFileMode(entry.Path)));
    } else {
      return Error("Neplatná položka v pripravenom disku");
    }
    return walkStep::proceed;
  });
}

}  // namespace

// The choice rests on what programPermissions returns, so a change there also changes which files
// are executable on discs.
std::uint32_t discFileMode(std::string_view relative) {
  // The same programs that are kept executable everywhere else.
  return programPermissions(relative) == kExecutableMode ? kDiscProgramMode : kDiscFileMode;
}

Result<> openDiscsToAll(const Context& ctx, const std::filesystem::path& output, const jobManifest& manifest,
                        int sets) {
  for (int set = 1; set <= sets; ++set) {
    for (const discInfo& disc : manifest.Discs)
      TRY(openFolderToAll(ctx, preparedDiscDir(output, manifest, set, disc.Index)));
    // Skipping an empty disc list also keeps the front() call below valid.
    if (set == 1 || manifest.Discs.empty()) continue;
    // sadaNN holds nothing but the set's disc folders.
    const std::int64_t firstDisc = manifest.Discs.front().Index;
    const dirHandle setFolder = TRY(openDir(preparedDiscDir(output, manifest, set, firstDisc).parent_path()));
    TRY(setPermissions(setFolder, ".", kDiscFolderMode));
  }
  return {};
}

}  // namespace custodex
