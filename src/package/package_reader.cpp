#include "package/package_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/age/age.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/json/strict.hpp"
#include "formats/tar/tar_reader.hpp"
#include "names/path_registry.hpp"
#include "names/paths.hpp"
#include "package/block_reader.hpp"
#include "package/package_record_check.hpp"
#include "package/read_ahead_digest.hpp"
#include "platform/file.hpp"
#include "platform/folder_maker.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::int64_t kMaxPackageSize = 4'000'000'000;
constexpr std::int64_t kMaxContentEntries = 1'000'000;
constexpr std::int64_t kMaxEntrySize = 4'000'000'000;
constexpr std::int64_t kMaxRecordSize = 67'108'864;
constexpr std::string_view kRecordName = ".custodex/package.json";
constexpr std::string_view kReservedFolder = ".custodex";
constexpr std::string_view kChunkFolder = ".custodex/chunks/";
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
constexpr std::size_t kTrailingPiece = 32'768;
constexpr std::string_view kCheckingPackage = "Overujem balík";
constexpr std::string_view kReadingData = "Čítam a overujem údaje";

// One read of one TAR stream: the registries, the observed entries and the record belong to it.
class packageStreamReader {
 public:
  packageStreamReader(const Context& ctx, Reader& stream, const dirHandle* extractTo, const progressFunc& progress,
                      extractedFlush flush)
      : ctx_(ctx),
        stream_(stream),
        tar_(stream_),
        extractTo_(extractTo),
        progress_(progress),
        flush_(flush),
        reservedPrefix_(pathKey(kReservedFolder) + "/") {
    if (extractTo_ != nullptr) folders_.emplace(*extractTo_);
  }

  Result<packageManifest> run() {
    for (;;) {
      TRY(ctx_.err());
      std::optional<tarEntry> entry = TRY(tar_.next());
      if (!entry) break;
      if (record_) return Error("Údaje za vnútorným manifestom balíka");
      TRY(readEntry(*entry));
    }
    TRY(checkTrailingData());
    if (!record_) return Error("Balíku chýba vnútorný manifest verzie 2");
    TRY(checkPackageRecord(ctx_, *record_, observed_, extractTo_));
    return std::move(*record_);
  }

 private:
  Result<> readEntry(const tarEntry& entry) {
    const tarHeader& header = entry.Header;
    const bool directory = header.Type == tarEntryType::directory;
    std::string name = header.Name;
    if (directory && name.ends_with('/')) name.pop_back();
    TRY(validatePath(name, true));

    if (name == kRecordName) return readRecord(header);

    if (static_cast<std::int64_t>(observed_.size()) >= kMaxContentEntries) return Error("Príliš veľa položiek balíka");
    if (!directory && header.Type != tarEntryType::regular) return errorf("Nepodporovaný typ TAR: %q", name);
    // Below the reserved folder only chunk parts may stand, spelled exactly as we write them.
    if (pathKey(name).starts_with(reservedPrefix_) && !name.starts_with(kChunkFolder))
      return Error("Neplatná rezervovaná cesta");
    if (name == kReservedFolder) return Error("Rezervovaná cesta");
    if (header.Size > kMaxEntrySize) return Error("Neplatná veľkosť TAR položky");
    TRY(tarNames_.add(name, directory));

    if (directory) {
      if (header.Size != 0) return Error("Priečinok obsahuje dáta");
      if (folders_) TRY(folders_->make(name));
      observed_.emplace(std::move(name), observedEntry{.Size = 0, .SHA256 = {}, .Directory = true});
      return {};
    }
    observedEntry seen = TRY(readFileData(name, header.Size));
    observed_.emplace(std::move(name), std::move(seen));
    return {};
  }

