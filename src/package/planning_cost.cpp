#include "package/planning_cost.hpp"

#include <string>

#include "formats/json/record.hpp"
#include "formats/tar/header_cost.hpp"

namespace custodex {
namespace {

// The record's header block and the two zero blocks that end the TAR stream.
constexpr std::int64_t kTarTrailer = 1'536;
// A 64 KiB payload chunk of age and the tag that seals it.
constexpr std::int64_t kAgeChunk = 65'536;
constexpr std::int64_t kAgeTag = 16;
// The age header with one scrypt stanza (150 bytes) and the payload nonce (16 bytes).
constexpr std::int64_t kAgeHeaderAndNonce = 166;
// The general budget counts the age header generously: the 1,536 trailer bytes plus 4,112.
constexpr std::int64_t kBudgetAgeOverhead = 5'648;

// Tags for every started chunk of a TAR stream of tarBytes + kTarTrailer bytes.
std::int64_t ageTags(std::int64_t tarBytes) { return kAgeTag * ((tarBytes + kTarTrailer + kAgeChunk - 1) / kAgeChunk); }

// The compact length of the record of a one-package archive with no entries.
std::int64_t emptyRecordLength(bool isPrivate) {
  packageManifest record;
  record.Schema = kPackageSchema;
  record.FormatVersion = kPackageFormatVersion;
  record.ArchiveID = std::string(32, '0');
  record.PackageIndex = 1;
  record.PackageCount = 1;
  record.Encryption = encryptionName(isPrivate);
  return static_cast<std::int64_t>(compactJSON(record).size());
}

}  // namespace

packageCounts countsOf(const plannedPackage& package) { return {package.TarBytes, package.MetadataBytes}; }

Result<entryCost> measureEntry(const plannedEntry& entry) {
  const std::int64_t header = TRY(headerCost(entry.Header));
  const auto element = static_cast<std::int64_t>(compactJSON(entry.Content).size());
  return entryCost{header + round512(entry.Content.SizeBytes), element + 1};
}

Result<packageCounts> with(const plannedPackage& package, const plannedEntry& entry) {
  return with(countsOf(package), TRY(measureEntry(entry)));
}

packageCounts with(const packageCounts& counts, const entryCost& cost) {
  return {counts.TarBytes + cost.TarBytes, counts.MetadataBytes + cost.MetadataBytes};
}

std::int64_t packageBudget(const packageCounts& counts) {
  return counts.TarBytes + round512(counts.MetadataBytes + kRecordReserve);
}

std::int64_t packageCost(const packageCounts& counts, bool isPrivate) {
  const std::int64_t budget = packageBudget(counts);
  if (!isPrivate) return budget + kTarTrailer;
  return budget + ageTags(budget) + kBudgetAgeOverhead;
}

bool withinLimits(const packageCounts& counts, bool isPrivate, std::int64_t limit) {
  return packageCost(counts, isPrivate) <= limit && counts.MetadataBytes + kRecordReserve <= kMaxPackageMetadata;
}

std::int64_t exactSingleSize(const plannedPackage& package, bool isPrivate) {
  // Each element adds its length and one comma, but a list of n elements has only n - 1 commas.
  const std::int64_t record = emptyRecordLength(isPrivate) + package.MetadataBytes - (package.Entries.empty() ? 0 : 1);
  const std::int64_t tarBytes = package.TarBytes + round512(record);
  if (!isPrivate) return tarBytes + kTarTrailer;
  return tarBytes + ageTags(tarBytes) + kTarTrailer + kAgeHeaderAndNonce;
}

}  // namespace custodex
