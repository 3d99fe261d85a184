// Fingerprints of a scanned selection, which tie a checkpoint to exactly the source files it was
// made from. The metadata fingerprint covers every item's group, original path, archive name, size,
// modification time and mode, so it changes when an item is added, removed, moved, renamed by
// another name plan, resized, touched or given other permissions. The content fingerprint covers
// the same and every file's SHA-256, so it also changes when a byte changes behind an unchanged
// size and time.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "names/source_plan.hpp"
#include "package/source_digests.hpp"

namespace custodex {

// The fingerprint as 64 lower-case hex digits: without content the metadata fingerprint
// ("source_stamp"), with content the content fingerprint ("source_digest"). The content pass reads
// every file through its scanned handle, reports "Overujem zdrojové údaje" with the bytes read over
// the whole plan, and fails with "Zdroj sa zmenil: %q" or "Zdroj sa zmenil" when a file is no longer
// the scanned one. A content pass also leaves every file's digest in `digests` when one is given.
Result<std::string> sourceFingerprint(const Context& ctx, const sourcePlan& plan, bool withContent,
                                      const progressFunc& progress = {}, sourceDigests* digests = nullptr);

}  // namespace custodex
