/*
 * Checks a pre-write reference from the outside in: header, embedded manifest, number of media,
 * then each medium's identity and file list. Control enters through validateReference, which stops
 * at the first failing rule; validateMedium can also be called alone for a single identity. The
 * order matters, because later steps index and compare against values that earlier steps have
 * already bounded or matched. The media count and the duplicate test together establish that each
 * disc of each set appears exactly once.
 */
#include "media/reference_rules.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "media/checksums.hpp"
#include "media/recovery.hpp"
#include "names/path_registry.hpp"
#include "names/paths.hpp"
#include "package/metadata.hpp"
#include "package/options.hpp"

namespace custodex {
namespace {

// Files without which a disc cannot be restored or checked on its own.
constexpr std::string_view kRequiredFiles[] = {
    kManifestFileName, kMediumFileName, kChecksumFileName, "README.txt", kWindowsProgramName, kLinuxProgramName,
};

// The trailing slash belongs to the match: without it, a path such as "ARCHIV2/x" would also count
// as lying in the archive folder.
constexpr std::string_view kArchiveFolder = "ARCHIV/";

// Bounds Sets to 1..kMaxSets before validateMediaCount multiplies by it. The creation time only
// has to parse; its value is not compared with anything.
Result<> validateHeader(const prewriteReference& reference) {
  if (reference.Schema != kReferenceSchema || !validID(reference.ReferenceID) || reference.Sets < 1 ||
      reference.Sets > kMaxSets || !validDigest(reference.ManifestSha256) || reference.AppVersion.empty())
    return Error("Neplatná predzápisová referencia");
  TRY(parseRFC3339(reference.CreatedAt));
  return {};
}

// The digest is taken over the manifest as a disc carries it, not over the reference's own text, so
// a reference whose layout was changed but whose content was not still matches.
Result<> validateManifest(const prewriteReference& reference) {
  TRY(validateJob(reference.Manifest));
  if (shaBytes(asBytes(indentedJSON(reference.Manifest))) != reference.ManifestSha256)
    return Error("Obsah manifestu v referencii nesúhlasí s jeho odtlačkom");
  return {};
}

// With 2 sets of 3 discs the list must hold exactly 6 media. The count alone does not show which
// discs they are; validateMedium limits the set and disc numbers and validateReference refuses
// repeats, so 6 distinct keys must be the 6 expected ones.
Result<> validateMediaCount(const prewriteReference& reference) {
  const auto media = static_cast<std::int64_t>(reference.Media.size());
  const auto discs = static_cast<std::int64_t>(reference.Manifest.Discs.size());
  if (media > kMaxReferenceMedia || media != reference.Sets * discs) return Error("Referencia neobsahuje všetky médiá");
  return {};
}

// Numbering, sizes, digests and names of the file list; one registry per medium, because the same
// path is expected on every medium.
Result<> validateFileList(const std::vector<referenceFile>& files) {
  pathRegistry registry;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const referenceFile& file = files[i];
    // Identifiers follow the position in the list: the first entry must be "F000001", the second
    // "F000002". A removed, inserted or reordered entry therefore breaks the numbering unless the
    // list is renumbered.
    if (file.ID != referenceFileID(i + 1) || file.SizeBytes < 0 || !validDigest(file.Sha256))
      return Error("Neplatný záznam súboru referencie");
    TRY(validatePath(file.Path, false));
    TRY(registry.add(file.Path, false));
  }
  return {};
}

// Compares paths exactly, including case. The pointer refers into the given vector, so the vector
// must outlive it and stay unmodified.
const referenceFile* findFile(const std::vector<referenceFile>& files, std::string_view path) {
  const auto it = std::find_if(files.begin(), files.end(), [&](const referenceFile& f) { return f.Path == path; });
  return it == files.end() ? nullptr : &*it;
}

// The medium carries exactly the packages that the manifest assigns to its disc.
Result<> validatePackages(const referenceMedium& medium, const jobManifest& manifest) {
  // Two passes make the match exact. The first looks up each package of this disc and remembers
  // its path; the second looks for archive files that no package accounted for. Dropping the
  // second pass would let surplus files in the archive folder through.
  std::set<std::string, std::less<>> assigned;
  for (const packageInfo& package : manifest.Packages) {
    if (package.Disc != medium.Identity.Disc) continue;
    const std::string path = std::string(kArchiveFolder) + package.Name;
    const referenceFile* file = findFile(medium.Files, path);
    if (!file || file->SizeBytes != package.SizeBytes || file->Sha256 != package.Sha256)
      return Error("Nezhoda balíka v referencii");
    assigned.insert(path);
  }
  for (const referenceFile& file : medium.Files)
    if (file.Path.starts_with(kArchiveFolder) && !assigned.contains(file.Path))
      return Error("Referencia obsahuje nepriradený archívny balík");
  return {};
}

Result<> validateMediumFiles(const referenceMedium& medium, const prewriteReference& reference) {
  TRY(validateFileList(medium.Files));
  for (std::string_view required : kRequiredFiles)
    if (!findFile(medium.Files, required)) return Error("Referencia neobsahuje povinný súbor");
  // The pointer cannot be null here, because the loop above has already required
  // kManifestFileName. Taking that name out of kRequiredFiles would break this dereference. The
  // comparison ties the manifest file on each medium to the manifest embedded in the reference.
  if (findFile(medium.Files, kManifestFileName)->Sha256 != reference.ManifestSha256)
    return Error("Nezhoda manifestu referencie");
  return validatePackages(medium, reference.Manifest);
}

}  // namespace

// Compares an identity with the expected number of sets, the reference identifier and the
// manifest. The first group of tests covers numbers and identifiers, the second the texts derived
// from them. The sets argument is taken as given, so a caller has to bound it beforehand.
Result<> validateMedium(std::int64_t sets, std::string_view referenceID, const mediumIdentity& identity,
                        const jobManifest& manifest) {
  const auto discs = static_cast<std::int64_t>(manifest.Discs.size());
  if (identity.Schema != kMediumSchema || identity.ArchiveID != manifest.ArchiveID ||
      identity.ReferenceID != referenceID || identity.Set < 1 || identity.Set > sets || identity.Sets != sets ||
      identity.Disc < 1 || identity.Disc > discs || identity.Parts != discs)
    return Error("Neplatná identifikácia média");
  // Indexing relies on the test above having limited Disc to 1..discs; this line must stay after
  // it.
  const discInfo& disc = manifest.Discs[static_cast<std::size_t>(identity.Disc - 1)];
  // The label is rebuilt from the identity's own archive, set and disc, so a label copied from
  // another disc fails even when the numbers are right.
  if (identity.Label != mediumLabel(identity.ArchiveID, identity.Set, identity.Disc) ||
      identity.Medium != disc.Medium || !textOption(identity.ProductLabel) || !textOption(identity.ProductCode))
    return Error("Neplatné označenie média");
  return {};
}

Result<> validateReference(const prewriteReference& reference) {
  TRY(validateHeader(reference));
  TRY(validateManifest(reference));
  TRY(validateMediaCount(reference));
  std::set<std::string, std::less<>> seen;
  for (const referenceMedium& medium : reference.Media) {
    TRY(validateMedium(reference.Sets, reference.ReferenceID, medium.Identity, reference.Manifest));
    // insert reports false for a key already present. Without this test, a reference could list
    // one disc twice, omit another and still have the right count.
    if (!seen.insert(mediumKey(medium.Identity.Set, medium.Identity.Disc)).second)
      return Error("Duplicitné médium referencie");
    TRY(validateMediumFiles(medium, reference));
  }
  return {};
}

}  // namespace custodex
