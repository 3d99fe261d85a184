// Single-byte damage to packages made by the real writer: every byte of a STANDARD package, and for
// a PRIVATE one the age header, its MAC, the nonce, both sides of every STREAM chunk boundary, the
// last chunk and a spread of payload bytes. The package reader and the job restore must catch each
// change; nothing damaged is ever published as good. Linux only: a restore per changed byte would
// keep wine busy for many minutes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/age/age.hpp"
#include "formats/age/payload.hpp"
#include "package/package_reader.hpp"
#include "package/reader_testkit.hpp"
#include "package/writer_testkit.hpp"
#include "platform/paths.hpp"
#include "restore/job_restore.hpp"
#include "restore/restore_publish.hpp"
#include "restore/restore_testkit.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using restoretest::filesIn;

constexpr std::uint8_t kMasks[] = {0x01, 0xFF};

// One package of a one-disc job, written by the real writer, with its listing and record.
struct sweptPackage {
  tempDir Dir = restoretest::scratch();
  bool Private = false;
  std::string Bytes;
  jobManifest Job;
  packageManifest Record;

  const packageInfo& listed() const { return Job.Packages.front(); }
  std::string name() const { return listed().Name; }
};

// A source of a few small files (and, for the large package, one that spans three STREAM chunks),
// written as one package. A PRIVATE package is written at the real work factor, then its plaintext
// is encrypted again at a cheap one, which every reader accepts, so that each damaged copy costs
// milliseconds instead of a second.
sweptPackage writeSwept(bool isPrivate, bool large) {
  sweptPackage p;
  p.Private = isPrivate;
  const fs::path source = p.Dir.path() / "Zdroj";
  restoretest::writeFile(source / "a.txt", restoretest::contentOf(300, 81));
  restoretest::writeFile(source / "Foto" / "b.jpg", restoretest::contentOf(1'500, 82));
  restoretest::writeFile(source / u8"prázdny", "");
  std::int64_t bytes = 1'800;
  if (large) {
    restoretest::writeFile(source / u8"veľký.bin", restoretest::contentOf(150'000, 83));
    bytes += 150'000;
  }
  const std::int64_t limit = large ? 400'000 : kMinimumPackageLimit;
  const sourcePlan plan = writertest::scan({source});
  const std::vector<plannedPackage> packages = writertest::planAndHash(plan, isPrivate, limit);
  if (packages.size() != 1) throw std::runtime_error("the swept source must fit one package");
  fs::create_directories(testing::diskPath(p.Dir.path() / "staging"));
  const std::vector<writertest::writtenPackage> written =
      writertest::writeArchive(plan, packages, p.Dir.path() / "staging", isPrivate, limit);
  p.Bytes = restoretest::readFile(written.front().File);
  if (isPrivate)
    p.Bytes =
        readertest::encryptCheaply(writertest::decrypt(p.Bytes, writertest::kPassphrase), writertest::kPassphrase);

  p.Job = restoretest::manifestHeader(writertest::kArchiveID, isPrivate, 1);
  p.Job.PackageCount = 1;
  p.Job.OriginalFileCount = large ? 4 : 3;
  p.Job.SourceBytes = bytes;
  packageInfo info = written.front().Info;
  info.SizeBytes = static_cast<std::int64_t>(p.Bytes.size());
  info.Sha256 = restoretest::digestOf(p.Bytes);
  info.Disc = 1;
  p.Job.Packages = {info};

  const fs::path file = p.Dir.path() / p.name();
  restoretest::writeFile(file, p.Bytes);
  const std::string passphrase = isPrivate ? std::string(writertest::kPassphrase) : std::string();
  Result<packageManifest> record =
      readPackageFile(Context(), {.Path = file, .Passphrase = passphrase, .Job = &p.Job, .Listed = &p.listed()});
  if (!record) throw std::runtime_error(record.error().message());
  p.Record = std::move(*record);
  return p;
}

std::string damaged(std::string bytes, std::size_t at, std::uint8_t mask) {
  bytes[at] = static_cast<char>(static_cast<std::uint8_t>(bytes[at]) ^ mask);
  return bytes;
}

// The bytes of a TAR stream that carry no meaning: the zeros that pad each entry's data (pax
// records included) to a whole block. The sizes come from the ustar fields, as our writer never
// moves a size into a pax record for files this small.
std::set<std::size_t> paddingOf(const std::string& tar) {
  std::set<std::size_t> padding;
  for (std::size_t at = 0; at + kTarBlockSize <= tar.size();) {
    const std::string_view header(tar.data() + at, kTarBlockSize);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    const std::size_t size = std::stoull(std::string(header.substr(tarField::kSize.Offset, 11)), nullptr, 8);
    const std::size_t data = at + kTarBlockSize;
    const std::size_t blocks = (size + kTarBlockSize - 1) / kTarBlockSize;
    for (std::size_t i = data + size; i < data + blocks * kTarBlockSize; ++i) padding.insert(i);
    at = data + blocks * kTarBlockSize;
  }
  return padding;
}

TEST(DamageSweepCrafted, TheReaderCatchesEveryChangedByteOfAStandardPackage) {
  const sweptPackage p = writeSwept(false, false);
  const std::set<std::size_t> padding = paddingOf(p.Bytes);
  const fs::path file = p.Dir.path() / u8"poškodený.tar";
  std::size_t ignored = 0;
  for (std::size_t at = 0; at < p.Bytes.size(); ++at) {
    for (const std::uint8_t mask : kMasks) {
      SCOPED_TRACE(sprintf("byte %d ^ %d", at, mask));
      const std::string bytes = damaged(p.Bytes, at, mask);
      // As every restore and every re-check reads it: against its listing.
      restoretest::writeFile(file, bytes);
      const Result<packageManifest> listed =
          readPackageFile(Context(), {.Path = file, .Job = &p.Job, .Listed = &p.listed()});
      ASSERT_FALSE(listed) << "accepted against its listing";
      EXPECT_EQ(listed.error().message(), "SHA-256 nesúhlasí: balík je poškodený alebo nepatrí k tomuto manifestu");
      // Knowing only the job, not the package's digest: only a change of a padding byte, which no
      // reader looks at, may pass, and then the package reads exactly as before.
      const Result<packageManifest> alone = readPackageFile(Context(), {.Path = file, .Job = &p.Job});
      if (alone) {
        EXPECT_TRUE(padding.contains(at)) << "a meaningful byte changed unnoticed";
        EXPECT_EQ(*alone, p.Record);
        ++ignored;
      }
    }
  }
  // The sweep reached the padding at all, so the exception above is not a blanket one.
  EXPECT_EQ(ignored, 2 * padding.size());
}

// The positions of a PRIVATE package worth damaging: the whole header with its MAC and the nonce,
// four bytes on both sides of every chunk boundary, the tag and the last bytes of the final chunk,
// and every 997th byte in between.
std::vector<std::size_t> agePositions(const std::string& bytes) {
  const std::size_t headerEnd = bytes.find('\n', bytes.find("\n--- ") + 1) + 1;
  const std::size_t payload = headerEnd + 16;
  std::set<std::size_t> at;
  for (std::size_t i = 0; i < payload; ++i) at.insert(i);
  for (std::size_t boundary = payload; boundary < bytes.size(); boundary += age::kSealedChunkSize)
    for (std::size_t i = boundary - 4; i < std::min(bytes.size(), boundary + 4); ++i) at.insert(i);
  for (std::size_t i = bytes.size() - 40; i < bytes.size(); ++i) at.insert(i);
  for (std::size_t i = payload; i < bytes.size(); i += 997) at.insert(i);
  return {at.begin(), at.end()};
}

TEST(DamageSweepCrafted, TheReaderCatchesChangesAcrossAPrivatePackage) {
  const sweptPackage p = writeSwept(true, true);
  ASSERT_GT(p.Bytes.size(), 2 * age::kSealedChunkSize);  // three chunks: two boundaries and a last one
  const fs::path file = p.Dir.path() / p.name();
  for (const std::size_t at : agePositions(p.Bytes)) {
    for (const std::uint8_t mask : kMasks) {
      SCOPED_TRACE(sprintf("byte %d ^ %d", at, mask));
      restoretest::writeFile(file, damaged(p.Bytes, at, mask));
      // Without its listing, so that the age layer alone has to notice.
      const Result<packageManifest> record =
          readPackageFile(Context(), {.Path = file, .Passphrase = writertest::kPassphrase, .Job = &p.Job});
      ASSERT_FALSE(record) << "accepted";
    }
  }
}

// One restore of the swept package damaged at one byte. listedAsDamaged: the manifest lists the
// damaged file, as if the damage had happened before the package was listed, so that the restore
// must find it inside the package rather than by its digest.
void expectNothingDamagedPublished(const sweptPackage& p, std::size_t at, std::uint8_t mask, bool listedAsDamaged) {
  SCOPED_TRACE(sprintf("byte %d ^ %d%s", at, mask, listedAsDamaged ? ", listed as damaged" : ""));
  const tempDir dir = restoretest::scratch();
  const fs::path disc = dir.path() / "disk01";
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(testing::diskPath(target));
  const std::string bytes = damaged(p.Bytes, at, mask);
  jobManifest job = p.Job;
  if (listedAsDamaged) job.Packages.front().Sha256 = restoretest::digestOf(bytes);
  restoretest::writeFile(disc / "ARCHIV" / p.name(), bytes);
  restoretest::writeManifest(disc, job);
  const std::string passphrase = p.Private ? std::string(writertest::kPassphrase) : std::string();
  const Result<jobRestoreResult> outcome = restoreJob(Context(), disc, target, passphrase, {}, {});
  if (!outcome) {
    // Only a header that no longer opens ends the restore, and then nothing is left.
    EXPECT_TRUE(p.Private && is(outcome.error(), errWrongPassword)) << outcome.error().message();
    EXPECT_TRUE(fs::is_empty(testing::diskPath(target)));
    return;
  }
  ASSERT_EQ(outcome->Problems.size(), 1u);
  EXPECT_EQ(outcome->Problems[0].Index, 1);
  EXPECT_TRUE(outcome->Partial);
  EXPECT_TRUE(testing::textOf(pathFromText(outcome->Output).filename()).starts_with(kPartialRestorePrefix));
  EXPECT_EQ(filesIn(outcome->Output), (std::map<std::string, std::string>{}));
  EXPECT_EQ(restoretest::namesIn(target).size(), 1u);
}

// Every byte against the manifest as written; against a manifest that lists the damage, the first
// two bytes of every block and every 13th byte, the padding left out.
TEST(DamageSweepCrafted, TheJobRestorePublishesNothingOfADamagedStandardPackage) {
  const sweptPackage p = writeSwept(false, false);
  const std::set<std::size_t> padding = paddingOf(p.Bytes);
  for (std::size_t at = 0; at < p.Bytes.size(); ++at) {
    expectNothingDamagedPublished(p, at, 0xFF, false);
    // The padding alone carries no meaning: a change there is no damage to find.
    if (!padding.contains(at) && (at % 13 == 0 || at % kTarBlockSize < 2))
      expectNothingDamagedPublished(p, at, 0x01, true);
  }
}

TEST(DamageSweepCrafted, TheJobRestorePublishesNothingOfADamagedPrivatePackage) {
  const sweptPackage p = writeSwept(true, true);
  const std::vector<std::size_t> positions = agePositions(p.Bytes);
  // A sample of the header, the boundaries and the end, each damage listed in the manifest.
  for (std::size_t i = 0; i < positions.size(); i += 9) expectNothingDamagedPublished(p, positions[i], 0x01, true);
  expectNothingDamagedPublished(p, p.Bytes.size() - 1, 0xFF, true);
}

}  // namespace
}  // namespace custodex
