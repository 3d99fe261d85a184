/*
 * Walks one medium, hashes its regular files and records the outcome in a shared tally. The walk
 * hands each entry to a visitor, which matches it by path to an expected file, reads it and notes
 * any issue, then lets the walk go on; only a cancelled context makes the visitor stop it. Read
 * state and checksum state are kept apart, since a file may be read in full and still differ. The
 * closing steps need the finished walk: first the files never met are recorded, then the checksum
 * state is settled.
 */
#include "verify/medium_reading.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/io.hpp"
#include "base/operation_reader.hpp"
#include "base/system_text.hpp"
#include "formats/crypto/crypto.hpp"
#include "platform/paths.hpp"
#include "platform/walk.hpp"

namespace custodex {
namespace {

Error notRegular() { return Error("not a regular file"); }

void addIssue(verifiedMedium& medium, std::string_view code, std::string_view fileID) {
  medium.Issues.push_back({std::string(code), std::string(fileID)});
}

// The per-entry step of the walk, with the tally of one medium.
class mediumWalk {
 public:
  mediumWalk(const dirHandle& root, const mediumReading& reading, verifiedMedium& medium)
      : root_(root), reading_(reading), medium_(medium), met_(reading.Expected.size(), false) {
    // A path listed twice keeps its first index, so the second entry is later recorded as missing.
    // Sizes of -1 add nothing, so the progress total can be smaller than the bytes read.
    for (std::size_t i = 0; i < reading.Expected.size(); ++i) {
      byPath_.emplace(reading.Expected[i].Path, i);
      if (reading.Expected[i].SizeBytes > 0) expectedBytes_ += reading.Expected[i].SizeBytes;
    }
  }

  Result<walkStep> visit(const walkEntry& entry, const std::optional<Error>& err) {
    TRY(reading_.Ctx.err());
    // A directory that came with an error is not passed over here; it is counted and recorded as a
    // read error below.
    if (!err && entry.Info && entry.Info->isDirectory()) return walkStep::proceed;

    ++counted_;
    // The walk names entries with "/" on every platform, as archive paths do; a "\" inside a Linux
    // name is part of that name and must not make it pass for a file in a subfolder.
    const auto found = byPath_.find(entry.Path);
    const referenceFile* expected = nullptr;
    std::string id;
    if (found != byPath_.end()) {
      expected = &reading_.Expected[found->second];
      // Marked before the file is opened, so an unreadable file gets its own issue and is not
      // reported as missing too.
      met_[found->second] = true;
      id = expected->ID;
    } else {
      // The number is the entry's place among all counted entries, expected ones included: if only
      // the third is unknown, it is U000003.
      id = sprintf("U%06d", counted_);
    }

    if (err) {
      noteRefusal(*err);
      return fail(kIssueReadError, id);
    }
    if (!entry.Info || !entry.Info->isRegular()) return fail(kIssueUnsupportedEntry, id);
    // On an optical medium each file must itself lie on an optical volume; one reached through
    // another volume mounted below the root is not read.
    if (reading_.SourceKind == kSourceOptical &&
        reading_.SourceKindOf(reading_.Source / pathFromText(entry.Path)) != kSourceOptical)
      return fail(kIssueUnsupportedEntry, id);

    const Result<fileDigest> digest = hashFile(entry.Path);
    if (!digest) {
      noteRefusal(digest.error());
      fail(kIssueReadError, id);
      // A read cut short by cancellation also lands here: the entry keeps its read issue, and the
      // walk ends now instead of at the next entry.
      TRY(reading_.Ctx.err());
      return walkStep::proceed;
    }
    ++medium_.FilesRead;
    if (expected != nullptr) {
      ++medium_.FilesCompared;
      const bool sizeMatches = expected->SizeBytes < 0 || expected->SizeBytes == digest->Bytes;
      if (!sizeMatches || digest->Sha256 != expected->Sha256) mismatch(kIssueChecksumMismatch, id);
    } else if (reading_.OnlyExpected) {
      mismatch(kIssueUnexpectedFile, id);
    }
    return walkStep::proceed;
  }

  // A refusal of access met on the way, the first one kept.
  void noteRefusal(const Error& err) {
    if (!refusal_ && isAccessDenied(err)) refusal_ = err;
  }
  const std::optional<Error>& refusal() const { return refusal_; }

  // Expected files that the walk never met, in list order.
  void recordMissing() {
    for (std::size_t i = 0; i < met_.size(); ++i) {
      if (met_[i]) continue;
      medium_.ChecksumStatus = kStatusFailed;
      // Only a complete state is lowered; a failed or cancelled one stays.
      if (medium_.ReadStatus == kStatusComplete) medium_.ReadStatus = kStatusIncomplete;
      addIssue(medium_, kIssueMissingFile, reading_.Expected[i].ID);
    }
  }

