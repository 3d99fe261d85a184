// The cost model of a package: how many bytes its file will have, computed from two running counts
// without writing anything. Every header is measured with the TAR writer and every element in its
// compact JSON form, so the model agrees with the writer by construction.
#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "package/plan.hpp"

namespace custodex {

inline constexpr std::int64_t kMaxPackageEntries = 1'000'000;
// The package record may grow to the size any metadata file may have.
inline constexpr std::int64_t kMaxPackageMetadata = 67'108'864;
// Room kept in the package record for its members other than "entries".
inline constexpr std::int64_t kRecordReserve = 1'024;
inline constexpr std::int64_t kMaxFileParts = 999'999'999;
inline constexpr std::int64_t kMaxPlanPackages = 999'999'999;

constexpr std::int64_t round512(std::int64_t x) { return (x + 511) / 512 * 512; }

// The two counts of a plannedPackage, without its entries.
struct packageCounts {
  std::int64_t TarBytes = 0;
  std::int64_t MetadataBytes = 0;
  bool operator==(const packageCounts&) const = default;
};

packageCounts countsOf(const plannedPackage& package);

// What one entry adds to a package: its header bytes and data rounded up to 512, and its element's
// compact length plus the separating comma.
struct entryCost {
  std::int64_t TarBytes = 0;
  std::int64_t MetadataBytes = 0;
};

// Measures the entry; the error is the TAR writer's refusal of its header.
Result<entryCost> measureEntry(const plannedEntry& entry);

// The counts of the package with the entry added. The package itself, its entry list included, is
// left alone: the caller appends the entry once it accepts the result.
Result<packageCounts> with(const plannedPackage& package, const plannedEntry& entry);
// The same with an entry measured before, so that an entry tried against several packages is
// measured only once.
packageCounts with(const packageCounts& counts, const entryCost& cost);

// The TAR bytes of the entries and the record's data, the record budgeted with a fixed reserve for
// its members other than "entries".
std::int64_t packageBudget(const packageCounts& counts);

// The most bytes the package file can have when planned among several packages: the budget, the
// record's header and the end marker, and in mode PRIVATE a generous age overhead.
std::int64_t packageCost(const packageCounts& counts, bool isPrivate);

// The cost is within the limit and the record within the metadata limit. The number of entries is
// the caller's to check.
bool withinLimits(const packageCounts& counts, bool isPrivate, std::int64_t limit);

// The real size of the package file when it is the archive's only package: the record is measured
// as it will be written instead of being budgeted.
std::int64_t exactSingleSize(const plannedPackage& package, bool isPrivate);

}  // namespace custodex
