// Digests proven by reading a file from its device, kept for the rest of one run. A later digest of
// the same file (the checksum list and the reference of the disc folders) takes the proven one
// instead of reading every byte again, as long as the file is provably the one that was read: the
// same device, inode, size and modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "package/file_hash.hpp"
#include "platform/info.hpp"

namespace custodex {

class provenDigests {
 public:
  // Remembers the digest of the regular file described by info.
  void remember(const fileInfo& info, const fileDigest& digest);
  // The digest remembered for exactly this file; none when it was never proven or has changed.
  std::optional<fileDigest> find(const fileInfo& info) const;

 private:
  struct key {
    fileIdentity Identity;
    std::int64_t Size = 0;
    std::int64_t Modified = 0;
    friend bool operator==(const key&, const key&) = default;
  };
  struct keyHash {
    std::size_t operator()(const key& k) const;
  };
  static key keyOf(const fileInfo& info);

  std::unordered_map<key, fileDigest, keyHash> digests_;
};

// The digest of the regular file at path (links followed): the proven one when known has it,
// otherwise read and hashed as hashFileContext does, with its progress.
Result<fileDigest> hashFileKnown(const Context& ctx, const std::filesystem::path& path, const provenDigests* known,
                                 const progressFunc& progress = {});

}  // namespace custodex
