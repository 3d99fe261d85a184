// The optional side file of an older single archive: "<archive>.sha256", one line as `sha256sum`
// writes it, holding the SHA-256 of the encrypted file. It proves that the file on the disc is the
// one that was archived before the password is even asked to open it.
#pragma once

#include <filesystem>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "platform/file.hpp"

namespace custodex {

// False when there is no side file. True when it is well formed, names the archive and its digest
// matches the whole archive file; the file is then back at its start. Every other case fails.
// Reports "Overujem šifrovaný archív" while it reads the archive.
Result<bool> verifyExternalChecksum(const Context& ctx, fileHandle& archive, const std::filesystem::path& archivePath,
                                    const progressFunc& progress);

}  // namespace custodex
