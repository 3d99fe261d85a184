// The medium identities and the pre-write reference of one preparation: the statement of what
// every burned medium of every set must hold, written beside the disc folders before burning. The
// records themselves are in reference_records.hpp, the rules they must pass in reference_rules.hpp.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "media/reference_records.hpp"
#include "media/reference_rules.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "package/proven_digests.hpp"

namespace custodex {

// Every regular file below the folder with its size and digest, sorted by the "/"-separated path
// byte by byte and numbered in that order. Anything that is neither a folder nor a regular file
// fails the whole list. A digest that known holds for a file that is still the same is taken as it is.
// Reports activity with the bytes of the folder's files hashed so far.
Result<std::vector<referenceFile>> referenceFiles(const Context& ctx, const std::filesystem::path& folder,
                                                  const provenDigests* known = nullptr, const progressFunc& report = {},
                                                  std::string activity = {});

// Builds the disc folders of the further sets from the complete set 1 and writes
// output/predzapisova-referencia.json. Expects output/manifest.json and every disc folder of set 1
// to be final. The reference is validated by the readers' rules before it is written, so a
// reference that a check would refuse never exists.
Result<> finishPrewriteReference(const Context& ctx, const std::filesystem::path& output, const jobManifest& manifest,
                                 std::string_view referenceID, const progressFunc& progress,
                                 const creationOptions& options, const provenDigests* known = nullptr);

}  // namespace custodex
