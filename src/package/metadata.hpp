// Shared helpers of every metadata record: reading a record's file within a size limit, the textual
// forms of SHA-256 digests and of identifiers, and making new identifiers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/result.hpp"

namespace custodex {

// Size limits of the metadata files.
inline constexpr std::int64_t kMetadataLimit = 67'108'864;    // manifest, checkpoint, reference
inline constexpr std::int64_t kMediumIdentityLimit = 65'536;  // medium.json

// Reads a regular file (not a link, folder or special file) of at most `limit` bytes. Never reads
// more than limit + 1 bytes, whatever size the file claims.
Result<Bytes> readBoundedFile(const std::filesystem::path& path, std::int64_t limit);

// A SHA-256 digest as 64 lower-case hex digits.
bool validDigest(std::string_view text);
// An identifier: 16 random bytes as 32 lower-case hex digits.
bool validID(std::string_view text);

// A new identifier from the system's cryptographic random source.
Result<std::string> randomID();

// The digest text of SHA-256 over data.
std::string shaBytes(ByteView data);

}  // namespace custodex
