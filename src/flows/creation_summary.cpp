#include "flows/creation_summary.hpp"

#include <algorithm>

#include "base/context.hpp"
#include "base/format.hpp"
#include "media/disc_assignment.hpp"
#include "media/web_export.hpp"
#include "package/job_manifest.hpp"
#include "package/planning.hpp"
#include "package/planning_cost.hpp"
#include "platform/paths.hpp"
#include "ui/display_date.hpp"
#include "ui/plural.hpp"

namespace custodex {
namespace {

// Room every package record gets on top of its exact single size: the estimate runs before the
// digests, the split parts and the final records exist.
constexpr std::int64_t kPackageAllowance = 65'536;
// Every disc keeps this much for its README, manifest, medium record and checksum list.
constexpr std::int64_t kDiscFixedBytes = 2'097'152;
constexpr std::int64_t kPerProgramBytes = 512;
constexpr std::int64_t kPerPackageBytes = 2'048;

constexpr std::string_view kEncryptedMode = "age-scrypt";

bool archivalMedium(std::string_view medium) { return medium == "dvd" || medium == "bd25" || medium == "bd100"; }

// The manifest lists the discs of one set; every further set repeats them. Both numbers matter to
// whoever burns and hands over the discs: "3 (1 sada)", "1 v každej z 2 sád (spolu 2)".
std::string discsAndSets(std::int64_t discsPerSet, int sets) {
  if (sets <= 1) return sprintf("%d (%s)", discsPerSet, counted(1, kSetNoun));
  return sprintf("%d v každej z %d sád (spolu %d)", discsPerSet, sets, discsPerSet * sets);
}

}  // namespace

Result<int> estimateDiscCount(const sourcePlan& plan, bool isPrivate, const std::vector<programAsset>& programs,
                              std::string_view medium) {
  const std::vector<plannedPackage> packages = TRY(planPackages(Context(), plan, isPrivate, kDefaultPackageLimit));
  jobManifest estimate;
  for (const plannedPackage& package : packages) {
    const std::int64_t size = std::min(exactSingleSize(package, isPrivate) + kPackageAllowance, kDefaultPackageLimit);
    estimate.Packages.push_back({.Index = static_cast<std::int64_t>(estimate.Packages.size()) + 1, .SizeBytes = size});
  }

  std::int64_t fixed = kDiscFixedBytes + kPerPackageBytes * static_cast<std::int64_t>(packages.size());
  for (const programAsset& program : programs)
    fixed += TRY(statPath(pathFromText(program.Source))).Size + kPerProgramBytes;

  // The recorded capacities of the three archival media; test capacities have no place here.
  if (!archivalMedium(medium)) return Error("Neznámy druh média");
  const mediumCapacity capacity = TRY(mediumCapacityOf(medium, 0));
  TRY(assignDiscs(estimate, medium, capacity.CapacityBytes, capacity.ReserveBytes, fixed));
  return static_cast<int>(estimate.Discs.size());
}

std::string volumeNotice(std::int64_t bytes) {
  std::string notice =
      "Objem archívu môžete doplniť alebo opraviť cez súkromný odkaz v potvrdzovacom e-maile. Pri prevzatí ho "
      "zmeriame a cenu s vami potvrdíme.";
  if (bytes > kIndividualVolumeBytes)
    notice = "Pre tento objem dohodnite individuálne spracovanie s NORVEX, s.r.o. " + notice;
  return notice;
}

std::string creationSummary(const jobResult& result) {
  const jobManifest& manifest = result.Manifest;
  std::int64_t archiveBytes = 0;
  for (const packageInfo& package : manifest.Packages) archiveBytes += package.SizeBytes;
  const bool encrypted = manifest.Encryption == kEncryptedMode;

  std::string text = sprintf(
      "Údaje sú pripravené.\nVytvorené: %s\nZdrojové údaje: %s\nVeľkosť pripraveného archívu: %s\nPočet súborov: %d "
      "· Disky: %s\n%s",
      displayDate(manifest.CreatedAt), decimalVolume(manifest.SourceBytes), decimalVolume(archiveBytes),
      manifest.OriginalFileCount, discsAndSets(static_cast<std::int64_t>(manifest.Discs.size()), result.Sets),
      encrypted ? "PRIVATE – šifrovaný heslom" : "STANDARD – bez šifrovania");
  if (encrypted) text += "\n\nBez hesla nebude možné údaje obnoviť. Heslo si uchovajte oddelene od archívu.";
  text += sprintf("\n\nOdovzdajte celý priečinok ‚%s‘.\nUložené v:\n%s\n\n%s",
                  pathText(pathFromText(result.Output).filename()), result.Output, volumeNotice(archiveBytes));
  return text;
}

}  // namespace custodex
