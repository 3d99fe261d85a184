#include "media/media.hpp"

#include <string>
#include <vector>

#include "base/format.hpp"
#include "media/checksums.hpp"
#include "media/disc_permissions.hpp"
#include "media/disc_progress.hpp"
#include "media/disc_readme.hpp"
#include "media/recovery.hpp"
#include "media/reference_records.hpp"
#include "media/verification_reference.hpp"
#include "media/verified_write.hpp"
#include "media/web_export.hpp"
#include "package/metadata.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::string_view kArchiveFolder = "ARCHIV";

// What a preparation writes onto every disc besides the packages, fixed before the discs are
// assigned.
struct discContent {
  std::string Readme;
  std::string ReferenceID;
  const creationOptions& Options;
  std::int64_t ProgramBytes = 0;
};

Result<std::int64_t> programBytes(const std::vector<programAsset>& programs) {
  std::int64_t total = 0;
  for (const programAsset& program : programs) total += TRY(statPath(pathFromText(program.Source))).Size;
  return total;
}

constexpr std::int64_t kAllowancePerPackage = 1'024;
constexpr std::int64_t kAllowancePerProgram = 512;
constexpr std::int64_t kAllowancePerDisc = 1'048'576;
// No package is smaller than a TAR holding its record: the record's header and one data block,
// then the end marker.
constexpr std::int64_t kSmallestPackage = 512 + 512 + 1'024;

// The space a disc keeps besides its packages. The manifest is measured in its compact form while
// it has no discs; its written form and the checksum list grow with them, which the factor 4, the
// allowances per package and per program file and the last mebibyte cover.
std::int64_t discOverhead(const jobManifest& manifest, std::string_view readme, std::int64_t programs,
                          std::size_t programFiles) {
  return programs + static_cast<std::int64_t>(readme.size()) +
         4 * static_cast<std::int64_t>(compactJSON(manifest).size()) +
         kAllowancePerPackage * static_cast<std::int64_t>(manifest.Packages.size()) +
         kAllowancePerProgram * static_cast<std::int64_t>(programFiles) + kAllowancePerDisc;
}

Result<> movePackages(const dirHandle& output, const dirHandle& archive, const jobManifest& manifest,
                      const discInfo& disc) {
  const std::filesystem::path folder = pathFromText(disc.Label) / pathFromText(kArchiveFolder);
  TRY(makeDirs(output, folder, kDirMode));
  const dirHandle target = TRY(openSubdir(output, folder));
  for (const packageInfo& package : manifest.Packages)
    if (package.Disc == disc.Index) {
      const std::filesystem::path name = pathFromText(package.Name);
      TRY(renameNoReplace(archive, name, target, name));
    }
  return {};
}

Result<> copyPrograms(const Context& ctx, const dirHandle& output, const std::filesystem::path& discFolder,
                      const discInfo& disc, const std::vector<programAsset>& programs, stepProgress& progress) {
  for (const programAsset& program : programs) {
    const std::filesystem::path name = pathFromText(program.Name);
    if (name.has_parent_path()) TRY(makeDirs(output, pathFromText(disc.Label) / name.parent_path(), kDirMode));
    TRY(copyVerified(ctx, pathFromText(program.Source), discFolder / name, programPermissions(program.Name),
                     progress.step()));
  }
  return {};
}

std::int64_t packageBytesOn(const jobManifest& manifest, const discInfo& disc) {
  std::int64_t bytes = 0;
  for (const packageInfo& package : manifest.Packages)
    if (package.Disc == disc.Index) bytes += package.SizeBytes;
  return bytes;
}

