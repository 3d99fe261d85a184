#include "media/embedded_programs.hpp"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/operation_reader.hpp"
#include "formats/zip/zip_archive.hpp"
#include "names/paths.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"

namespace custodex {
namespace {

constexpr std::size_t kCopyBlock = 1 << 20;

std::mutex openerLock;
bundleOpener& replacedOpener() {
  static bundleOpener opener;
  return opener;
}

Result<std::unique_ptr<zipSource>> openBundle() {
  bundleOpener opener;
  {
    std::lock_guard lock(openerLock);
    opener = replacedOpener();
  }
  return opener ? opener() : builtInBundle();
}

// Streams one entry into a file made new for it; the copy and close errors are joined.
Result<> unpackEntry(const Context& ctx, const zipArchive& archive, const zipEntry& entry, const dirHandle& root,
                     Bytes& buffer) {
  const std::filesystem::path name = pathFromText(entry.Name);
  if (name.has_parent_path()) TRY(makeDirs(root, name.parent_path(), kDirMode));
  fileHandle target = TRY(createExclusive(root, name, kFileMode));
  const std::unique_ptr<Reader> data = archive.openEntry(entry);
  operationReader reader(ctx, *data);
  const Result<std::int64_t> copied = copyBytes(target, reader, -1, buffer);
  const Result<> closed = target.close();
  if (auto err = joinErrors({errorOf(copied), errorOf(closed)})) return *err;
  return {};
}

// Every file of the archive into the folder, in archive order; folder entries are skipped (their
// files bring their folders). The total of the declared sizes is checked before each file is
// written, so the space used never passes the limit; the reader proves each declared size.
Result<std::vector<programAsset>> unpackInto(const Context& ctx, const zipArchive& archive,
                                             const std::filesystem::path& folder) {
  const dirHandle root = TRY(openDir(folder));
  std::vector<programAsset> assets;
  // Two names that differ only in letter case would be one file on Windows: refuse them before
  // either is written, the same way on every system.
  std::set<std::string> keys;
  std::int64_t total = 0;
  Bytes buffer(kCopyBlock);
  for (const zipEntry& entry : archive.entries()) {
    if (entry.isFolder()) continue;
    TRY(validatePath(entry.Name, false));
    if (!keys.insert(pathKey(entry.Name)).second) return Error("Duplicitný súbor distribúcie");
    total += entry.Size;
    if (total > kBundleLimit) return Error("Distribúcia prekračuje limit");
    TRY(unpackEntry(ctx, archive, entry, root, buffer));
    assets.push_back({entry.Name, pathText(folder / pathFromText(entry.Name))});
  }
  return assets;
}

}  // namespace

bundleOpener replaceBundleOpener(bundleOpener opener) {
  std::lock_guard lock(openerLock);
  return std::exchange(replacedOpener(), std::move(opener));
}

Result<recoveryProgramSet> unpackPrograms(const Context& ctx, const zipSource& bundle) {
  TRY(bundle.size());
  if (!bundle.randomAccess()) return Error("Distribúciu nemožno čítať");
  const zipArchive archive =
      TRY(zipArchive::open(bundle, [](std::string_view name) { return validatePath(name, false); }));
  // Removed again by its owner on every failure below.
  tempDir folder = TRY(tempDir::make({}, "custodex-programs-"));
  std::vector<programAsset> assets = TRY(unpackInto(ctx, archive, folder.path()));
  TRY(validatePrograms(assets));
  auto owned = std::make_shared<tempDir>(std::move(folder));
  return recoveryProgramSet{std::move(assets), [owned] { (void)owned->remove(); }};
}

Result<bool> carriesEmbeddedPrograms() {
  const std::unique_ptr<zipSource> bundle = TRY(openBundle());
  return bundle != nullptr;
}

Result<std::optional<recoveryProgramSet>> unpackEmbeddedPrograms(const Context& ctx) {
  const std::unique_ptr<zipSource> bundle = TRY(openBundle());
  if (!bundle) return std::nullopt;
  return TRY(unpackPrograms(ctx, *bundle));
}

}  // namespace custodex
