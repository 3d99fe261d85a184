/*
 * Turns a finished job manifest into the archive record handed to the web administration, and
 * provides the size-limited text writer and the volume format. creationWebResult validates the
 * manifest and the limits first, then describes the archive once and lists each disc of each set.
 * Encryption and the number of packages decide which digest, file count and integrity state are
 * reported.
 */
#include "media/web_export.hpp"

#include <string>

#include "base/format.hpp"
#include "media/reference_records.hpp"
#include "media/verified_write.hpp"
#include "package/metadata.hpp"
#include "package/package_manifest.hpp"

namespace custodex {
namespace {

// What the administration's import contract admits.
constexpr std::int64_t kMaxWebBytes = 999'999'999'999'999;
constexpr std::int64_t kMaxWebFileCount = 999'999'999;

bool isPrivate(const jobManifest& manifest) { return manifest.Encryption == encryptionName(true); }

// Adds up package sizes, not the sizes of the source files. Each package counts once, however many
// sets are prepared.
std::int64_t totalBytes(const jobManifest& manifest) {
  std::int64_t total = 0;
  for (const packageInfo& package : manifest.Packages) total += package.SizeBytes;
  return total;
}

std::int64_t discBytes(const jobManifest& manifest, std::int64_t disc) {
  std::int64_t total = 0;
  for (const packageInfo& package : manifest.Packages)
    if (package.Disc == disc) total += package.SizeBytes;
  return total;
}

// One package is identified by its own digest, several plain packages by the digest of
// manifest.json (which lists every package's digest); several encrypted packages get none.
webArchiveHash identifyingDigest(const jobManifest& manifest) {
  const bool encrypted = isPrivate(manifest);
  const std::string meaning = encrypted ? "encrypted_archive" : "archive_file";
  // This test comes before the encrypted case, so a single encrypted package still reports its own
  // digest, with the meaning "encrypted_archive".
  if (manifest.Packages.size() == 1) return {manifest.Packages.front().Sha256, meaning};
  // The empty digest goes with the "not_verified" state that integrityOf returns under the same
  // condition; change both together.
  if (encrypted) return {"", meaning};
  // Byte for byte the content of every manifest.json the preparation writes.
  return {shaBytes(asBytes(indentedJSON(manifest))), "manifest"};
}

// "verified" carries the manifest's creation time as its moment of verification; "not_verified"
// carries no time.
webArchiveIntegrity integrityOf(const jobManifest& manifest) {
  if (isPrivate(manifest) && manifest.Packages.size() > 1) return {"not_verified", std::nullopt};
  return {"verified", manifest.CreatedAt};
}

// For an encrypted archive the count is the number of packages, and CountScope says so; the
// original file count is reported only for a plain one. An encrypted archive of 500 files in 2
// packages therefore reports 2.
webArchiveData archiveData(const jobManifest& manifest, std::int64_t total) {
  const bool encrypted = isPrivate(manifest);
  return webArchiveData{
      .CreatedAt = manifest.CreatedAt,
      .SizeBytes = std::to_string(total),
      .FileCount = encrypted ? static_cast<std::int64_t>(manifest.Packages.size()) : manifest.OriginalFileCount,
      .CountScope = encrypted ? "encrypted_output_files" : "source_files",
      .Encrypted = encrypted,
      .Sha256 = identifyingDigest(manifest),
      .Integrity = integrityOf(manifest),
  };
}

}  // namespace

Result<webArchiveResult> creationWebResult(int sets, const jobManifest& manifest) {
  TRY(validateJob(manifest));
  const auto discs = static_cast<std::int64_t>(manifest.Discs.size());
  // sets is bounded before it is multiplied. The product is limited as well: 20 sets of 3 discs
  // make 60 media and pass, while 20 sets of 4 make 80 and exceed the limit of 64.
  if (sets < 1 || sets > kMaxSets || sets * discs > kMaxReferenceMedia) return Error(std::string(kMediaLimitMessage));
  const std::int64_t total = totalBytes(manifest);
  // A total below 1 also covers a manifest without packages.
  if (total < 1 || total > kMaxWebBytes || manifest.OriginalFileCount > kMaxWebFileCount)
    return Error("Objem alebo počet súborov prekračuje kontrakt webu");

  webArchiveResult result{.Schema = std::string(kWebResultSchema), .Archive = archiveData(manifest, total)};
  for (std::int64_t set = 1; set <= sets; ++set) {
    for (const discInfo& disc : manifest.Discs) {
      const std::int64_t data = discBytes(manifest, disc.Index);
      // A disc to which no package bytes are assigned fails the whole result instead of being left
      // out, which would break the numbering against Parts.
      if (data < 1) return Error("Prázdna časť média");
      // Number runs on across the sets while Part starts again in each. With 2 sets of 3 discs,
      // the first disc of set 2 gets Number 4 and Part 1.
      result.Discs.push_back({.Number = static_cast<std::int64_t>(result.Discs.size()) + 1,
                              .Set = set,
                              .Part = disc.Index,
                              .Parts = discs,
                              .DataBytes = std::to_string(data)});
    }
  }
  return result;
}

// The length is counted in bytes, so an accented letter in UTF-8 takes more than one. A text
// exactly at the limit is accepted; a longer one is refused before any file is created, never
// shortened.
Result<> saveLimitedText(const std::filesystem::path& path, std::string_view text, std::int64_t limit) {
  const auto length = static_cast<std::int64_t>(text.size());
  if (length > limit)
    return errorf(
        "Protokol má %d bajtov a prekračuje webový limit %d bajtov. Údaje sa nesmú orezať; kontaktujte "
        "NORVEX s.r.o.",
        length, limit);
  return writeSynced(path, text, kFileMode);
}

// Rounds up to hundredths of a decimal gigabyte, so a volume is never shown smaller than it is:
// 4,700,000,001 bytes give 470 whole hundredths plus a remainder, hence 471 and "4,71 GB". One
// byte gives "0,01 GB" and zero gives "0,00 GB". Testing the remainder separately avoids the
// overflow that adding before the division could cause near the top of the range. Negative input
// is not provided for.
std::string decimalVolume(std::int64_t bytes) {
  constexpr std::int64_t kHundredth = 10'000'000;
  const std::int64_t hundredths = bytes / kHundredth + (bytes % kHundredth != 0 ? 1 : 0);
  return sprintf("%d,%02d GB", hundredths / 100, hundredths % 100);
}

}  // namespace custodex
