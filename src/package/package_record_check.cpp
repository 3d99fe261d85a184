/*
 * Decides whether a package's own record can be believed, in two ways that share the header, path
 * and kind checks. checkPackageRecord compares each element with what the TAR stream showed and,
 * after an extraction, hashes the written files again. checkRecordAlone has no stream to compare
 * with, so it applies the entry count, size, folder and duplicate rules itself. Both walk the
 * elements in record order, keep their registries for one call only and return the first error.
 */
#include "package/package_record_check.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/crypto/crypto.hpp"
#include "names/path_registry.hpp"
#include "names/paths.hpp"
#include "package/metadata.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::int64_t kMaxPackageCount = 999'999'999;
// The largest number that fits the nine digits of a part's stored name, so those names keep one
// width.
constexpr std::int64_t kMaxParts = 999'999'999;
constexpr std::size_t kMaxContentEntries = 1'000'000;
constexpr std::int64_t kMaxEntrySize = 4'000'000'000;
constexpr std::string_view kChunkFolder = ".custodex/chunks/";
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

bool headerMembersValid(const packageManifest& record) {
  return record.Schema == kPackageSchema && record.FormatVersion == kPackageFormatVersion &&
         validID(record.ArchiveID) && record.PackageIndex >= 1 && record.PackageCount >= record.PackageIndex &&
         record.PackageCount <= kMaxPackageCount;
}

// The loop in checkPackageRecord visits elements, not entries, so only this count reveals a TAR
// entry that the record leaves out.
bool headerValid(const packageManifest& record, std::size_t contentEntries) {
  return headerMembersValid(record) && record.Entries.size() == contentEntries;
}

// Capital digits fail, because the text becomes part of a stored path that is compared letter by
// letter.
bool lowerHex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A zero or empty value counts as absent here.
bool hasChunkMembers(const contentEntry& e) {
  return !e.FileID.empty() || e.Offset != 0 || e.Part != 0 || e.Parts != 0 || e.FileSize != 0 || !e.FileSha256.empty();
}

// The reserved TAR name of a part: the file's identifier and the part number in nine digits.
std::string chunkStoredPath(const contentEntry& e) { return sprintf("%s%s/%09d.part", kChunkFolder, e.FileID, e.Part); }

// With a file of 10 bytes and a part of 4, offset 6 is the last one accepted; 7 would run past the
// end.
bool chunkValid(const contentEntry& e) {
  // Each comparison relies on the ones before it: with 0 < size < file size the subtraction below
  // cannot overflow.
  return lowerHex(e.FileID, 16) && e.Parts >= 2 && e.Parts <= kMaxParts && e.Part >= 1 && e.Part <= e.Parts &&
         e.SizeBytes > 0 && e.SizeBytes < e.FileSize && e.Offset >= 0 && e.Offset <= e.FileSize - e.SizeBytes &&
         e.StoredPath == chunkStoredPath(e) && validDigest(e.Sha256) && validDigest(e.FileSha256);
}

// A folder's size and digest are not looked at here: both callers have settled them before the
// call.
Result<> checkKind(const contentEntry& e) {
  if (e.Kind == kEntryFile || e.Kind == kEntryDirectory) {
    if (e.StoredPath != e.Path || hasChunkMembers(e)) return Error("Chybné metadáta súboru");
    if (e.Kind == kEntryFile && !validDigest(e.Sha256)) return Error("Chybný SHA-256 súboru");
    return {};
  }
  if (e.Kind == kEntryChunk) {
    if (!chunkValid(e)) return Error("Chybné metadáta časti veľkého súboru");
    return {};
  }
  return Error("Neznámy druh položky");
}

struct readBack {
  std::int64_t Bytes = 0;
  std::string Sha256;
};

Result<readBack> readBackFile(const Context& ctx, const dirHandle& dir, const std::string& relative, Bytes& buffer) {
  fileHandle file = TRY(openRead(dir, pathFromText(relative)));
  operationReader in(ctx, file);
  crypto::Sha256 sha;
  readBack result;
  // The loop sits in a lambda so that a failed read leaves only the lambda; the file is still
  // closed and both errors are reported together.
  Result<> reading = [&]() -> Result<> {
    for (;;) {
      const std::size_t n = TRY(in.read(buffer));
      if (n == 0) return {};
      sha.update(ByteView(buffer).first(n));
      result.Bytes += static_cast<std::int64_t>(n);
    }
  }();
  const Result<> closing = file.close();
  if (auto err = joinErrors({errorOf(reading), errorOf(closing)})) return *err;
  result.Sha256 = hexEncode(sha.finish());
  return result;
}

}  // namespace

Result<> checkPackageRecord(const Context& ctx, const packageManifest& record, const observedEntries& observed,
                            const dirHandle* extractTo) {
  if (!headerValid(record, observed.size())) return Error("Chybný vnútorný manifest balíka");

  pathRegistry paths;
  // Entries already described by an element; with as many elements as entries, this makes the
  // record and the TAR stream a one-to-one match.
  std::unordered_set<const observedEntry*> matched;
  Bytes buffer;
  for (const contentEntry& e : record.Entries) {
    TRY(ctx.err());
    TRY(validatePath(e.Path, false));
    // An unknown kind is handled as a file until checkKind refuses it below.
    const bool directory = e.Kind == kEntryDirectory;
    TRY(paths.add(e.Path, directory));

    const auto seen = observed.find(e.StoredPath);
    // The end test must stay first, since the others dereference the iterator. For a folder the
    // observed size is 0 and the digest empty, so the element must say the same.
    if (seen == observed.end() || matched.contains(&seen->second) || seen->second.Size != e.SizeBytes ||
        seen->second.SHA256 != e.Sha256 || seen->second.Directory != directory)
      return errorf("Obsah balíka nesúhlasí s manifestom: %q", e.Path);
    // The address identifies the entry and stays valid because the map does not change during the
    // check.
    matched.insert(&seen->second);

    TRY(checkKind(e));

    if (extractTo != nullptr && !directory) {
      // Sized at the first file to read back and reused for the rest, so a read that only verifies
      // allocates no block.
      if (buffer.empty()) buffer.resize(kReadBlock);
      const readBack written = TRY(readBackFile(ctx, *extractTo, e.StoredPath, buffer));
      if (written.Bytes != e.SizeBytes || written.Sha256 != e.Sha256)
        return errorf("Overenie zapísaného súboru zlyhalo: %q", e.Path);
    }
  }
  return {};
}

Result<> checkRecordAlone(const Context& ctx, const packageManifest& record) {
  if (!headerMembersValid(record) || record.Entries.size() > kMaxContentEntries)
    return Error("Chybný vnútorný manifest balíka");
  pathRegistry paths;
  // The views point into the record's own strings, which outlive this set.
  std::unordered_set<std::string_view> storedPaths;
  for (const contentEntry& e : record.Entries) {
    TRY(ctx.err());
    TRY(validatePath(e.Path, false));
    const bool directory = e.Kind == kEntryDirectory;
    TRY(paths.add(e.Path, directory));
    // What the stream's side would have shown: one entry per name, a folder without data or digest,
    // no entry beyond the size a package entry may have.
    if (!storedPaths.insert(e.StoredPath).second || e.SizeBytes < 0 || e.SizeBytes > kMaxEntrySize ||
        (directory && (e.SizeBytes != 0 || !e.Sha256.empty())))
      return errorf("Obsah balíka nesúhlasí s manifestom: %q", e.Path);
    TRY(checkKind(e));
  }
  return {};
}

}  // namespace custodex
