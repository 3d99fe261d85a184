// The entries a plan is made of: the package record's element for a whole file, a folder or one part
// of a split file, and the TAR header that goes with it. Planning measures exactly these, so what is
// measured is what the writer later writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "names/source_plan.hpp"
#include "package/plan.hpp"

namespace custodex {

// A whole file ("file", with a placeholder digest) or a folder ("directory"), named by the item's
// archive name.
contentEntry sourceElement(const sourceItem& item);

// The "file_id" of the file at this position (from 0) of the source plan: position + 1 as 16
// lower-case hex digits.
std::string chunkFileID(std::size_t position);

// Where part `part` of a split file is stored: ".custodex/chunks/<file_id>/<part, 9 digits>.part".
std::string chunkStoredPath(std::string_view fileID, std::int64_t part);

// One part of a split file, with placeholder digests; the first part (offset 0) writes no "offset".
struct chunkPart {
  std::string_view FileID;
  std::int64_t Part = 0;
  std::int64_t Parts = 0;
  std::int64_t Offset = 0;
  std::int64_t Size = 0;
  std::int64_t FileSize = 0;
};
contentEntry chunkElement(const sourceItem& item, const chunkPart& part);

// The element with its TAR header: named by "stored_path", mode 0600 for data and 0700 for folders,
// the item's modification time in whole seconds.
plannedEntry makePlannedEntry(int position, const sourceItem& item, contentEntry element);

}  // namespace custodex
