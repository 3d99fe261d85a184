// The scanned selection: every file and folder that a creation archives, each pinned to an open
// handle on the parent folder of the source it came from. Everything later (the name plan, the
// package writer, a resumed creation) reads the sources through this plan and its handles only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "formats/json/record.hpp"
#include "platform/dir.hpp"
#include "platform/info.hpp"

namespace custodex {

// One proposed change of an archive name, as the rename screen lists it for approval.
struct nameChange {
  std::string Source;    // the item's full path on disk, platform separators
  std::string Original;  // the item's path relative to its selected parent folder, "/"-separated
  std::string Archived;  // the new archive name, "/"-separated
  std::string Reason;    // why the name changed

  // The form in which the rename screen receives it.
  static constexpr auto jsonMembers() {
    return std::tuple(json::required("source", &nameChange::Source), json::required("original", &nameChange::Original),
                      json::required("archived", &nameChange::Archived), json::required("reason", &nameChange::Reason));
  }
};

struct sourceItem {
  // The parent folder of the selected source, owned by the plan and valid while the plan lives.
  // Every open of the item goes through it, so a link swapped in later cannot redirect the read.
  const dirHandle* root = nullptr;
  std::string local;     // path relative to root, platform separators
  std::string name;      // archive path; the name plan may replace it with a portable one
  std::string original;  // path relative to root as found, "/"-separated; starts with the source's name
  int group = 0;         // position of the selected source this item comes from
  fileInfo info;         // as read without following links
};

// Move-only: it owns the open parent-folder handles of its sources. Moving keeps every item's
// `root` valid, because the handles themselves never move.
class sourcePlan {
 public:
  sourcePlan() = default;
  sourcePlan(sourcePlan&&) noexcept = default;
  sourcePlan& operator=(sourcePlan&&) noexcept = default;
  sourcePlan(const sourcePlan&) = delete;
  sourcePlan& operator=(const sourcePlan&) = delete;
  ~sourcePlan() = default;  // the handles close themselves

  // Closes every handle in roots. Afterwards opens through the items fail; closing again does
  // nothing.
  void close();

  std::vector<std::unique_ptr<dirHandle>> roots;  // one per selected source, in selection order
  std::vector<sourceItem> items;                  // in scan order
  std::int64_t bytes = 0;                         // sizes of all items that are not folders
  std::vector<std::string> sources;               // the selection as given
  std::string destination;                        // the output folder given to the scan, or empty
  std::vector<nameChange> changes;                // filled by the name plan; empty after a scan
};

}  // namespace custodex
