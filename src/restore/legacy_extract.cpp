#include "restore/legacy_extract.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/format_bytes.hpp"
#include "base/operation_reader.hpp"
#include "formats/tar/tar_reader.hpp"
#include "names/path_registry.hpp"
#include "names/paths.hpp"
#include "package/block_reader.hpp"
#include "platform/file.hpp"
#include "platform/file_space.hpp"
#include "restore/legacy_local_path.hpp"
#include "restore/legacy_manifest.hpp"
#include "restore/legacy_manifest_check.hpp"

namespace custodex {
namespace {

constexpr std::string_view kReservedFolder = ".custodex";
constexpr std::string_view kManifestName = ".custodex/manifest.json";
constexpr std::int64_t kManifestLimit = 67'108'864;
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

// Archivers write "./name" when given "." and folders as "name/"; both spellings mean the plain name.
std::string normalizedName(std::string_view stored, bool folder) {
  if (stored.starts_with("./")) stored.remove_prefix(2);
  if (folder && stored.ends_with('/')) stored.remove_suffix(1);
  return std::string(stored);
}

std::string_view firstComponent(std::string_view name) { return name.substr(0, name.find('/')); }

// The entry's data from the current position to its end: stored bytes written, holes passed over
// by moving the file's position, and the size set when the file ends in a hole.
Result<> copyWithHoles(const Context& ctx, tarReader& entry, fileHandle& out, MutableByteView buffer) {
  operationReader content(ctx, entry);
  std::int64_t position = 0;
  std::int64_t written = 0;
  for (;;) {
    const std::int64_t hole = TRY(entry.skipHole());
    if (hole > 0) {
      position += hole;
      TRY(out.seek(position));
      continue;
    }
    const std::size_t n = TRY(content.read(buffer));
    if (n == 0) break;
    TRY(out.write(ByteView(buffer).first(n)));
    position += static_cast<std::int64_t>(n);
    written = position;
  }
  if (position > written) TRY(setFileSize(out, position));
  return {};
}

// One pass over one archive: the registry, the sizes and the manifest belong to it.
class legacyExtractor {
 public:
  legacyExtractor(const Context& ctx, const dirHandle& dir, Reader& decrypted, const progressFunc& progress)
      : ctx_(ctx),
        dir_(dir),
        stream_(decrypted),
        tar_(stream_, tarReadMode::lenient),
        progress_(progress),
        reservedKey_(pathKey(kReservedFolder)),
        buffer_(kCopyBlock) {}

  Result<extractionOutcome> run() {
    for (;;) {
      TRY(ctx_.err());
      const std::optional<tarEntry> entry = TRY(tar_.next());
      if (!entry) break;
      TRY(extractEntry(*entry));
    }
    TRY(readToEnd());
    if (!manifest_) {
      if (reservedFolder_) return Error("Rezervované miesto .custodex nemá manifest");
      return extractionOutcome{.Files = files_, .Manifest = false};
    }
    const Result<manifest> listed = decodeManifest(*manifest_);
    if (!listed) return errorf("Chybný manifest: %w", listed.error());
    manifest_.reset();
    TRY(verifyManifest(ctx_, dir_, sizes_, registry_, progress_, *listed));
    return extractionOutcome{.Files = files_, .Manifest = true};
  }

 private:
  Result<> extractEntry(const tarEntry& entry) {
    const std::string& stored = entry.Header.Name;
    const bool folder = entry.Header.Type == tarEntryType::directory;
    const std::string name = normalizedName(stored, folder);
    if (folder && (name.empty() || name == ".")) return {};
    TRY(validatePath(name, true));
    if (pathKey(firstComponent(name)) == reservedKey_) return takeReserved(entry, name, folder);
    if (!folder && entry.Header.Type != tarEntryType::regular)
      return errorf("Nepodporovaná položka v archíve: %q", stored);

    TRY(registry_.add(name, folder));
    const std::optional<std::filesystem::path> local = legacyLocalPath(name);
    if (!local) return errorf("Nebezpečná cesta: %q", stored);
    if (folder) return makeDirs(dir_, *local, kDirMode);
    if (entry.Sparse) TRY(checkRoom(name, entry.Header.Size));
    TRY(extractFile(ctx_, dir_, *local, tar_, buffer_));
    sizes_.emplace(name, entry.Header.Size);
    ++files_;
    return {};
  }

