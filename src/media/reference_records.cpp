/*
 * Derives the names, labels and folder paths of prepared discs from a manifest and a set and disc
 * number, and reads a disc's identity back from its folder. The preparation builds each
 * mediumIdentity here, and the reference rules recompute the same labels, keys and file numbers to
 * compare them, so a changed format alters both sides at once. Nothing here holds state.
 */
#include "media/reference_records.hpp"

#include "base/format.hpp"
#include "formats/json/strict.hpp"
#include "package/metadata.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

// The manifest's record of a disc, or null when the manifest has no such disc.
const discInfo* discOf(const jobManifest& manifest, std::int64_t disc) {
  // Disc numbers start at 1 and the vector at 0, so disc 1 is element 0. The range test must
  // precede the cast, because 0 or a negative number would become a huge index. The returned
  // pointer refers into the manifest and lasts only as long as its Discs stay unchanged.
  if (disc < 1 || disc > static_cast<std::int64_t>(manifest.Discs.size())) return nullptr;
  return &manifest.Discs[static_cast<std::size_t>(disc - 1)];
}

}  // namespace

// Negative values also count as one set; there is no upper bound here.
int setCount(const creationOptions& options) { return options.Sets < 1 ? 1 : options.Sets; }

// An archive identifier shorter than 8 characters is used whole. For "abcdefghij", set 2 and disc
// 3 give "CDX-abcdefgh-S002-D000000003".
std::string mediumLabel(std::string_view archiveID, std::int64_t set, std::int64_t disc) {
  return sprintf("CDX-%s-S%03d-D%09d", archiveID.substr(0, 8), set, disc);
}

std::string mediumKey(std::int64_t set, std::int64_t disc) { return sprintf("S%03d-D%09d", set, disc); }

std::string referenceFileID(std::size_t position) { return sprintf("F%06d", position); }

mediumIdentity newMediumIdentity(const jobManifest& manifest, std::string_view referenceID, std::int64_t set,
                                 std::int64_t disc, const creationOptions& options) {
  const discInfo* record = discOf(manifest, disc);
  return mediumIdentity{
      .Schema = std::string(kMediumSchema),
      .ArchiveID = manifest.ArchiveID,
      .ReferenceID = std::string(referenceID),
      .Set = set,
      .Sets = setCount(options),
      .Disc = disc,
      .Parts = static_cast<std::int64_t>(manifest.Discs.size()),
      .Label = mediumLabel(manifest.ArchiveID, set, disc),
      .Medium = record ? record->Medium : std::string(),
      .ProductLabel = options.ProductLabel,
      .ProductCode = options.ProductCode,
  };
}

std::filesystem::path preparedDiscDir(const std::filesystem::path& output, const jobManifest& manifest,
                                      std::int64_t set, std::int64_t disc) {
  const discInfo* record = discOf(manifest, disc);
  const std::string label = record ? record->Label : discLabel(disc);
  // Set 1 lies directly in the output folder; set 2 of the same disc goes to "sada02" with an
  // unchanged disc folder name.
  if (set <= 1) return output / pathFromText(label);
  return output / pathFromText(sprintf("sada%02d", set)) / pathFromText(label);
}

std::optional<mediumIdentity> recordedIdentity(const std::filesystem::path& discFolder, std::string_view archiveID) {
  // medium.json is a few hundred bytes; anything much larger is not one.
  constexpr std::int64_t kMediumFileLimit = 65'536;
  const Result<Bytes> bytes = readBoundedFile(discFolder / pathFromText(kMediumFileName), kMediumFileLimit);
  if (!bytes) return std::nullopt;
  mediumIdentity identity;
  if (!jsonStrict(ByteView(*bytes), identity)) return std::nullopt;
  // Sets is bounded before Set is compared with it. Disc, Parts, Label and ReferenceID are not
  // compared here, since that needs a manifest; validateMedium does it.
  if (identity.Schema != kMediumSchema || identity.ArchiveID != archiveID || identity.Sets < 1 ||
      identity.Sets > kMaxSets || identity.Set < 1 || identity.Set > identity.Sets)
    return std::nullopt;
  return identity;
}

}  // namespace custodex
