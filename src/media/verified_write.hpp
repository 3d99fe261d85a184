// The one discipline for everything the creation writes outside a package (disc folders, metadata
// files, checkpoints, exported programs): a file is always created new and never overwritten, it
// counts as written only once its bytes are on stable storage, and a copy is accepted only after it
// has been read back and compared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "formats/json/record.hpp"
#include "platform/file.hpp"

namespace custodex {

// Writes bytes into a new file (failing when the name exists) and flushes them. The file appears
// under its final name at once; when any step fails it is removed again and the errors of the
// steps come back joined.
Result<> writeSynced(const std::filesystem::path& path, ByteView bytes, std::uint32_t permissions);

inline Result<> writeSynced(const std::filesystem::path& path, std::string_view text, std::uint32_t permissions) {
  return writeSynced(path, asBytes(text), permissions);
}

// Writes a metadata record in its indented form (ending with a line feed) into a new file, 0600.
template <json::record R>
Result<> saveJSON(const std::filesystem::path& path, const R& record) {
  return writeSynced(path, std::string_view(indentedJSON(record)), kFileMode);
}

// Told the bytes handled so far after every block of a copy or a checksum pass.
using copyObserver = std::function<void(std::int64_t bytes)>;

// Copies the regular file at source (links followed) into a new file at target, flushes it, then
// reads the target back and compares its size and digest with what was copied. The copy stops at
// the next block once the context is cancelled. A failed copy leaves its partial target for the
// owner of the target's folder to remove. The observer is told the bytes copied and then those
// read back, so a file of n bytes ends at 2n.
Result<> copyVerified(const Context& ctx, const std::filesystem::path& source, const std::filesystem::path& target,
                      std::uint32_t permissions, const copyObserver& observe = {});

}  // namespace custodex
