/*
 * Checks a planned item against its scan record twice, by name before opening and by handle after,
 * and returns the handle only if both agree. Both looks go through the item's root handle, so the
 * plan must still be open.
 */
#include "package/checked_source.hpp"

#include "base/format.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

Error sourceChanged(const sourceItem& item) { return errorf("Zdroj sa zmenil: %q", item.name); }

}  // namespace

bool sameSizeAndTime(const fileInfo& scanned, const fileInfo& now) {
  return now.Size == scanned.Size && now.ModifiedSeconds == scanned.ModifiedSeconds &&
         now.ModifiedNanoseconds == scanned.ModifiedNanoseconds;
}

bool unchangedSource(const fileInfo& scanned, const fileInfo& now) {
  return now.isRegular() && sameFile(scanned, now) && sameSizeAndTime(scanned, now);
}

Result<const sourceItem*> sourceAt(const sourcePlan& plan, int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= plan.items.size())
    return errorf("Plán balíka odkazuje na neexistujúci zdroj %d", position);
  // Points into plan.items, so it is valid only while that vector is neither changed nor
  // destroyed.
  return &plan.items[static_cast<std::size_t>(position)];
}

Result<fileHandle> checkedSource(const sourceItem& item) {
  const std::filesystem::path local = pathFromText(item.local);
  const fileInfo before = TRY(lstatAt(*item.root, local));
  if (!unchangedSource(item.info, before)) return sourceChanged(item);

  fileHandle file = TRY(openRead(*item.root, local));
  // The name may have been pointed at another file between the check and the open.
  auto opened = file.info();
  // Failing to read the open file's record counts as a change too.
  if (!opened || !sameFile(item.info, *opened)) return sourceChanged(item);  // the destructor closes it
  return file;
}

}  // namespace custodex
