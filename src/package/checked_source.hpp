// Reopening a scanned source file with proof that it is still the file the scan saw. Everything the
// scan recorded (identity, type, size, modification time) is checked before the open, and the open
// file's identity after it, so a file swapped in between cannot be read in its place.
#pragma once

#include "base/result.hpp"
#include "names/source_plan.hpp"
#include "platform/file.hpp"
#include "platform/info.hpp"

namespace custodex {

// True when the size and the modification time (to the nanosecond) are those the scan recorded.
bool sameSizeAndTime(const fileInfo& scanned, const fileInfo& now);

// True when now describes the same regular file as the scan's record, unchanged in size and time.
bool unchangedSource(const fileInfo& scanned, const fileInfo& now);

// The item at a plan position, or an error for a position outside the plan.
Result<const sourceItem*> sourceAt(const sourcePlan& plan, int position);

// Opens the item read-only through its root handle; fails with "Zdroj sa zmenil: %q" (the item's
// name) when it is no longer the scanned file. The caller closes the file.
Result<fileHandle> checkedSource(const sourceItem& item);

}  // namespace custodex
