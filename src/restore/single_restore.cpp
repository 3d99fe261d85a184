/*
 * Restores an archive that is a single file, in a fixed order: external checksum, password, work
 * folder, extraction, publishing. The data is decrypted as a stream, from the file through the
 * counting operationReader and the decryptor into extractAndVerify. The work folder is created
 * only after the password has opened the archive, and it gets its final name only after extraction
 * has succeeded. When a step in between fails, removePartial is called on the work folder and the
 * cause is returned.
 */
#include "restore/single_restore.hpp"

#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/age/age.hpp"
#include "names/source_folders.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "restore/legacy_checksum.hpp"
#include "restore/legacy_extract.hpp"
#include "restore/restore_publish.hpp"

namespace custodex {
namespace {

constexpr std::string_view kUnlocking = "Odomykám archív";
constexpr std::string_view kRestoring = "Obnovujem súbory";
const char* const kNotRegular = "Archív musí byť bežný súbor";

// Every archive that cannot be opened reads as a wrong password, the empty one included, so that the
// user gets the one explanation that helps.
Result<age::decryptor> openArchive(Reader& encrypted, std::string_view password) {
  Result<age::decryptor> plain = age::decryptor::open(encrypted, password);
  // With a password given, the error is passed on as it is; only the empty password is reworded
  // below.
  if (plain || !password.empty()) return plain;
  const Error& reason = plain.error();
  // Both errors are wrapped, so a test for errWrongPassword matches while the real reason is kept.
  return Error::wrapping(errWrongPassword.message() + ": " + reason.message(), {errWrongPassword, reason});
}

// Everything that happens inside the work folder; a failure here costs the whole folder.
Result<std::filesystem::path> restoreInto(const Context& ctx, const std::filesystem::path& work, Reader& plain,
                                          const progressFunc& progress, restoreResult& result) {
  dirHandle dir = TRY(openDir(work));
  const Result<extractionOutcome> extracted = extractAndVerify(ctx, dir, plain, progress);
  if (!extracted) return errorf("Obnova zlyhala: %w", extracted.error());
  result.Files = extracted->Files;
  result.Manifest = extracted->Manifest;
  // Files count as verified only when there was a manifest: 12 files give 12 with one and 0
  // without.
  result.Verified = extracted->Manifest ? extracted->Files : 0;
  TRY(dir.close());
  // Last look at the context before the folder gets its final name.
  TRY(ctx.err());
  return publishDirectory(work, kCompleteRestorePrefix);
}

}  // namespace

Result<restoreResult> restoreWithVerification(const Context& ctx, const std::filesystem::path& archive,
                                              const std::filesystem::path& target, std::string_view password,
                                              const progressFunc& progress) {
  // Examined before opening, because opening something like a named pipe could block.
  const fileInfo seen = TRY(statPath(archive));
  if (!seen.isRegular()) return Error(kNotRegular);
  fileHandle file = TRY(openRead(archive));
  // Asked again of the open handle, since the path may have come to mean something else in
  // between.
  const fileInfo info = TRY(file.info());
  if (!info.isRegular()) return Error(kNotRegular);

  restoreResult result;
  result.ExternalChecksum = TRY(verifyExternalChecksum(ctx, file, archive, progress));
  reportProgress(progress, {.Activity = std::string(kUnlocking), .Path = {}, .Done = 0, .Total = 0});
  std::int64_t done = 0;
  // Counts bytes of the encrypted file, the same unit as info.Size, so Done and Total match. The
  // decryptor keeps reading through this reader during extraction, so it must outlive plain.
  operationReader encrypted(ctx, file, [&](std::int64_t n) {
    done += n;
    reportProgress(progress, {.Activity = std::string(kRestoring), .Path = {}, .Done = done, .Total = info.Size});
  });
  age::decryptor plain = TRY(openArchive(encrypted, password));

  const std::filesystem::path folder = TRY(canonicalDirectory(target));
  const std::filesystem::path work = TRY(makeTempDir(folder, kRestoreWorkPrefix));
  const Result<std::filesystem::path> published = restoreInto(ctx, work, plain, progress, result);
  if (!published) return removePartial(work, published.error());
  result.Output = pathText(*published);
  return result;
}

}  // namespace custodex