 private:
  struct fileDigest {
    std::string Sha256;
    std::int64_t Bytes = 0;
  };

  // Leaves the checksum state alone, as nothing was compared; readMedium lowers it at the end by
  // counting the compared files.
  walkStep fail(std::string_view code, const std::string& id) {
    medium_.ReadStatus = kStatusFailed;
    addIssue(medium_, code, id);
    return walkStep::proceed;
  }

  void mismatch(std::string_view code, const std::string& id) {
    medium_.ChecksumStatus = kStatusFailed;
    addIssue(medium_, code, id);
  }

  Result<fileDigest> hashFile(const std::string& path) {
    fileHandle file = TRY(reading_.OpenFile(root_, pathFromText(path)));
    const Result<fileDigest> digest = streamDigest(file, path);
    // Closed before either result is checked, so a failed read closes the file as well, and its
    // error goes ahead of one from closing.
    const Result<> closed = file.close();
    TRY(digest);
    TRY(closed);
    return digest;
  }

  Result<fileDigest> streamDigest(fileHandle& file, const std::string& path) {
    operationReader reader(reading_.Ctx, file);
    crypto::Sha256 sha;
    fileDigest digest;
    for (;;) {
      // A block shorter than the buffer ends the file: 300000 bytes come as 131072, 131072 and
      // 37856. A length that is an exact multiple needs one more read, which gives 0, and an empty
      // file yields the digest of no data.
      const std::size_t n = TRY(readFull(reader, buffer_));
      if (n == 0) break;
      sha.update(ByteView(buffer_).first(n));
      digest.Bytes += static_cast<std::int64_t>(n);
      medium_.BytesRead += static_cast<std::int64_t>(n);
      reportProgress(reading_.Progress, {reading_.Activity, path, medium_.BytesRead, expectedBytes_});
      if (n < buffer_.size()) break;
    }
    const crypto::Digest sum = sha.finish();
    digest.Sha256 = hexEncode(sum);
    return digest;
  }

  const dirHandle& root_;
  const mediumReading& reading_;
  verifiedMedium& medium_;
  // The keys are views into the paths of reading.Expected, so that list must stay unchanged while
  // the walk lives.
  std::unordered_map<std::string_view, std::size_t> byPath_;
  std::vector<bool> met_;
  std::int64_t expectedBytes_ = 0;
  std::int64_t counted_ = 0;
  std::optional<Error> refusal_;
  Bytes buffer_ = Bytes(kMediumReadBlock);
};

}  // namespace

Result<fileHandle> verificationOpenFile(const dirHandle& root, const std::filesystem::path& relative) {
  // The type is checked before opening because opening a special file such as a FIFO can block on
  // POSIX systems. The open handle is then asked again, and closed here if it is refused.
  const fileInfo before = TRY(lstatAt(root, relative));
  if (!before.isRegular()) return notRegular();
  fileHandle file = TRY(openRead(root, relative));
  const Result<fileInfo> opened = file.info();
  if (!opened || !opened->isRegular()) {
    (void)file.close();
    if (!opened) return std::unexpected(opened.error());
    return notRegular();
  }
  return file;
}

// The states are never raised to complete or matched here, so medium must come in with its
// starting values.
std::optional<Error> readMedium(const dirHandle& root, const mediumReading& reading, verifiedMedium& medium) {
  mediumWalk walk(root, reading, medium);
  const Result<> walked = walkTree(
      root, ".", [&](const walkEntry& entry, const std::optional<Error>& err) { return walk.visit(entry, err); });
  if (!walked) {
    walk.noteRefusal(walked.error());
    medium.ReadStatus = kStatusFailed;
    // The context is asked, not the error, to tell a cancellation from a failed walk. The issue
    // has an empty id because it concerns the medium as a whole.
    if (reading.Ctx.cancelled()) {
      medium.ReadStatus = kStatusCancelled;
      addIssue(medium, kIssueCancelled, "");
    } else {
      addIssue(medium, kIssueReadError, "");
    }
  }
  // Runs after a stopped walk too, so expected files it did not reach are recorded as missing.
  walk.recordMissing();
  // Catches files that were met but could not be read: with 3 expected and one unreadable, 2 < 3
  // turns matched into incomplete.
  if (medium.ChecksumStatus == kStatusMatched &&
      medium.FilesCompared < static_cast<std::int64_t>(reading.Expected.size()))
    medium.ChecksumStatus = kStatusIncomplete;
  // With nothing expected there was nothing to match, unless an unexpected file has already failed
  // the check.
  if (reading.Expected.empty() && medium.ChecksumStatus != kStatusFailed) medium.ChecksumStatus = kStatusUnavailable;
  return walk.refusal();
}

}  // namespace custodex