// One disc folder of set 1, complete with its checksum list, measured exactly at the end. Its
// progress counts every program copied and read back, then every file of the folder hashed for the
// checksum list; the small files are written before that pass, so their sizes are known in advance.
Result<> prepareDisc(const Context& ctx, const std::filesystem::path& outputPath, const dirHandle& output,
                     const dirHandle& archive, const jobManifest& manifest, const discInfo& disc,
                     const discContent& content, const provenDigests* known, const progressFunc& report) {
  const std::filesystem::path folder = preparedDiscDir(outputPath, manifest, 1, disc.Index);
  const std::string manifestText = indentedJSON(manifest);
  const std::string mediumText =
      indentedJSON(newMediumIdentity(manifest, content.ReferenceID, 1, disc.Index, content.Options));
  const std::int64_t listed =
      packageBytesOn(manifest, disc) + content.ProgramBytes +
      static_cast<std::int64_t>(content.Readme.size() + manifestText.size() + mediumText.size());
  stepProgress progress(
      report, discActivity(1, disc.Index, static_cast<std::int64_t>(manifest.Discs.size()), setCount(content.Options)),
      2 * content.ProgramBytes + listed);
  progress.start();

  TRY(movePackages(output, archive, manifest, disc));
  TRY(copyPrograms(ctx, output, folder, disc, content.Options.Programs, progress));
  TRY(writeSynced(folder / pathFromText(kReadmeFileName), std::string_view(content.Readme), kFileMode));
  TRY(writeSynced(folder / pathFromText(kManifestFileName), std::string_view(manifestText), kFileMode));
  TRY(writeSynced(folder / pathFromText(kMediumFileName), std::string_view(mediumText), kFileMode));
  const std::int64_t total = TRY(checksumDirectory(ctx, folder, known, progress.step()));
  if (total > disc.CapacityBytes - disc.ReserveBytes)
    return Error("Pripravené údaje vrátane programov prekračujú bezpečnú kapacitu média");
  progress.finish();
  return {};
}

}  // namespace

Result<> checkMediumRoom(const creationOptions& options) {
  const mediumCapacity medium = TRY(mediumCapacityOf(options.Medium, options.TestCapacity));
  const std::int64_t programs = TRY(programBytes(options.Programs));
  // Only the parts of the disc overhead that are known before planning: the real overhead is never
  // less, so a medium refused here could never take a single package.
  const std::int64_t least = programs + kAllowancePerProgram * static_cast<std::int64_t>(options.Programs.size()) +
                             kAllowancePerDisc + kAllowancePerPackage + kSmallestPackage;
  if (medium.CapacityBytes - medium.ReserveBytes < least)
    return Error("Balík a programy sa nezmestia na zvolené médium");
  return {};
}

Result<> prepareMedia(const Context& ctx, const std::filesystem::path& output, jobManifest& manifest,
                      const progressFunc& progress, const creationOptions& options, const provenDigests* known) {
  const mediumCapacity medium = TRY(mediumCapacityOf(options.Medium, options.TestCapacity));
  const std::int64_t programs = TRY(programBytes(options.Programs));
  discContent content{.Readme = discReadme(manifest), .Options = options, .ProgramBytes = programs};
  const std::int64_t overhead = discOverhead(manifest, content.Readme, programs, options.Programs.size());
  TRY(assignDiscs(manifest, options.Medium, medium.CapacityBytes, medium.ReserveBytes, overhead));

  const int sets = setCount(options);
  const auto discs = static_cast<std::int64_t>(manifest.Discs.size());
  if (discs * sets > kMaxReferenceMedia) return Error(std::string(kMediaLimitMessage));
  TRY(validateJob(manifest));
  content.ReferenceID = TRY(randomID());

  const dirHandle outputDir = TRY(openDir(output));
  const dirHandle archive = TRY(openSubdir(outputDir, pathFromText(kArchiveFolder)));
  for (const discInfo& disc : manifest.Discs) {
    TRY(ctx.err());
    TRY(prepareDisc(ctx, output, outputDir, archive, manifest, disc, content, known, progress));
  }

  // Only an empty folder is removed: a file that no disc took stays and fails the preparation.
  TRY(removeDir(outputDir, pathFromText(kArchiveFolder)));
  TRY(saveJSON(output / pathFromText(kManifestFileName), manifest));
  TRY(writeSynced(output / pathFromText(kReadmeFileName), std::string_view(content.Readme), kFileMode));
  TRY(finishPrewriteReference(ctx, output, manifest, content.ReferenceID, progress, options, known));
  TRY(openDiscsToAll(ctx, output, manifest, sets));

  const webArchiveResult result = TRY(creationWebResult(sets, manifest));
  return saveLimitedJSON(output / pathFromText(kWebResultFileName), result, kWebResultLimit);
}

}  // namespace custodex
