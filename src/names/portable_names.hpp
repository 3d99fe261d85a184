// The plan of portable names: every item of a scanned selection gets an archive name that Windows
// and Linux can both restore, and every name that differs from the one on disk becomes a change
// for the user to approve. The files on disk keep their names. The plan is deterministic, because a
// resumed creation plans the names again from the stored selection and must arrive at the same
// archive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "names/source_plan.hpp"

namespace custodex {

// Sets the name of every item and replaces the plan's changes with the names that differ from the
// originals, in plan order. Siblings get names that stay apart also where letter case does not
// count; names whose form on disk is already portable keep it before changed ones are numbered. A
// folder too deep for its contents to fit into an archive path fails with a message that names it.
// After a failure the names are partly assigned and the plan must not be used for writing.
Result<> planPortableNames(const Context& ctx, sourcePlan& plan);

// The selection as a creation uses it: the output folder made canonical, the sources scanned
// against it and the names planned. On failure the scanned plan's handles are closed.
Result<sourcePlan> preparePortableSources(const Context& ctx, const std::vector<std::string>& sources,
                                          const std::filesystem::path& outputFolder, const progressFunc& progress = {});

}  // namespace custodex
