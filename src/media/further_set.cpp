#include "media/further_set.hpp"

#include <string>
#include <utility>
#include <vector>

#include "media/checksums.hpp"
#include "media/disc_progress.hpp"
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

// The entries of set 1's disc folder that the copy takes over, each folder before its contents.
Result<std::vector<walkEntry>> entriesToCopy(const Context& ctx, const std::filesystem::path& from) {
  const dirHandle source = TRY(openDir(from));
  std::vector<walkEntry> entries;
  TRY(walkTree(source, ".", [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return *err;
    TRY(ctx.err());
    if (ownToSetOne(entry.Path)) return walkStep::proceed;
    if (!entry.Info->isDirectory() && !entry.Info->isRegular())
      return Error("Neplatná položka pri príprave ďalšej sady");
    entries.push_back(entry);
    return walkStep::proceed;
  }));
  return entries;
}

std::int64_t fileBytes(const std::vector<walkEntry>& entries) {
  std::int64_t bytes = 0;
  for (const walkEntry& entry : entries)
    if (entry.Info->isRegular()) bytes += entry.Info->Size;
  return bytes;
}

Result<> copyDiscContent(const Context& ctx, const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::vector<walkEntry>& entries, stepProgress& progress) {
  for (const walkEntry& entry : entries) {
    TRY(ctx.err());
    const std::filesystem::path target = entry.Path == "." ? to : to / pathFromText(entry.Path);
    if (entry.Info->isDirectory())
      TRY(makeDir(target, kDirMode));
    else
      TRY(copyVerified(ctx, from / pathFromText(entry.Path), target, programPermissions(entry.Path), progress.step()));
  }
  return {};
}

}  // namespace

Result<> prepareFurtherSetDisc(const Context& ctx, const std::filesystem::path& setOneFolder,
                               const std::filesystem::path& folder, const mediumIdentity& identity,
                               std::int64_t usableBytes, const progressFunc& report, std::string activity) {
  const std::vector<walkEntry> entries = TRY(entriesToCopy(ctx, setOneFolder));
  const std::string mediumText = indentedJSON(identity);
  // Every file is copied, read back, and hashed once more for the checksum list with the new
  // medium.json.
  const std::int64_t copied = fileBytes(entries);
  stepProgress progress(report, std::move(activity), 3 * copied + static_cast<std::int64_t>(mediumText.size()));
  progress.start();

  TRY(ensureFolder(folder.parent_path()));
  TRY(copyDiscContent(ctx, setOneFolder, folder, entries, progress));
  TRY(writeSynced(folder / pathFromText(kMediumFileName), std::string_view(mediumText), kFileMode));
  const std::int64_t total = TRY(checksumDirectory(ctx, folder, nullptr, progress.step()));
  if (total > usableBytes) return Error("Ďalšia sada prekročila kapacitu média");
  progress.finish();
  return {};
}

}  // namespace custodex
