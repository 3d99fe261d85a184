// The SHA-256 of a whole file, read in large blocks through a cancellable reader. Used to check
// finished packages, copied programs and disc files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"

namespace custodex {

struct fileDigest {
  std::string Sha256;      // digest text
  std::int64_t Bytes = 0;  // bytes read
};

// Hashes the regular file at path (links followed). With a progress callback every read reports
// "Overujem kontrolný súčet" with the bytes read so far and the file's size.
Result<fileDigest> hashFileContext(const Context& ctx, const std::filesystem::path& path,
                                   const progressFunc& progress = {});

}  // namespace custodex
