#include "restore/restore_publish.hpp"

#include <array>
#include <string>

#include "base/format.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"

namespace custodex {
namespace {

constexpr std::array<std::string_view, 8> kStorageOperations = {"sync",   "fsync",  "mkdir",   "write",
                                                                "openat", "rename", "mkdirat", "renameat"};

bool storageOperation(std::string_view op) {
  for (std::string_view known : kStorageOperations)
    if (op == known) return true;
  return false;
}

bool pathTaken(const std::filesystem::path& path) {
  const Result<fileInfo> found = lstatPath(path);
  return found || !isNotExist(found.error());
}

}  // namespace

bool isStorageFailure(const Error& err) {
  // Every node counts, not only the first payload: a joined error of a copy may hold a read error
  // of the disc first and the write error of the target after it.
  if (const systemError* failure = err.payload<systemError>();
      failure != nullptr && !failure->Path.empty() && storageOperation(failure->Op))
    return true;
  for (const Error& cause : err.causes())
    if (isStorageFailure(cause)) return true;
  return false;
}

Error removePartial(const std::filesystem::path& folder, const Error& cause) {
  const Result<> removed = removeAll(folder);
  if (removed) return cause;
  return *joinErrors(
      {cause, errorf("Rozpracovaný priečinok %q zostal na disku: %w", pathText(folder), removed.error())});
}

Result<std::filesystem::path> publishDirectory(const std::filesystem::path& work, std::string_view prefix) {
  std::string suffix = pathText(work.filename());
  if (suffix.starts_with(kRestoreWorkPrefix)) suffix.erase(0, kRestoreWorkPrefix.size());
  const std::filesystem::path final = work.parent_path() / pathFromText(std::string(prefix) + suffix);
  if (pathTaken(final)) return errorf("Cieľ %q už existuje alebo nie je dostupný", pathText(final));
  // The test above only gives the message; the rename itself refuses to replace what appeared since.
  TRY(renameNoReplace(work, final));
  // The restore counts as published only once its new name is on stable storage: a power cut
  // must not take back a folder already reported.
  TRY(syncParent(final));
  return final;
}

bool nameTaken(const dirHandle& dir, const std::filesystem::path& relative) {
  const Result<fileInfo> found = lstatAt(dir, relative);
  return found || !isNotExist(found.error());
}

}  // namespace custodex
