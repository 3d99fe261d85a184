#include "package/package_writer.hpp"

#include <optional>

#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/age/age.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/json/record.hpp"
#include "formats/tar/tar_writer.hpp"
#include "package/background_writer.hpp"
#include "package/capped_writer.hpp"
#include "package/checked_source.hpp"
#include "package/exact_read.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

// The data bytes of one package as they are copied from the sources.
struct dataProgress {
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  const packageWriteObserver& Observe;

  void add(std::int64_t bytes) {
    Done += bytes;
    if (Observe) Observe(Done, Total);
  }
};

std::int64_t dataBytes(const plannedPackage& package) {
  std::int64_t bytes = 0;
  for (const plannedEntry& entry : package.Entries)
    if (entry.Content.Kind != kEntryDirectory) bytes += entry.Content.SizeBytes;
  return bytes;
}

// Copies the entry's bytes from the source, positioned at the entry's offset, into the TAR entry
// and, when one is given, a digest.
Result<> copyEntryData(const Context& ctx, fileHandle& source, const contentEntry& content, tarWriter& tar,
                       crypto::Sha256* digest, MutableByteView buffer, dataProgress& progress) {
  if (content.Offset != 0) TRY(source.seek(content.Offset));
  operationReader reader(ctx, source, [&](std::int64_t n) { progress.add(n); });
  auto copied = readExactly(reader, content.SizeBytes, buffer, [&](ByteView block) -> Result<> {
    if (digest) digest->update(block);
    return tar.write(block);
  });
  if (!copied && copied.error().sameAs(errUnexpectedEnd)) return errorf("read %s: %w", source.path(), copied.error());
  return copied;
}

// Copies one file or part and returns the digest text of its data (the known one when given),
// after proving that the source was the scanned file before the copy and still is after it.
Result<std::string> copySource(const Context& ctx, const sourceItem& item, const contentEntry& content, tarWriter& tar,
                               MutableByteView buffer, const crypto::Digest* known, dataProgress& progress) {
  fileHandle source = TRY(checkedSource(item));
  crypto::Sha256 digest;
  auto copied = copyEntryData(ctx, source, content, tar, known ? nullptr : &digest, buffer, progress);
  auto after = source.info();
  auto closed = source.close();
  if (auto failure = joinErrors({errorOf(copied), errorOf(after), errorOf(closed)})) return *failure;
  if (!sameSizeAndTime(item.info, *after)) return errorf("Zdroj sa zmenil: %q", content.Path);
  return hexEncode(known ? *known : digest.finish());
}

// The known digest of the entry's data: only for an entry that is a whole file.
const crypto::Digest* knownDigest(const sourceDigests* known, const plannedEntry& entry) {
  if (!known || entry.Content.Kind != kEntryFile || entry.Source < 0 ||
      static_cast<std::size_t>(entry.Source) >= known->size())
    return nullptr;
  const std::optional<crypto::Digest>& digest = (*known)[static_cast<std::size_t>(entry.Source)];
  return digest ? &*digest : nullptr;
}

// Writes one content entry and returns its element for the record, digest filled in.
Result<contentEntry> writeEntry(const Context& ctx, const sourcePlan& plan, const plannedEntry& entry, tarWriter& tar,
                                MutableByteView buffer, const sourceDigests* known, dataProgress& progress) {
  TRY(ctx.err());
  TRY(tar.writeHeader(entry.Header));
  contentEntry content = entry.Content;
  if (content.Kind == kEntryDirectory) return content;

  const sourceItem& item = *TRY(sourceAt(plan, entry.Source));
  const std::string digest = TRY(copySource(ctx, item, content, tar, buffer, knownDigest(known, entry), progress));
  // The part's digest was taken from the whole file before any package was written; a difference
  // means the file changed between then and now.
  if (content.Kind == kEntryChunk && digest != content.Sha256)
    return errorf("Veľký súbor sa počas archivácie zmenil: %q", content.Path);
  content.Sha256 = digest;
  return content;
}

Result<> writeRecord(const packageManifest& record, tarWriter& tar) {
  const std::string text = compactJSON(record);
  if (static_cast<std::int64_t>(text.size()) > kPackageRecordLimit) return Error("Príliš veľký vnútorný manifest");
  const tarHeader header{.Name = std::string(kPackageRecordName),
                         .Size = static_cast<std::int64_t>(text.size()),
                         .Mode = 0600,
                         .ModTime = 0,
                         .Type = tarEntryType::regular};
  TRY(tar.writeHeader(header));
  return tar.write(asBytes(text));
}

// Everything between the open file and its final flush: the TAR stream, in mode PRIVATE inside an
// age encryptor, written through the size limit.
Result<> writeStream(const Context& ctx, const sourcePlan& plan, const plannedPackage& package, packageManifest& record,
                     cappedWriter& out, const creationOptions& options, age::scryptMemo* memo,
                     const sourceDigests* known, const packageWriteObserver& observe) {
  dataProgress progress{.Total = dataBytes(package), .Observe = observe};
  // Reported before the key derivation of an encrypted package, which takes about a second.
  if (observe) observe(0, progress.Total);
  std::optional<age::encryptor> encryptor;
  if (options.Private) encryptor.emplace(TRY(age::encryptor::open(out, options.Passphrase.view(), memo)));
  tarWriter tar(encryptor ? static_cast<Writer&>(*encryptor) : static_cast<Writer&>(out));

  Bytes buffer(kSourceBlock);
  for (const plannedEntry& entry : package.Entries)
    record.Entries.push_back(TRY(writeEntry(ctx, plan, entry, tar, buffer, known, progress)));
  TRY(writeRecord(record, tar));
  TRY(tar.close());
  if (encryptor) TRY(encryptor->close());
  return {};
}

}  // namespace

Result<packageInfo> writePackage(const Context& ctx, const packageWriteRequest& request) {
  const sourcePlan& plan = request.Plan;
  const plannedPackage& package = request.Package;
  const std::int64_t limit = request.Limit;
  const packageManifest& record = request.Record;
  const std::filesystem::path& outputPath = request.Output;
  const creationOptions& options = request.Options;
  age::scryptMemo* memo = request.Memo;
  const sourceDigests* known = request.Known;
  const packageWriteObserver& observe = request.Observe;
  fileHandle file = TRY(createExclusive(outputPath, kFileMode));
  std::string digest;
  std::int64_t size = 0;
  {
    // The package is hashed once, as it is written, and never read again for it; the digest and
    // the writes go on beside the reading of the sources.
    backgroundFileWriter hashed(file);
    cappedWriter out(hashed, limit);

    // The record lists exactly what was written before it, so it starts empty whatever came in.
    packageManifest written = record;
    written.Entries.clear();
    written.Entries.reserve(package.Entries.size());
    TRY(writeStream(ctx, plan, package, written, out, options, memo, known, observe));
    digest = TRY(hashed.finish());
    size = out.Count;
  }

  auto synced = file.sync();
  auto closed = file.close();
  if (auto failure = joinErrors({errorOf(synced), errorOf(closed)})) return *failure;
  return packageInfo{.Index = record.PackageIndex,
                     .Name = pathText(outputPath.filename()),
                     .SizeBytes = size,
                     .Sha256 = std::move(digest),
                     .Disc = 0};
}

}  // namespace custodex
