#include "media/further_set.hpp"

#include <string>

#include "media/checksums.hpp"
#include "media/recovery.hpp"
#include "media/verified_write.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/walk.hpp"

namespace custodex {
namespace {

// The set's folder (sadaNN) is shared by its discs: the first disc creates it, the others find it.
// Only a real folder is accepted, never a link put in its place.
Result<> ensureFolder(const std::filesystem::path& path) {
  const Result<> made = makeDir(path, kDirMode);
  if (made || !isExist(made.error())) return made;
  const fileInfo info = TRY(lstatPath(path));
  if (!info.isDirectory()) return made;
  return {};
}

// medium.json and SHA256SUMS.txt describe set 1's disc; the copy gets its own.
bool ownToSetOne(const std::string& path) { return path == kMediumFileName || path == kChecksumFileName; }

Result<> copyDiscContent(const Context& ctx, const std::filesystem::path& from, const std::filesystem::path& to) {
  const dirHandle source = TRY(openDir(from));
  return walkTree(source, ".", [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return *err;
    TRY(ctx.err());
    if (ownToSetOne(entry.Path)) return walkStep::proceed;
    const std::filesystem::path target = entry.Path == "." ? to : to / entry.Path;
    if (entry.Info->isDirectory()) {
      TRY(makeDir(target, kDirMode));
    } else if (entry.Info->isRegular()) {
      TRY(copyVerified(ctx, from / entry.Path, target, programPermissions(entry.Path)));
    } else {
      return Error("Neplatná položka pri príprave ďalšej sady");
    }
    return walkStep::proceed;
  });
}

}  // namespace

Result<> prepareFurtherSetDisc(const Context& ctx, const std::filesystem::path& setOneFolder,
                               const std::filesystem::path& folder, const mediumIdentity& identity,
                               std::int64_t usableBytes) {
  TRY(ensureFolder(folder.parent_path()));
  TRY(copyDiscContent(ctx, setOneFolder, folder));
  TRY(saveJSON(folder / kMediumFileName, identity));
  const std::int64_t total = TRY(checksumDirectory(ctx, folder));
  if (total > usableBytes) return Error("Ďalšia sada prekročila kapacitu média");
  return {};
}

}  // namespace custodex
