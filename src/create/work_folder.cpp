#include "create/work_folder.hpp"

#include "platform/file.hpp"
#include "platform/info.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/temp.hpp"

namespace custodex {
namespace {

// What is at the path, without following a link; none when nothing is there.
Result<std::optional<fileInfo>> lookAt(const std::filesystem::path& path) {
  Result<fileInfo> info = lstatPath(path);
  if (info) return *info;
  if (isNotExist(info.error())) return std::nullopt;
  return std::unexpected(info.error());
}

}  // namespace

Result<std::filesystem::path> createWorkFolder(const std::filesystem::path& outputParent) {
  return makeTempDir(outputParent, kWorkFolderPrefix);
}

Result<> removeOwnedFile(const std::filesystem::path& path) {
  const std::optional<fileInfo> found = TRY(lookAt(path));
  if (!found) return {};
  if (!found->isRegular()) return Error("Neplatná položka pracovného priečinka");
  // Removing a name never follows it, so even a link swapped in since the look only loses its name.
  return removeFile(path);
}

Result<> safeWorkDirectory(const std::filesystem::path& path) {
  Result<> made = makeDir(path, kDirMode);
  if (made || !isExist(made.error())) return made;
  const std::optional<fileInfo> found = TRY(lookAt(path));
  if (!found || !found->isDirectory()) return Error("Neplatný pracovný adresár");
  return {};
}

Result<> removeWorkOutput(const std::filesystem::path& path) {
  const std::optional<fileInfo> found = TRY(lookAt(path));
  if (!found) return {};
  if (!found->isDirectory()) return Error("Neplatný pracovný výstup");
  return removeAll(path);
}

}  // namespace custodex