  Result<> readRecord(const tarHeader& header) {
    if (header.Type != tarEntryType::regular || header.Size < 1 || header.Size > kMaxRecordSize)
      return Error("Neplatný vnútorný manifest");
    std::string text(static_cast<std::size_t>(header.Size), '\0');
    operationReader in(ctx_, tar_);
    const std::size_t n = TRY(readFull(in, MutableByteView(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
    if (n < text.size()) return errTarTruncated;
    packageManifest record;
    TRY(jsonStrict(text, record));
    record_ = std::move(record);
    return {};
  }

  // Hashes the entry's data and, when extracting, writes it into a new file below the folder.
  Result<observedEntry> readFileData(const std::string& name, std::int64_t size) {
    std::optional<fileHandle> out;
    if (extractTo_ != nullptr) {
      TRY(folders_->makeParentOf(name));
      out = TRY(createExclusive(*extractTo_, pathFromText(name), kFileMode));
    }
    std::int64_t done = 0;
    operationReader in(ctx_, tar_, [&](std::int64_t n) {
      done += n;
      reportProgress(progress_, {.Activity = std::string(kReadingData), .Path = name, .Done = done, .Total = size});
    });
    crypto::Sha256 sha;
    const Result<std::int64_t> copied = copyData(in, sha, out ? &*out : nullptr);
    std::optional<Error> syncError, closeError;
    if (out) {
      if (flush_ == extractedFlush::eachFile) syncError = errorOf(out->sync());
      closeError = errorOf(out->close());
    }
    if (auto err = joinErrors({errorOf(copied), syncError, closeError})) return *err;
    if (*copied < size) return errTarTruncated;
    return observedEntry{.Size = size, .SHA256 = hexEncode(sha.finish()), .Directory = false};
  }

  Result<std::int64_t> copyData(Reader& in, crypto::Sha256& sha, fileHandle* out) {
    if (buffer_.empty()) buffer_.resize(kCopyBlock);
    std::int64_t total = 0;
    for (;;) {
      const std::size_t n = TRY(in.read(buffer_));
      if (n == 0) return total;
      const ByteView data = ByteView(buffer_).first(n);
      sha.update(data);
      if (out != nullptr) TRY(out->write(data));
      total += static_cast<std::int64_t>(n);
    }
  }

  // Tools that round an archive up to a whole record leave zero bytes after the end marker; anything
  // else there is not ours. Reading to the very end also makes an encrypted package authenticate its
  // last chunk.
  Result<> checkTrailingData() {
    operationReader in(ctx_, stream_);
    std::array<std::uint8_t, kTrailingPiece> piece;
    for (;;) {
      const std::size_t n = TRY(in.read(piece));
      if (n == 0) return {};
      if (std::any_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n),
                      [](std::uint8_t b) { return b != 0; }))
        return Error("Neplatné údaje za koncom TAR");
    }
  }

  const Context& ctx_;
  blockReader stream_;
  tarReader tar_;
  const dirHandle* extractTo_;
  const progressFunc& progress_;
  const extractedFlush flush_;
  std::optional<folderMaker> folders_;  // below extractTo_, when extracting
  const std::string reservedPrefix_;
  pathRegistry tarNames_;
  observedEntries observed_;
  std::optional<packageManifest> record_;
  Bytes buffer_;
};

// The digest text of the whole file from its current position, with progress against its size.
Result<std::string> hashPackage(const Context& ctx, fileHandle& file, std::int64_t size, const progressFunc& progress) {
  std::int64_t done = 0;
  operationReader in(ctx, file, [&](std::int64_t n) {
    done += n;
    reportProgress(progress, {.Activity = std::string(kCheckingPackage), .Path = {}, .Done = done, .Total = size});
  });
  Bytes buffer(kCopyBlock);
  crypto::Sha256 sha;
  for (;;) {
    const std::size_t n = TRY(in.read(buffer));
    if (n == 0) break;
    sha.update(ByteView(buffer).first(n));
  }
  return hexEncode(sha.finish());
}

}  // namespace

Result<packageManifest> readPackage(const Context& ctx, Reader& stream, const dirHandle* extractTo,
                                    const progressFunc& progress, extractedFlush flush) {
  packageStreamReader reader(ctx, stream, extractTo, progress, flush);
  return reader.run();
}

