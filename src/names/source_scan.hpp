// The scan of the user's selection. It lists every selected item and everything below a selected
// folder, refuses what an archive cannot hold (links, devices, pipes, names that are not UTF-8, a
// source selected twice, an output folder inside a source), measures the sizes and pins every item
// to a handle on its source's parent folder. A resumed creation scans the same selection again and
// compares it with the first scan, so that nothing changed behind the user's back is archived.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "names/source_plan.hpp"

namespace custodex {

// Scans the sources in selection order: each source first, then depth first, each folder's entries
// in the byte order of their names, each folder before its contents. `destination` is the canonical
// output folder, or empty. Reports every item as "Kontrolujem zdroje" without a measure of progress.
// Any failure ends the scan: the handles opened so far are closed and there is no plan. System
// errors (a missing source, no access, an unreadable folder) keep the system's text.
Result<sourcePlan> scanSources(const Context& ctx, const std::vector<std::string>& sources,
                               const std::string& destination, const progressFunc& progress = {});

// Scans the plan's sources and destination again and fails unless every item is still the same
// file with the same type, permissions, size and modification time, in the same place of the scan.
// Only the comparison uses the new scan; its handles are closed before returning.
Result<> recheckSources(const Context& ctx, const sourcePlan& plan);

}  // namespace custodex
