/*
 * Loads the records a check compares against, each read under a size limit and decoded strictly;
 * the reference and the manifest are also validated. automaticReference ties the loaders together:
 * it reads the disc's manifest and identity, then tries loadReference in the folders above and
 * keeps a candidate that matches. No state is kept between calls, and a failing step ends its
 * loader at once.
 */
#include "verify/reference_validation.hpp"

#include <string>

#include "formats/json/strict.hpp"
#include "package/metadata.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

// How many folders above a disc folder a reference is looked for: the output folder holds it, and
// the disc folders of further sets lie one level deeper.
constexpr int kReferenceSearchDepth = 3;

// Lexically absolute, without a trailing separator, so that parent_path() goes up one folder.
std::filesystem::path absoluteFolder(const std::filesystem::path& path) {
  if (Result<std::filesystem::path> absolute = absolutePath(path)) return *absolute;
  std::filesystem::path folder = path.lexically_normal();
  // The root has no filename either; has_relative_path() keeps it from being cut.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

bool matches(const loadedReference& loaded, const jobManifest& manifest, const mediumIdentity& identity) {
  // An empty ReferenceID, as when medium.json cannot be read, leaves the archive identifier as the
  // sole test.
  return loaded.Reference.Manifest.ArchiveID == manifest.ArchiveID &&
         (identity.ReferenceID.empty() || identity.ReferenceID == loaded.Reference.ReferenceID);
}

}  // namespace

Result<loadedReference> loadReference(const std::filesystem::path& path) {
  const Bytes data = TRY(readBoundedFile(path, kMetadataLimit));
  loadedReference loaded;
  TRY(jsonStrict(data, loaded.Reference));
  TRY(validateReference(loaded.Reference));
  // The digest covers the raw bytes, so references that differ in spacing alone count as different
  // in automaticReference.
  loaded.Sha256 = shaBytes(data);
  return loaded;
}

std::filesystem::path automaticReference(const std::filesystem::path& source) {
  const Result<directManifestResult> medium = directManifest(source);
  if (!medium) return {};
  const mediumIdentity identity = directIdentity(source).value_or(mediumIdentity{});

  std::string firstSha256;
  std::filesystem::path chosen;
  std::filesystem::path folder = absoluteFolder(source);
  for (int level = 0; level < kReferenceSearchDepth; ++level) {
    const std::filesystem::path parent = folder.parent_path();
    // At the root parent_path() returns the folder itself. From /a/b/c/disc the loop tries /a/b/c,
    // /a/b and /a.
    if (parent == folder) break;
    folder = parent;
    const std::filesystem::path candidate = folder / pathFromText(kReferenceFileName);
    Result<loadedReference> loaded = loadReference(candidate);
    // A missing, damaged or foreign reference does not stop the search higher up.
    if (!loaded || !matches(*loaded, medium->Manifest, identity)) continue;
    // The nearest match is kept; a byte-identical copy higher up is no conflict.
    if (chosen.empty()) {
      firstSha256 = loaded->Sha256;
      chosen = candidate;
    } else if (loaded->Sha256 != firstSha256) {
      return {};
    }
  }
  return chosen;
}

Result<directManifestResult> directManifest(const std::filesystem::path& folder) {
  directManifestResult result;
  result.Raw = TRY(readBoundedFile(folder / pathFromText(kManifestFileName), kMetadataLimit));
  TRY(jsonStrict(result.Raw, result.Manifest));
  TRY(validateJob(result.Manifest));
  return result;
}

Result<mediumIdentity> directIdentity(const std::filesystem::path& folder) {
  const Bytes data = TRY(readBoundedFile(folder / pathFromText(kMediumFileName), kMediumIdentityLimit));
  mediumIdentity identity;
  TRY(jsonStrict(data, identity));
  return identity;
}

}  // namespace custodex
