// Extraction of an older single archive's TAR stream into the work folder, with the checks that keep
// it there: only folders and regular files, archive path rules, no two names that collide on any
// system, the reserved ".custodex" folder holding nothing but the manifest, and every write through
// the confined handle of the work folder. When the archive carries a manifest, the extracted tree is
// then proven against it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/context.hpp"
#include "base/io.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "formats/tar/tar_reader.hpp"
#include "platform/dir.hpp"

namespace custodex {

struct extractionOutcome {
  std::int64_t Files = 0;  // regular files extracted, the manifest not counted
  bool Manifest = false;   // the archive carried a manifest, and it passed
};

// Reads the decrypted TAR stream to its very end, so that the whole encrypted payload is
// authenticated, extracting below dir.
Result<extractionOutcome> extractAndVerify(const Context& ctx, const dirHandle& dir, Reader& decrypted,
                                           const progressFunc& progress);

// Creates a new file at path below dir (and its missing parent folders) and writes the data of the
// TAR reader's current entry into it, reading through a reader bound to ctx, then flushes and closes
// it. The holes of a sparse entry become holes of the file (seeked over, the size set at the end),
// so that they take no room where the file system keeps holes. An existing file is never replaced.
// The buffer is the copy's, allocated here when empty.
Result<> extractFile(const Context& ctx, const dirHandle& dir, const std::filesystem::path& path, tarReader& entry,
                     MutableByteView buffer = {});

}  // namespace custodex
