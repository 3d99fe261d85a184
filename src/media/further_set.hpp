// A disc folder of a further set: an exact copy of the same disc of set 1, except for its own
// medium.json and SHA256SUMS.txt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "media/reference_records.hpp"

namespace custodex {

// Creates folder (which must not exist; its parent is created when missing), copies every file of
// setOneFolder into it with proof, writes the identity as medium.json and the checksum list last.
// Fails when the folder's content exceeds usableBytes. Reports activity with the bytes copied, read
// back and hashed.
Result<> prepareFurtherSetDisc(const Context& ctx, const std::filesystem::path& setOneFolder,
                               const std::filesystem::path& folder, const mediumIdentity& identity,
                               std::int64_t usableBytes, const progressFunc& report = {}, std::string activity = {});

}  // namespace custodex
