// Planned packages: what the planning decides and the package writer carries out. A plan fixes every
// entry's package, order and TAR header, and which files are split where; only the digests are
// filled in later (placeholders until then).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/tar/tar_header.hpp"
#include "package/package_manifest.hpp"

namespace custodex {

struct plannedEntry {
  contentEntry Content;  // as it will stand in the package record; digests are placeholders at first
  int Source = 0;        // position of the source item in the source plan's items, from 0
  tarHeader Header;      // fixed by the planning
};

struct plannedPackage {
  std::vector<plannedEntry> Entries;  // in package order
  // Header bytes plus data rounded up to 512, over all entries.
  std::int64_t TarBytes = 0;
  // Compact length of every entry's element plus 1 for its separating comma.
  std::int64_t MetadataBytes = 0;
};

}  // namespace custodex
