#include "restore/job_restore.hpp"

#include <utility>

#include "base/format.hpp"
#include "base/system_text.hpp"
#include "formats/age/age.hpp"
#include "names/source_folders.hpp"
#include "package/package_reader.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/temp.hpp"
#include "restore/restore_assembly.hpp"
#include "restore/restore_checks.hpp"
#include "restore/restore_locate.hpp"
#include "restore/restore_publish.hpp"
#include "restore/restore_tree.hpp"

namespace custodex {
namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

// One restore inside its work folder, from the first package to the published folder. Every
// file-system step goes through the work folder's handle; any error it returns ends the restore and
// the caller takes the work folder away.
class jobRestore {
 public:
  jobRestore(const Context& ctx, const loadedJob& job, std::string_view password, const askDiscFunc& askDisc,
             const progressFunc& progress, age::scryptMemo* memo, dirHandle work)
      : ctx_(ctx),
        job_(job.Manifest),
        password_(password),
        askDisc_(askDisc),
        progress_(progress),
        memo_(memo),
        work_(std::move(work)),
        folders_(work_),
        roots_{job.Folder},
        buffer_(kCopyBlock) {}

  Result<jobRestoreResult> run(const std::filesystem::path& workPath) {
    TRY(makeDir(work_, pathFromText(kRestoreMetaFolder), kDirMode));
    for (const packageInfo& package : job_.Packages) {
      TRY(ctx_.err());
      TRY(restorePackage(package));
    }
    result_.Files += TRY(reassembleFiles(ctx_, work_, assemblies_, progress_, buffer_));
    TRY(ctx_.err());
    TRY(removeAll(work_, pathFromText(kRestoreMetaFolder)));
    result_.Failed = job_.OriginalFileCount - result_.Files;
    const bool allRestored = restored_ == job_.PackageCount;
    if (allRestored && !totalMatches())
      result_.Problems.push_back(
          {.Index = 0, .Disc = 0, .Reason = "Celková veľkosť súborov nesúhlasí s manifestom zákazky"});
    result_.Partial = result_.Failed != 0 || !result_.Problems.empty() || !allRestored;
    TRY(work_.close());
    const std::filesystem::path output =
        TRY(publishDirectory(workPath, result_.Partial ? kPartialRestorePrefix : kCompleteRestorePrefix));
    result_.Output = pathText(output);
    return std::move(result_);
  }

 private:
  Result<> restorePackage(const packageInfo& package) {
    const std::filesystem::path file = TRY(findPackage(roots_, package, job_, askDisc_));
    if (file.empty()) {
      addProblem(package, "Balík nie je dostupný");
      return {};
    }
    reportProgress(progress_, {.Activity = sprintf("Obnovujem balík %d/%d", package.Index, job_.PackageCount)});
    const std::string folder = sprintf("%s/package-%09d", kRestoreMetaFolder, package.Index);
    TRY(makeDir(work_, pathFromText(folder), kDirMode));
    dirHandle extractTo = TRY(openSubdir(work_, pathFromText(folder)));
    const fileSystemFlush flush = TRY(fileSystemFlush::open(extractTo));
    Result<packageManifest> read = readPackageFile(ctx_, {.Path = file,
                                                          .Passphrase = password_,
                                                          .Job = &job_,
                                                          .Listed = &package,
                                                          .ExtractTo = &extractTo,
                                                          .Progress = progress_,
                                                          .Memo = memo_,
                                                          .Flush = extractedFlush::byCaller});
    // One flush of the file system for all files of the package, before any of them is moved into
    // the restored tree; a failed flush is a failure of the target like a failed write.
    if (read) {
      const Result<> flushed = flush.run();
      if (!flushed) read = std::unexpected(flushed.error());
    }
    const Result<> closed = extractTo.close();
    if (read && !closed) read = std::unexpected(closed.error());
    if (!read) return readFailed(package, folder, read.error());

    Result<restoredNames> checked = checkPackageEntries(names_, assemblies_, read->Entries, job_);
    if (!checked) {
      TRY(removeAll(work_, pathFromText(folder)));
      addProblem(package, checked.error().message());
      return {};
    }
    result_.Files += TRY(placeEntries(ctx_, work_, folders_, folder, read->Entries, assemblies_, buffer_));
    TRY(removeAll(work_, pathFromText(folder)));
    ++restored_;
    names_ = std::move(*checked);
    return {};
  }

  // Decides what a package that could not be read means for the whole restore.
  Result<> readFailed(const packageInfo& package, const std::string& folder, const Error& err) {
    TRY(removeAll(work_, pathFromText(folder)));
    TRY(ctx_.err());
    // Before anything was restored, a passphrase that opens nothing is the user's typo, not damage.
    if (is(err, errWrongPassword) && restored_ == 0) return err;
    if (isStorageFailure(err)) return err;
    // What is left failed on the disc's side; a disc its reader may not open needs its owner.
    addProblem(package, withReadAsOwnerAdvice(err).message());
    return {};
  }

  void addProblem(const packageInfo& package, std::string reason) {
    result_.Problems.push_back({.Index = package.Index, .Disc = package.Disc, .Reason = std::move(reason)});
  }

  // The restored files' sizes against the manifest, without overflowing on sizes that a damaged
  // record could claim.
  bool totalMatches() const {
    std::int64_t total = 0;
    for (const auto& [key, entry] : names_.Logical) {
      const std::int64_t size = entry.Kind == kEntryChunk ? entry.FileSize : entry.SizeBytes;
      if (size > job_.SourceBytes - total) return false;
      total += size;
    }
    return total == job_.SourceBytes;
  }

  const Context& ctx_;
  const jobManifest& job_;
  std::string_view password_;
  const askDiscFunc& askDisc_;
  const progressFunc& progress_;
  age::scryptMemo* memo_;
  dirHandle work_;
  folderMaker folders_;                       // the restored tree's folders below work_
  std::vector<std::filesystem::path> roots_;  // newest first
  restoredNames names_;                       // committed: published packages only
  assemblyMap assemblies_;
  std::int64_t restored_ = 0;
  jobRestoreResult result_;
  Bytes buffer_;
};

}  // namespace

Result<jobRestoreResult> restoreJob(const Context& ctx, const std::filesystem::path& manifestLocation,
                                    const std::filesystem::path& target, std::string_view password,
                                    const askDiscFunc& askDisc, const progressFunc& progress, age::scryptMemo* memo) {
  const loadedJob job = TRY(loadJob(manifestLocation));
  const std::filesystem::path into = TRY(canonicalDirectory(target));
  const std::filesystem::path work = TRY(makeTempDir(into, kRestoreWorkPrefix));
  Result<jobRestoreResult> result = [&]() -> Result<jobRestoreResult> {
    dirHandle handle = TRY(openDir(work));
    jobRestore restore(ctx, job, password, askDisc, progress, memo, std::move(handle));
    return restore.run(work);
  }();
  if (!result) return removePartial(work, result.error());
  return result;
}

}  // namespace custodex
