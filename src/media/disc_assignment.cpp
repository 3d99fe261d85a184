/*
 * Looks up a medium's capacity by name and spreads a manifest's packages over as many discs as
 * they need. assignDiscs passes over the packages once with a running fill for the newest disc,
 * and keeps its results in locals. The manifest is written only after the last package has a
 * place.
 */
#include "media/disc_assignment.hpp"

#include <string>
#include <vector>

namespace custodex {
namespace {

struct mediumKind {
  std::string_view Name;
  mediumCapacity Capacity;
};

constexpr mediumKind kMediumKinds[] = {
    {"dvd", {4'700'000'000, 67'108'864}},
    {"bd25", {25'000'000'000, 250'000'000}},
    {"bd100", {100'000'000'000, 1'000'000'000}},
};

discInfo newDisc(std::int64_t index, std::string_view kind, std::int64_t capacity, std::int64_t reserve) {
  return discInfo{.Index = index,
                  .Label = discLabel(index),
                  .Medium = std::string(kind),
                  .CapacityBytes = capacity,
                  .ReserveBytes = reserve,
                  .State = std::string(kDiscPrepared)};
}

}  // namespace

Result<mediumCapacity> mediumCapacityOf(std::string_view kind, std::int64_t testCapacity) {
  for (const mediumKind& known : kMediumKinds) {
    if (known.Name != kind) continue;
    // A test capacity still needs a known kind. The division rounds down, so a value below 100
    // leaves no reserve.
    if (testCapacity > 0) return mediumCapacity{testCapacity, testCapacity / 100};
    return known.Capacity;
  }
  return Error("Neznámy druh média");
}

Result<> assignDiscs(jobManifest& manifest, std::string_view kind, std::int64_t capacity, std::int64_t reserve,
                     std::int64_t overhead) {
  const std::int64_t usable = capacity - reserve;
  std::vector<discInfo> discs;
  std::vector<std::int64_t> assigned;
  assigned.reserve(manifest.Packages.size());
  std::int64_t used = 0;
  for (const packageInfo& package : manifest.Packages) {
    // Measured against an otherwise empty disc, so a newly opened disc always takes the package
    // that opened it.
    if (package.SizeBytes > usable - overhead) return Error("Balík a programy sa nezmestia na zvolené médium");
    // A disc is never reopened: packages keep their order across the discs.
    if (discs.empty() || used + package.SizeBytes > usable) {
      discs.push_back(newDisc(static_cast<std::int64_t>(discs.size()) + 1, kind, capacity, reserve));
      // The fill starts at the overhead: with 90 usable and 20 overhead, packages of 40 and 30
      // fill disc 1 to exactly 90, and a third of 20 opens disc 2.
      used = overhead;
    }
    assigned.push_back(discs.back().Index);
    used += package.SizeBytes;
  }
  manifest.Discs = std::move(discs);
  for (std::size_t i = 0; i < assigned.size(); ++i) manifest.Packages[i].Disc = assigned[i];
  return {};
}

}  // namespace custodex
