// Restoring an older single archive: one ".tar.age" file (a TAR stream encrypted under a passphrase),
// optionally with a "<archive>.sha256" side file and a manifest inside the TAR. The side file is
// checked first, the archive is decrypted and extracted into a hidden work folder in the target, the
// extracted tree is proven against the manifest when there is one, and the work folder is published
// under a new name. Nothing outside the new folder is written, nothing is overwritten, and a failed
// restore leaves no folder behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"

namespace custodex {

struct restoreResult {
  std::string Output;             // the published folder
  std::int64_t Files = 0;         // regular files extracted
  std::int64_t Verified = 0;      // files proven against the manifest: all of them or none
  bool ExternalChecksum = false;  // the side file was there and matched
  bool Manifest = false;          // the archive carried a manifest
};

Result<restoreResult> restoreWithVerification(const Context& ctx, const std::filesystem::path& archive,
                                              const std::filesystem::path& target, std::string_view password,
                                              const progressFunc& progress);

}  // namespace custodex
