// The numbers and texts of a creation that do not need a screen: how many discs a selection will
// roughly take before anything is written, the notice about the archive's volume, and the summary
// of a finished archive that the result screen shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "create/creation_job.hpp"
#include "names/source_plan.hpp"
#include "package/options.hpp"

namespace custodex {

// Above this many bytes the volume is agreed with the maker case by case.
inline constexpr std::int64_t kIndividualVolumeBytes = 16'383'000'000'000;

// The discs of one set that the selection needs on the medium ("dvd", "bd25" or "bd100"), by the
// same assignment as the real job but with package sizes estimated from the package plan before
// anything is written. Fails with "Neznámy druh média" for any other medium, and with the errors of
// the planning, of a recovery program that cannot be measured and of the assignment.
Result<int> estimateDiscCount(const sourcePlan& plan, bool isPrivate, const std::vector<programAsset>& programs,
                              std::string_view medium);

// How the volume of the archive is settled; for more than kIndividualVolumeBytes preceded by the
// request to agree an individual processing.
std::string volumeNotice(std::int64_t bytes);

// The text of the result screen, made from the job manifest of the published archive.
std::string creationSummary(const jobResult& result);

}  // namespace custodex
