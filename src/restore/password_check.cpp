/*
 * Tries a password on the first package of an archive: one function finds that package near the
 * loaded manifest or gives an empty path, the other opens its age header and turns the outcome
 * into a verdict.
 */
#include "restore/password_check.hpp"

#include "base/operation_reader.hpp"
#include "formats/age/age.hpp"
#include "platform/paths.hpp"
#include "restore/restore_locate.hpp"

namespace custodex {

std::filesystem::path firstPackageAtHand(const loadedJob& job) {
  if (job.Manifest.Packages.empty()) return {};
  return locatePackage({job.Folder}, job.Manifest.Packages.front(), job.Manifest);
}

passwordVerdict checkPackagePassword(const Context& ctx, const std::filesystem::path& package,
                                     std::string_view password, age::scryptMemo* memo) {
  Result<fileHandle> file = openRead(package);
  if (!file) return passwordVerdict::unchecked;
  operationReader in(ctx, *file);
  // Opening reads the header and the payload nonce only; the payload is never touched here.
  const Result<age::decryptor> opened = age::decryptor::open(in, password, memo);
  if (opened) return passwordVerdict::opens;
  // Only errWrongPassword speaks against the password; another error, such as a failed read, says
  // nothing about it.
  return is(opened.error(), errWrongPassword) ? passwordVerdict::wrong : passwordVerdict::unchecked;
}

}  // namespace custodex
