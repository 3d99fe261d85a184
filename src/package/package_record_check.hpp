// The second half of reading a package: proving that the package's own record describes exactly the
// content entries that were seen in the TAR stream, one element per entry and the reverse, and, after
// an extraction, that every written file reads back as the record says.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/context.hpp"
#include "base/result.hpp"
#include "package/package_manifest.hpp"
#include "platform/dir.hpp"

namespace custodex {

// What the TAR stream showed of one content entry.
struct observedEntry {
  std::int64_t Size = 0;
  std::string SHA256;  // digest text of the data; empty for a folder
  bool Directory = false;
};

// Content entries by TAR name.
using observedEntries = std::unordered_map<std::string, observedEntry>;

// Checks the record's members and every element against the observed entries, in the record's
// order; stops at the first failure. With an extraction folder, each written file and chunk part is
// read back from it and its size and digest compared with the element.
Result<> checkPackageRecord(const Context& ctx, const packageManifest& record, const observedEntries& observed,
                            const dirHandle* extractTo);

// The record by itself, as far as it can be judged without its TAR stream (the stream of a damaged
// package is not whole): its header members, every element's path, kind and members, one element per
// TAR name and no two paths in conflict. A salvage takes a record only when it passes.
Result<> checkRecordAlone(const Context& ctx, const packageManifest& record);

}  // namespace custodex
