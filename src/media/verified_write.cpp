/*
 * Writes new files so that success means the bytes were flushed, and copies files with a second
 * reading as proof. Both public functions create the target exclusively and end the write through
 * finishWrite. They differ on failure: writeSynced removes its file, while copyVerified leaves the
 * partial target in place.
 */
#include "media/verified_write.hpp"

#include <string>

#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/crypto/crypto.hpp"
#include "package/file_hash.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

// 1,048,576 bytes. This is also the largest step between two progress reports and between two
// reads through the cancellable reader.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

// Flushes and closes a file just written. Both steps run whatever happened before, so that the
// descriptor is always released, and every error of the write, the flush and the close is kept.
std::optional<Error> finishWrite(fileHandle& file, const std::optional<Error>& writeError) {
  // The flush must come before the close, because it needs the open descriptor.
  const std::optional<Error> synced = errorOf(file.sync());
  return joinErrors({writeError, synced, errorOf(file.close())});
}

struct copyOutcome {
  std::int64_t Bytes = 0;
  std::string Sha256;
};

// Streams the source through the cancellable reader into the target and the digest.
Result<copyOutcome> copyHashing(const Context& ctx, fileHandle& source, fileHandle& target,
                                const copyObserver& observe) {
  operationReader reader(ctx, source);
  crypto::Sha256 digest;
  Bytes buffer(kCopyBlock);
  copyOutcome outcome;
  for (;;) {
    const std::size_t n = TRY(reader.read(buffer));
    if (n == 0) break;
    // Only the first n bytes are valid. A read may fill less than the buffer, as at the end of a
    // file, and the rest still holds data from an earlier block.
    const ByteView block = ByteView(buffer).first(n);
    TRY(target.write(block));
    digest.update(block);
    outcome.Bytes += static_cast<std::int64_t>(n);
    if (observe) observe(outcome.Bytes);
  }
  outcome.Sha256 = hexEncode(digest.finish());
  return outcome;
}

}  // namespace

Result<> writeSynced(const std::filesystem::path& path, ByteView bytes, std::uint32_t permissions) {
  fileHandle file = TRY(createExclusive(path, permissions));
  const std::optional<Error> failed = finishWrite(file, errorOf(file.write(bytes)));
  if (!failed) return {};
  // Removal is reached only after createExclusive succeeded, so a file that already existed under
  // this name is not deleted.
  return *joinErrors({failed, errorOf(removeFile(path))});
}

Result<> copyVerified(const Context& ctx, const std::filesystem::path& source, const std::filesystem::path& target,
                      std::uint32_t permissions, const copyObserver& observe) {
  fileHandle from = TRY(openRead(source));
  const fileInfo info = TRY(from.info());
  // Checked before the target is created, so a refused source leaves no new file behind.
  if (!info.isRegular()) return Error("Zdroj distribúcie nie je bežný súbor");

  fileHandle to = TRY(createExclusive(target, permissions));
  const Result<copyOutcome> copied = copyHashing(ctx, from, to, observe);
  // Runs for a failed copy too, so the target is closed either way. Past this line copied holds a
  // value and may be dereferenced.
  if (auto failed = finishWrite(to, errorOf(copied))) return *failed;

  // Compares with the size taken before the copy, which reveals a source that grew or shrank
  // meanwhile.
  if (copied->Bytes != info.Size) return Error("Distribučný súbor sa počas kopírovania zmenil");
  progressFunc readBack;
  // Continues the count where the copy ended: for a file of 100 bytes, reading back reports from
  // 100 up to 200. Without an observer readBack stays empty.
  if (observe) readBack = [&](const progressEvent& event) { observe(copied->Bytes + event.Done); };
  const fileDigest proof = TRY(hashFileContext(ctx, target, readBack));
  if (proof.Bytes != copied->Bytes || proof.Sha256 != copied->Sha256)
    return Error("Kontrola skopírovaného programu zlyhala");
  return {};
}

}  // namespace custodex
