#include "package/package_salvage.hpp"

#include <unordered_map>
#include <utility>

#include "base/format.hpp"
#include "formats/age/payload_salvage.hpp"
#include "formats/json/strict.hpp"
#include "package/package_record_check.hpp"
#include "platform/file.hpp"
#include "platform/folder_maker.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::string_view kRecordName = ".custodex/package.json";
constexpr std::int64_t kMaxRecordSize = 67'108'864;
// Where an entry's bytes are written while their digest is taken. Only chunk parts have names below
// ".custodex" and none of them is this one, so it never stands where a proven file is to stand.
constexpr std::string_view kScratchName = ".custodex/salvage.partial";
constexpr std::string_view kSalvaging = "Zachraňujem súbory z poškodeného balíka";
constexpr std::string_view kDecrypting = "Dešifrujem poškodený balík";

// The local copies opened for reading, as the images the walk reads.
struct openedCopies {
  std::vector<fileHandle> Files;
  std::vector<tarImage> Images;
};

Result<openedCopies> openCopies(const dirHandle& dir, const std::vector<mediumCopy>& copies) {
  openedCopies opened;
  opened.Files.reserve(copies.size());
  for (const mediumCopy& copy : copies) opened.Files.push_back(TRY(openRead(dir, copy.Name)));
  for (std::size_t i = 0; i < copies.size(); ++i)
    opened.Images.push_back({.File = &opened.Files[i], .Size = copies[i].Size, .Lost = &copies[i].Holes});
  return opened;
}

// The plaintext of an encrypted package, decrypted from what survives of its copies into a scratch
// file below the copies' folder, which goes when the salvage ends.
class decryptedImage {
 public:
  decryptedImage(const dirHandle& dir, std::filesystem::path name) : dir_(dir), name_(std::move(name)) {}
  decryptedImage(const decryptedImage&) = delete;
  decryptedImage& operator=(const decryptedImage&) = delete;
  ~decryptedImage() {
    if (!created_) return;
    file_ = {};
    (void)removeFile(dir_, name_);
  }

  Result<> decrypt(const Context& ctx, const packageSalvageRequest& request, openedCopies& copies) {
    std::vector<age::damagedCopy> damaged;
    for (const tarImage& image : copies.Images)
      damaged.push_back({.File = image.File, .Size = image.Size, .Holes = image.Lost});
    std::optional<ByteView> headerCopy;
    if (request.HeaderCopy) headerCopy = ByteView(*request.HeaderCopy);
    fileHandle out = TRY(createExclusive(dir_, name_, kFileMode));
    created_ = true;
    const progressFunc progress = [&](const progressEvent& e) {
      reportProgress(request.Progress,
                     {.Activity = std::string(kDecrypting), .Path = {}, .Done = e.Done, .Total = e.Total});
    };
    Result<age::salvagedPlaintext> plain =
        age::salvagePayload(ctx, damaged, request.Passphrase, request.Memo, headerCopy, out, progress);
    const Result<> closed = out.close();
    if (!plain) return plain.error();
    TRY(closed);
    plain_ = std::move(*plain);
    file_ = TRY(openRead(dir_, name_));
    return {};
  }

  // The plaintext as the walk reads it; its Lost ranges are the bytes no copy gave.
  tarImage image() { return {.File = &file_, .Size = plain_.Size, .Lost = &plain_.Lost}; }
  // Bytes decrypted without their chunk's tag: only a digest can vouch for them.
  const byteRanges& unauthenticated() const { return plain_.Unauthenticated; }

 private:
  const dirHandle& dir_;
  std::filesystem::path name_;
  bool created_ = false;
  fileHandle file_;
  age::salvagedPlaintext plain_;
};

class packageSalvager {
 public:
  packageSalvager(const Context& ctx, const packageSalvageRequest& request, std::span<const tarImage> images,
                  const byteRanges* unauthenticated)
      : ctx_(ctx), request_(request), images_(images), unauthenticated_(unauthenticated) {}

  Result<packageSalvage> run() {
    // One flush for every file written below the extraction folder, opened before the first of them.
    const fileSystemFlush flush = TRY(fileSystemFlush::open(*request_.ExtractTo));
    const std::vector<salvagedTarEntry> entries = TRY(walkDamagedTars(ctx_, images_, request_.Progress));
    packageSalvage result;
    result.Record = TRY(findRecord(entries));
    if (!result.Record) return result;  // nothing can be proven without it

    for (const salvagedTarEntry& entry : entries)
      if (entry.Type == tarEntryType::regular) byName_.emplace(entry.Name, &entry);
    folderMaker folders(*request_.ExtractTo);
    folders_ = &folders;
    for (const contentEntry& element : result.Record->Entries) {
      TRY(ctx_.err());
      if (element.Kind == kEntryDirectory) {
        TRY(folders.make(element.StoredPath));
        result.Proven.push_back(element);
        continue;
      }
      const bool proven = TRY(prove(element));
      (proven ? result.Proven : result.Lost).push_back(element);
    }
    TRY(flush.run());
    return result;
  }

