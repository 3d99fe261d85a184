// Which packages go onto which disc: the medium kinds with their capacities and the assignment
// that fills discs in package order. The creation flow runs the same assignment on estimated sizes
// to tell the user how many discs an archive will need.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

struct mediumCapacity {
  std::int64_t CapacityBytes = 0;
  std::int64_t ReserveBytes = 0;  // kept free for the file system of the burned disc
};

// The capacity and reserve of "dvd", "bd25" or "bd100". A test capacity above 0 replaces the kind's
// capacity, with a reserve of one hundredth of it.
Result<mediumCapacity> mediumCapacityOf(std::string_view kind, std::int64_t testCapacity);

// Assigns every package to a disc in package order, opening a new disc (records disk01, disk02, …
// of the kind) at the first package that no longer fits; overhead is the space every disc keeps
// for everything besides its packages. Fails when one package alone cannot fit; the manifest is
// then left as it was.
Result<> assignDiscs(jobManifest& manifest, std::string_view kind, std::int64_t capacity, std::int64_t reserve,
                     std::int64_t overhead);

}  // namespace custodex
