/*
 * Keeps digests in a hash map keyed by a file's identity, size and modification time, so that
 * hashFileKnown reads a file only when the map has no match.
 */
#include "package/proven_digests.hpp"

#include <functional>

#include "platform/paths.hpp"

namespace custodex {

provenDigests::key provenDigests::keyOf(const fileInfo& info) {
  return key{.Identity = info.Identity, .Size = info.Size, .Modified = info.modifiedUnixNanoseconds()};
}

std::size_t provenDigests::keyHash::operator()(const key& k) const {
  std::size_t h = std::hash<std::uint64_t>{}(k.Identity.Inode);
  // The multiplication comes before the xor, so the same numbers in other fields usually hash
  // differently. A collision costs only time, since the map still compares whole keys.
  for (std::uint64_t part :
       {k.Identity.Device, static_cast<std::uint64_t>(k.Size), static_cast<std::uint64_t>(k.Modified)})
    h = h * 1'000'003 ^ std::hash<std::uint64_t>{}(part);
  return h;
}

void provenDigests::remember(const fileInfo& info, const fileDigest& digest) {
  if (info.isRegular()) digests_.insert_or_assign(keyOf(info), digest);
}

std::optional<fileDigest> provenDigests::find(const fileInfo& info) const {
  if (!info.isRegular()) return std::nullopt;
  const auto found = digests_.find(keyOf(info));
  if (found == digests_.end()) return std::nullopt;
  return found->second;
}

Result<fileDigest> hashFileKnown(const Context& ctx, const std::filesystem::path& path, const provenDigests* known,
                                 const progressFunc& progress) {
  // Cancellation is checked here because a hit returns without reaching hashFileContext; a hit
  // also reports no progress.
  if (known != nullptr) {
    TRY(ctx.err());
    const fileInfo info = TRY(statPath(path));
    if (std::optional<fileDigest> digest = known->find(info)) return *digest;
  }
  return hashFileContext(ctx, path, progress);
}

}  // namespace custodex