 private:
  // The record from the first source that holds it intact and for this package: the copies' own
  // record entries, the last found first (the record ends the stream), then the spare copy. A record
  // decrypted without its chunk's tag comes last: its bytes may have changed on the disc, while the
  // spare copy of an encrypted package is authenticated where it is kept.
  Result<std::optional<packageManifest>> findRecord(const std::vector<salvagedTarEntry>& entries) {
    if (auto record = TRY(recordInCopies(entries, false))) return record;
    if (request_.RecordCopy) {
      if (auto record = TRY(recordOf(*request_.RecordCopy))) return record;
    }
    return recordInCopies(entries, true);
  }

  Result<std::optional<packageManifest>> recordInCopies(const std::vector<salvagedTarEntry>& entries,
                                                        bool unauthenticated) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->Name != kRecordName || it->Type != tarEntryType::regular || it->Size < 1 || it->Size > kMaxRecordSize)
        continue;
      if (rangeLost(unauthenticated_, it->DataOffset, it->Size) != unauthenticated) continue;
      for (const imageChoice& choice : readableChoices(images_, it->DataOffset, it->Size)) {
        MemoryWriter text;
        TRY(streamRange(ctx_, images_, choice, it->DataOffset, it->Size, &text, {}, buffer_));
        std::optional<packageManifest> record = TRY(recordOf(asText(text.data)));
        if (record) return record;
      }
    }
    return std::nullopt;
  }

  // The record in the text, when it parses strictly, is sound by itself and names this package.
  Result<std::optional<packageManifest>> recordOf(std::string_view text) {
    packageManifest record;
    if (!jsonStrict(text, record)) return std::nullopt;
    if (record.Encryption != encryptionName(request_.Encrypted)) return std::nullopt;
    const jobManifest* job = request_.Job;
    if (job != nullptr && (record.ArchiveID != job->ArchiveID || record.PackageCount != job->PackageCount))
      return std::nullopt;
    if (request_.Listed != nullptr && record.PackageIndex != request_.Listed->Index) return std::nullopt;
    if (!checkRecordAlone(ctx_, record)) {
      TRY(ctx_.err());
      return std::nullopt;
    }
    return record;
  }

  // Writes the element's bytes at its stored path when an entry of its name and size holds them,
  // whole in some copy (or in the copies together), with the record's digest.
  Result<bool> prove(const contentEntry& element) {
    const auto [first, last] = byName_.equal_range(element.StoredPath);
    for (auto it = first; it != last; ++it) {
      const salvagedTarEntry& entry = *it->second;
      if (entry.Size != element.SizeBytes) continue;
      for (const imageChoice& choice : readableChoices(images_, entry.DataOffset, entry.Size))
        if (TRY(writeIfProven(element, entry, choice))) return true;
    }
    return false;
  }

  // The bytes go to a scratch name while their digest is taken, and move to the stored path only
  // when it matches: one read of the copy proves exactly the bytes that are kept, where hashing
  // first and copying after would read twice and keep what the second read gave.
  Result<bool> writeIfProven(const contentEntry& element, const salvagedTarEntry& entry, const imageChoice& choice) {
    const dirHandle& into = *request_.ExtractTo;
    const std::filesystem::path scratch = pathFromText(kScratchName);
    TRY(folders_->makeParentOf(kScratchName));
    fileHandle out = TRY(createExclusive(into, scratch, kFileMode));
    std::int64_t done = 0;
    const auto onBytes = [&](std::int64_t n) {
      done += n;
      reportProgress(request_.Progress,
                     {.Activity = std::string(kSalvaging), .Path = element.Path, .Done = done, .Total = entry.Size});
    };
    const Result<std::string> digest =
        streamRange(ctx_, images_, choice, entry.DataOffset, entry.Size, &out, onBytes, buffer_);
    const Result<> closed = out.close();
    if (auto err = joinErrors({errorOf(digest), errorOf(closed)})) {
      const Result<> removed = removeFile(into, scratch);
      return *joinErrors({err, errorOf(removed)});
    }
    if (*digest != element.Sha256) {
      TRY(removeFile(into, scratch));
      return false;
    }
    TRY(folders_->makeParentOf(element.StoredPath));
    TRY(renameNoReplace(into, scratch, into, pathFromText(element.StoredPath)));
    return true;
  }

  const Context& ctx_;
  const packageSalvageRequest& request_;
  std::span<const tarImage> images_;
  const byteRanges* unauthenticated_;  // none for a plain package
  std::unordered_multimap<std::string, const salvagedTarEntry*> byName_;
  folderMaker* folders_ = nullptr;
  Bytes buffer_;
};

}  // namespace

Result<packageSalvage> salvagePackage(const Context& ctx, const packageSalvageRequest& request) {
  if (request.Dir == nullptr || request.ExtractTo == nullptr || request.Copies.empty())
    return Error("Chýba kópia balíka na záchranu súborov");
  openedCopies copies = TRY(openCopies(*request.Dir, request.Copies));
  if (!request.Encrypted) {
    packageSalvager salvager(ctx, request, copies.Images, nullptr);
    return salvager.run();
  }
  decryptedImage plain(*request.Dir, pathFromText(pathText(request.Copies.front().Name) + ".tar"));
  TRY(plain.decrypt(ctx, request, copies));
  const tarImage image = plain.image();
  packageSalvager salvager(ctx, request, std::span(&image, 1), &plain.unauthenticated());
  return salvager.run();
}

}  // namespace custodex
