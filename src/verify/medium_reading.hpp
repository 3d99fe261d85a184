// Reading one accepted medium: every entry below its root is looked at, every regular file is
// streamed once from the medium straight into SHA-256 and compared with what is expected. Nothing
// is copied, extracted, decrypted or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "media/reference_records.hpp"
#include "platform/dir.hpp"
#include "platform/file.hpp"
#include "verify/verification_records.hpp"

namespace custodex {

// The block in which medium files are read and hashed.
inline constexpr std::size_t kMediumReadBlock = 131'072;

using openFileFunc = std::function<Result<fileHandle>(const dirHandle& root, const std::filesystem::path& relative)>;
using sourceKindFunc = std::function<std::string(const std::filesystem::path& path)>;

// Opens a regular file of the medium for reading. The entry is looked at without following a final
// link both before and after opening, so that nothing swapped in meanwhile is read instead; anything
// else fails with "not a regular file".
Result<fileHandle> verificationOpenFile(const dirHandle& root, const std::filesystem::path& relative);

struct mediumReading {
  Context Ctx;
  std::filesystem::path Source;  // the resolved root, to tell which volume each file lies on
  std::string SourceKind;
  // With a pre-write reference every file must be expected; a diagnostic check reads other files
  // but lets them be.
  bool OnlyExpected = false;
  std::vector<referenceFile> Expected;  // ids as the protocol shows them
  openFileFunc OpenFile;
  sourceKindFunc SourceKindOf;
  progressFunc Progress;
  std::string Activity;  // progress activity text
};

// Walks the whole tree below root and records into medium what it meets: bytes and files read,
// files compared, issues, read and checksum state. Expected files that the walk never met are
// recorded as missing. A cancelled context stops the walk and is recorded as such. Returns the first
// refusal of access met (the reader may not read an entry of the medium), which the protocol has no
// place for but the person must learn of.
std::optional<Error> readMedium(const dirHandle& root, const mediumReading& reading, verifiedMedium& medium);

}  // namespace custodex
