// Package planning: the scanned selection turned into packages that the writer fills without ever
// crossing the package limit. The plan fixes every entry's package, order and TAR header and where
// large files are cut; only the digests are left for later.
#pragma once

#include <cstdint>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "names/source_plan.hpp"
#include "package/plan.hpp"

namespace custodex {

// Plans the packages of the selection. A limit of 0 means kDefaultPackageLimit; other limits must lie
// between kMinimumPackageLimit and kDefaultPackageLimit. A selection whose exact size fits the limit
// is one package; otherwise whole files and folders are packed in source order, and a file too large
// for an empty package is cut into parts of the largest size that fits, one part per package.
Result<std::vector<plannedPackage>> planPackages(const Context& ctx, const sourcePlan& plan, bool isPrivate,
                                                 std::int64_t limit);

struct wholePackageResult {
  // Every entry measured before the answer was clear: the whole selection when it fits.
  plannedPackage Package;
  bool Fits = false;
};

// Tries the whole selection as one package, judged by its exact size. The first step of planPackages,
// which takes a valid limit.
Result<wholePackageResult> wholePackage(const Context& ctx, const sourcePlan& plan, bool isPrivate, std::int64_t limit);

}  // namespace custodex
