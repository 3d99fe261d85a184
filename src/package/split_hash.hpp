// The digests of split files, computed before any package is written: every package record must
// name the whole file's digest, and the first part's package is written long before the last part
// has been read.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "names/source_plan.hpp"
#include "package/plan.hpp"

namespace custodex {

// Reads every split source once, sequentially, and fills in "sha256" of every chunk entry and
// "file_sha256" of every part, in place. Reports "Kontrolujem veľké súbory" per read. Fails with
// "Veľký zdrojový súbor sa počas kontroly zmenil" when a file's size or time moved while it was read.
Result<> hashSplitSources(const Context& ctx, const sourcePlan& plan, std::vector<plannedPackage>& packages,
                          const progressFunc& progress = {});

}  // namespace custodex
