// The rules a pre-write reference and a medium identity must pass before a check relies on them.
// The preparation applies the same rules to the reference it is about to write, so that it never
// writes one that a check would refuse.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "media/reference_records.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

// The identity belongs to this archive and preparation ("Neplatná identifikácia média") and names
// its disc, medium and product texts consistently ("Neplatné označenie média").
Result<> validateMedium(std::int64_t sets, std::string_view referenceID, const mediumIdentity& identity,
                        const jobManifest& manifest);

// Every rule in a fixed order; the first one that fails decides the error.
Result<> validateReference(const prewriteReference& reference);

}  // namespace custodex
