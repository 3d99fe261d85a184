#include "restore/job_restore.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/format.hpp"
#include "base/system_text.hpp"
#include "formats/age/age.hpp"
#include "names/source_folders.hpp"
#include "package/package_reader.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/temp.hpp"
#include "restore/package_copies.hpp"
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
    std::vector<packageCopy> copies = locateCopies(roots_, package, job_);
    if (copies.empty()) {
      // Nothing at hand: the user is asked for the disc; the folder given is searched with the sets
      // beside it.
      const std::filesystem::path file = TRY(findPackage(roots_, package, job_, askDisc_));
      if (file.empty()) {
        addProblem(package, "Balík nie je dostupný");
        return {};
      }
      copies = locateCopies(roots_, package, job_);
      if (copies.empty()) copies.push_back({.File = file});
    }
    reportProgress(progress_, {.Activity = sprintf("Obnovujem balík %d/%d", package.Index, job_.PackageCount)});
    std::vector<packageCopy> damaged;
    std::optional<Error> firstError;
    bool onlyWrongPassword = true;
    for (std::size_t i = 0;; ++i) {
      if (i == copies.size()) {
        // Before anything was restored, a passphrase that opens none of the copies at hand is taken
        // for the user's typo: no other disc is asked for.
        if (onlyWrongPassword && restored_ == 0) break;
        std::optional<packageCopy> more = TRY(askOtherSet(package, copies));
        if (!more) break;
        copies.push_back(std::move(*more));
      }
      const packageCopy& copy = copies[i];
      const std::optional<Error> unreadable = TRY(readCopy(package, copy.File));
      if (unreadable) {
        const Error& err = *unreadable;
        TRY(ctx_.err());
        if (isStorageFailure(err)) return err;
        if (!firstError) firstError = err;
        onlyWrongPassword = onlyWrongPassword && is(err, errWrongPassword);
        damaged.push_back(copy);
        continue;
      }
      // A copy that read whole after others did not: their discs need replacing.
      for (const packageCopy& bad : damaged) noteDamaged(bad, package);
      return {};
    }
    // Before anything was restored, a passphrase that opens no copy is the user's typo, not damage.
    if (onlyWrongPassword && restored_ == 0) return *firstError;
    // What is left failed on the disc's side; a disc its reader may not open needs its owner.
    addProblem(package, withReadAsOwnerAdvice(*firstError).message());
    return {};
  }

  // Reads one copy of the package into its folder and publishes its entries (or, when they do not fit
  // the archive, records the problem). Why the copy could not be read, when it could not (its folder
  // is gone again); an error ends the restore.
  Result<std::optional<Error>> readCopy(const packageInfo& package, const std::filesystem::path& file) {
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
    if (!read) {
      TRY(removeAll(work_, pathFromText(folder)));
      return std::optional<Error>(read.error());
    }

    Result<restoredNames> checked = checkPackageEntries(names_, assemblies_, read->Entries, job_);
    if (!checked) {
      TRY(removeAll(work_, pathFromText(folder)));
      addProblem(package, checked.error().message());
      return std::nullopt;
    }
    result_.Files += TRY(placeEntries(ctx_, work_, folders_, folder, read->Entries, assemblies_, buffer_));
    TRY(removeAll(work_, pathFromText(folder)));
    ++restored_;
    names_ = std::move(*checked);
    return std::nullopt;
  }

  // When every copy at hand failed and the archive has a set not yet tried, asks for that set's
  // disc. Nothing when there is no such set, no one to ask, or the user skips; an answer that holds
  // no new copy of the package counts as skipping that set.
  Result<std::optional<packageCopy>> askOtherSet(const packageInfo& package, const std::vector<packageCopy>& copies) {
    const std::int64_t sets = knownSets(copies);
    if (!askDisc_ || sets < 2) return std::nullopt;
    const discInfo* disc = discOf(job_, package);
    if (disc == nullptr) return std::nullopt;
    for (std::int64_t set = 1; set <= sets; ++set) {
      const bool tried =
          std::any_of(copies.begin(), copies.end(), [&](const packageCopy& c) { return c.Set == set; }) ||
          std::find(askedSets_.begin(), askedSets_.end(), std::pair{package.Index, set}) != askedSets_.end();
      if (tried) continue;
      askedSets_.emplace_back(package.Index, set);
      const std::string message =
          sprintf("Balík %s je poškodený. Vložte disk %d zo sady %d", package.Name, disc->Index, set);
      const Result<std::filesystem::path> chosen =
          askDisc_(*disc, static_cast<std::int64_t>(job_.Discs.size()), message);
      if (!chosen) {
        if (is(chosen.error(), errPackageSkipped)) return std::nullopt;
        return std::unexpected(chosen.error());
      }
      const Result<loadedJob> loaded = loadJob(*chosen);
      if (!loaded || loaded->Manifest.ArchiveID != job_.ArchiveID) continue;
      roots_.insert(roots_.begin(), loaded->Folder);
      for (packageCopy& copy : locateCopies(roots_, package, job_)) {
        const bool known = std::any_of(copies.begin(), copies.end(),
                                       [&](const packageCopy& c) { return sameCopy(c.File, copy.File); });
        if (!known) return std::optional<packageCopy>(std::move(copy));
      }
    }
    return std::nullopt;
  }

  static bool sameCopy(const std::filesystem::path& a, const std::filesystem::path& b) {
    const Result<fileInfo> x = statPath(a);
    const Result<fileInfo> y = statPath(b);
    return x && y && sameFile(*x, *y);
  }

  void noteDamaged(const packageCopy& copy, const packageInfo& package) {
    const damagedDisc disc{.Set = copy.Set, .Disc = package.Disc};
    if (std::find(result_.Damaged.begin(), result_.Damaged.end(), disc) == result_.Damaged.end())
      result_.Damaged.push_back(disc);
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
  folderMaker folders_;                                           // the restored tree's folders below work_
  std::vector<std::filesystem::path> roots_;                      // newest first
  std::vector<std::pair<std::int64_t, std::int64_t>> askedSets_;  // (package, set) asked for once
  restoredNames names_;                                           // committed: published packages only
  assemblyMap assemblies_;
  std::int64_t restored_ = 0;
  jobRestoreResult result_;
  Bytes buffer_;
};

}  // namespace

std::string damagedDiscText(const damagedDisc& disc) {
  const std::string which =
      disc.Set > 0 ? sprintf("Disk %d zo sady %d", disc.Disc, disc.Set) : sprintf("Disk %d jednej zo sád", disc.Disc);
  return which + " je poškodený. Jeho balíky sa obnovili z inej sady; nahraďte ho novou kópiou.";
}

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
