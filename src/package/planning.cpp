#include "package/planning.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "package/options.hpp"
#include "package/planned_entries.hpp"
#include "package/planning_cost.hpp"

namespace custodex {
namespace {

// The whole-package attempt with what it measured, so that the general planner, which starts with
// the same entries, measures none of them again.
struct measuredWhole {
  plannedPackage Package;
  std::vector<entryCost> Costs;  // one per entry of Package
  bool Fits = false;
};

void append(plannedPackage& package, plannedEntry entry, const packageCounts& counts) {
  package.Entries.push_back(std::move(entry));
  package.TarBytes = counts.TarBytes;
  package.MetadataBytes = counts.MetadataBytes;
}

Result<measuredWhole> measureWhole(const Context& ctx, const sourcePlan& plan, bool isPrivate, std::int64_t limit) {
  measuredWhole whole;
  plannedPackage& package = whole.Package;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    TRY(ctx.err());
    const sourceItem& item = plan.items[i];
    contentEntry element = sourceElement(item);
    if (element.SizeBytes > limit) return whole;
    plannedEntry entry = makePlannedEntry(static_cast<int>(i), item, std::move(element));
    const entryCost cost = TRY(measureEntry(entry));
    append(package, std::move(entry), with(countsOf(package), cost));
    whole.Costs.push_back(cost);
    if (package.TarBytes > limit || package.MetadataBytes + kRecordReserve > kMaxPackageMetadata ||
        std::ssize(package.Entries) > kMaxPackageEntries)
      return whole;
  }
  whole.Fits = exactSingleSize(package, isPrivate) <= limit;
  return whole;
}

// Packs entries in source order into packages budgeted by packageCost, cutting files too large for
// an empty package into parts.
class generalPlanner {
 public:
  generalPlanner(const Context& ctx, bool isPrivate, std::int64_t limit)
      : ctx_(ctx), isPrivate_(isPrivate), limit_(limit) {}

  Result<> place(std::size_t position, const sourceItem& item) {
    contentEntry element = sourceElement(item);
    // Such a file cannot fit whatever its header, and its size may be beyond what a TAR header holds,
    // so it goes to the parts without being measured whole.
    if (element.SizeBytes > limit_) return split(position, item);
    plannedEntry entry = makePlannedEntry(static_cast<int>(position), item, std::move(element));
    const entryCost cost = TRY(measureEntry(entry));
    return place(position, item, std::move(entry), cost);
  }

  Result<> place(std::size_t position, const sourceItem& item, plannedEntry entry, const entryCost& cost) {
    if (fitsEmpty(cost)) return add(std::move(entry), cost);
    if (entry.Content.Kind == kEntryDirectory) return Error("Názov priečinka sa nezmestí do balíka");
    return split(position, item);
  }

  Result<std::vector<plannedPackage>> finish() {
    close();
    if (packages_.empty() || std::ssize(packages_) > kMaxPlanPackages)
      return Error("Prázdny alebo príliš rozsiahly plán archívu");
    return std::move(packages_);
  }

 private:
  bool fitsEmpty(const entryCost& cost) const { return packageCost(with(packageCounts{}, cost), isPrivate_) <= limit_; }

  Result<> add(plannedEntry entry, const entryCost& cost) {
    packageCounts next = with(countsOf(current_), cost);
    if (!withinLimits(next, isPrivate_, limit_) || std::ssize(current_.Entries) >= kMaxPackageEntries) {
      close();
      next = with(packageCounts{}, cost);
      if (!withinLimits(next, isPrivate_, limit_)) return Error("Metadáta položky sa nezmestia do balíka");
    }
    append(current_, std::move(entry), next);
    return {};
  }

  void close() {
    if (current_.Entries.empty()) return;
    packages_.push_back(std::move(current_));
    current_ = plannedPackage{};
  }