  // Inside the reserved folder only the folder itself and the manifest may stand, once each; nothing
  // of it is written to the work folder.
  Result<> takeReserved(const tarEntry& entry, const std::string& name, bool folder) {
    if (folder && name == kReservedFolder && !reservedFolder_) {
      reservedFolder_ = true;
      return {};
    }
    if (entry.Header.Type == tarEntryType::regular && name == kManifestName && !manifest_) {
      if (entry.Header.Size > kManifestLimit) return Error("Manifest prekročil limit 64 MiB");
      Bytes text(static_cast<std::size_t>(entry.Header.Size));
      operationReader content(ctx_, tar_);
      const std::size_t n = TRY(readFull(content, text));
      if (n < text.size()) return errTarTruncated;
      manifest_ = std::move(text);
      return {};
    }
    return errorf("Neplatná alebo duplicitná rezervovaná položka %q", entry.Header.Name);
  }

  // A sparse entry declares its size in a few bytes of archive: a tiny archive can name a file of a
  // petabyte. One the target cannot hold is refused before any of it is written; even where its
  // holes take no room here, it takes all of it wherever it is copied. (Any other file's bytes are
  // in the archive itself, so the archive's size already bounds what it can write.)
  Result<> checkRoom(const std::string& name, std::int64_t size) const {
    if (size == 0) return {};
    const std::int64_t room = TRY(freeSpace(dir_));
    if (size > room)
      return errorf("Súbor %q má %s, ale na cieľovom disku zostáva voľných len %s", name, formatBytes(size),
                    formatBytes(room));
    return {};
  }

  // Whatever follows the end marker is read too: only the end of the payload authenticates its last
  // chunk, and an archive cut short must not pass. Archivers pad to whole records with zeros;
  // anything else there would be entries that no reader here shows (an archive appended to
  // another, or the entries after a folder whose size field other readers took for data), and a
  // restore that left them out would look complete.
  Result<> readToEnd() {
    operationReader rest(ctx_, stream_);
    for (;;) {
      const std::size_t n = TRY(rest.read(buffer_));
      if (n == 0) return {};
      const ByteView piece = ByteView(buffer_).first(n);
      if (std::any_of(piece.begin(), piece.end(), [](std::uint8_t b) { return b != 0; }))
        return Error("Neplatné údaje za koncom TAR");
    }
  }

  const Context& ctx_;
  const dirHandle& dir_;
  blockReader stream_;
  // These archives come from other tools, so they are read as GNU tar and bsdtar read them; the
  // name rules below apply to the final names the reader hands over (long names and pax paths
  // already applied), and the age layer has authenticated every byte the reader sees.
  tarReader tar_;
  const progressFunc& progress_;
  const std::string reservedKey_;
  pathRegistry registry_;
  extractedSizes sizes_;
  std::int64_t files_ = 0;
  bool reservedFolder_ = false;
  std::optional<Bytes> manifest_;
  Bytes buffer_;
};

}  // namespace

Result<extractionOutcome> extractAndVerify(const Context& ctx, const dirHandle& dir, Reader& decrypted,
                                           const progressFunc& progress) {
  legacyExtractor extractor(ctx, dir, decrypted, progress);
  return extractor.run();
}

Result<> extractFile(const Context& ctx, const dirHandle& dir, const std::filesystem::path& path, tarReader& entry,
                     MutableByteView buffer) {
  Bytes own;
  if (buffer.empty()) {
    own.resize(kCopyBlock);
    buffer = own;
  }
  if (path.has_parent_path()) TRY(makeDirs(dir, path.parent_path(), kDirMode));
  fileHandle out = TRY(createExclusive(dir, path, kFileMode));
  keepHoles(out);
  const Result<> copied = copyWithHoles(ctx, entry, out, buffer);
  const Result<> synced = out.sync();
  const Result<> closed = out.close();
  if (auto err = joinErrors({errorOf(copied), errorOf(synced), errorOf(closed)})) return *err;
  return {};
}

}  // namespace custodex