namespace {

// The package's TAR stream read from in: decrypted first when it is encrypted.
Result<packageManifest> readStream(const Context& ctx, Reader& in, bool encrypted, std::string_view passphrase,
                                   age::scryptMemo* memo, const dirHandle* extractTo, const progressFunc& progress,
                                   extractedFlush flush) {
  operationReader stream(ctx, in);
  if (!encrypted) return readPackage(ctx, stream, extractTo, progress, flush);
  age::decryptor plain = TRY(age::decryptor::open(stream, passphrase, memo));
  return readPackage(ctx, plain, extractTo, progress, flush);
}

const Error errPackageDigest{"SHA-256 nesúhlasí: balík je poškodený alebo nepatrí k tomuto manifestu"};

// The digest and the stream in one read of the file: the digest is taken on a second thread as the
// bytes come in. A damaged package is named damaged whatever the stream reader stumbled on first,
// so the rest of the file joins the digest even after the stream failed.
Result<packageManifest> readInOnePass(const Context& ctx, fileHandle& file, const packageInfo& listed, bool encrypted,
                                      std::string_view passphrase, age::scryptMemo* memo, const dirHandle* extractTo,
                                      const progressFunc& progress, extractedFlush flush) {
  reportProgress(progress,
                 {.Activity = std::string(kCheckingPackage), .Path = {}, .Done = 0, .Total = listed.SizeBytes});
  readAheadDigest whole(file, listed.SizeBytes);
  Result<packageManifest> record = readStream(ctx, whole, encrypted, passphrase, memo, extractTo, progress, flush);
  const Result<fileDigest> digest = whole.finish(ctx);
  if (digest && (digest->Bytes != listed.SizeBytes || digest->Sha256 != listed.Sha256)) return errPackageDigest;
  if (!record) return record;
  TRY(digest);
  return record;
}

}  // namespace

Result<packageManifest> readPackageFile(const Context& ctx, const packageReadRequest& request) {
  const std::filesystem::path& path = request.Path;
  const std::string_view passphrase = request.Passphrase;
  const jobManifest* job = request.Job;
  const packageInfo* listed = request.Listed;
  const dirHandle* extractTo = request.ExtractTo;
  const progressFunc& progress = request.Progress;
  age::scryptMemo* memo = request.Memo;
  const extractedFlush flush = request.Flush;
  provenDigests* proven = request.Proven;
  fileHandle file = TRY(openRead(path));
  const fileInfo info = TRY(file.info());
  if (!info.isRegular() || info.Size > kMaxPackageSize) return Error("Neplatný typ alebo veľkosť balíka");
  if (listed != nullptr && info.Size != listed->SizeBytes) return Error("Veľkosť balíka nesúhlasí s manifestom");

  // The job manifest decides when there is one: a renamed file must not change how it is read.
  const bool encrypted =
      job != nullptr ? job->Encryption == encryptionName(true) : endsWithIgnoringCase(pathText(path), ".age");
  packageManifest record;
  if (listed != nullptr && (proven != nullptr || extractTo != nullptr)) {
    // A read-back proves what the device holds, not what the system still caches of the package.
    if (proven != nullptr) (void)file.readFromDevice();
    record = TRY(readInOnePass(ctx, file, *listed, encrypted, passphrase, memo, extractTo, progress, flush));
  } else {
    if (listed != nullptr) {
      const std::string digest = TRY(hashPackage(ctx, file, info.Size, progress));
      if (digest != listed->Sha256) return errPackageDigest;
      TRY(file.seek(0));
    }
    record = TRY(readStream(ctx, file, encrypted, passphrase, memo, extractTo, progress, flush));
  }

  if (record.Encryption != encryptionName(encrypted)) return Error("Vnútorný manifest nesúhlasí so šifrovaním");
  if (job != nullptr && (record.ArchiveID != job->ArchiveID || record.PackageCount != job->PackageCount))
    return Error("Balík patrí k inému archívu");
  if (listed != nullptr && record.PackageIndex != listed->Index) return Error("Poradie balíka nesúhlasí s manifestom");
  if (proven != nullptr && listed != nullptr) {
    // Proven only while it is the file that was opened, unchanged since.
    const fileInfo after = TRY(file.info());
    if (after.Size == info.Size && after.modifiedUnixNanoseconds() == info.modifiedUnixNanoseconds())
      proven->remember(info, fileDigest{.Sha256 = listed->Sha256, .Bytes = listed->SizeBytes});
  }
  return record;
}

}  // namespace custodex