  // Every part alone in its package; the next entry starts a new one.
  Result<> split(std::size_t position, const sourceItem& item) {
    const std::int64_t fileSize = item.info.Size;
    close();
    const std::string fileID = chunkFileID(position);
    std::int64_t partSize = TRY(largestPart(position, item, fileID));
    // A part's element names the file once where a whole file's names it twice, and a part's header
    // never needs a pax record for its name, so a file that does not fit whole may fit as one part.
    // Readers refuse a split file of one part, so it is cut in two; an empty or one-byte file cannot
    // be cut at all.
    if (fileSize <= partSize) {
      if (fileSize < 2) return Error("Metadáta položky sa nezmestia do balíka");
      partSize = (fileSize + 1) / 2;
    }
    const std::int64_t parts = (fileSize - 1) / partSize + 1;
    if (parts > kMaxFileParts) return Error("Príliš veľa častí súboru");
    std::int64_t offset = 0;
    for (std::int64_t part = 1; offset < fileSize; ++part) {
      TRY(ctx_.err());
      const std::int64_t size = std::min(partSize, fileSize - offset);
      contentEntry element = chunkElement(item, {fileID, part, parts, offset, size, fileSize});
      plannedEntry entry = makePlannedEntry(static_cast<int>(position), item, std::move(element));
      const entryCost cost = TRY(measureEntry(entry));
      TRY(add(std::move(entry), cost));
      close();
      offset += size;
    }
    return {};
  }

  // The largest part size for which a package holding only this file's longest possible part
  // element fits. Every real part's element is at most as long as the probe's, so every part fits.
  Result<std::int64_t> largestPart(std::size_t position, const sourceItem& item, const std::string& fileID) const {
    const auto probeFits = [&](std::int64_t size) -> Result<bool> {
      const chunkPart longest{.FileID = fileID,
                              .Part = kMaxFileParts,
                              .Parts = kMaxFileParts,
                              .Offset = std::numeric_limits<std::int64_t>::max(),
                              .Size = size,
                              .FileSize = item.info.Size};
      const plannedEntry probe = makePlannedEntry(static_cast<int>(position), item, chunkElement(item, longest));
      return fitsEmpty(TRY(measureEntry(probe)));
    };
    std::int64_t low = 1;
    std::int64_t high = limit_;
    while (low < high) {
      const std::int64_t mid = (low + high + 1) / 2;
      if (TRY(probeFits(mid)))
        low = mid;
      else
        high = mid - 1;
    }
    return low;
  }

  const Context& ctx_;
  bool isPrivate_;
  std::int64_t limit_;
  plannedPackage current_;
  std::vector<plannedPackage> packages_;
};

}  // namespace

Result<wholePackageResult> wholePackage(const Context& ctx, const sourcePlan& plan, bool isPrivate,
                                        std::int64_t limit) {
  measuredWhole whole = TRY(measureWhole(ctx, plan, isPrivate, limit));
  return wholePackageResult{std::move(whole.Package), whole.Fits};
}

Result<std::vector<plannedPackage>> planPackages(const Context& ctx, const sourcePlan& plan, bool isPrivate,
                                                 std::int64_t limit) {
  if (limit == 0) limit = kDefaultPackageLimit;
  if (limit < kMinimumPackageLimit || limit > kDefaultPackageLimit) return Error("Neplatný limit balíka");

  measuredWhole whole = TRY(measureWhole(ctx, plan, isPrivate, limit));
  if (whole.Fits) {
    std::vector<plannedPackage> single;
    single.push_back(std::move(whole.Package));
    return single;
  }

  generalPlanner planner(ctx, isPrivate, limit);
  std::vector<plannedEntry>& measured = whole.Package.Entries;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    TRY(ctx.err());
    if (i < measured.size())
      TRY(planner.place(i, plan.items[i], std::move(measured[i]), whole.Costs[i]));
    else
      TRY(planner.place(i, plan.items[i]));
  }
  return planner.finish();
}

}  // namespace custodex
