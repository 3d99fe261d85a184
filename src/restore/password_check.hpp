// The password of an encrypted archive, checked before the restore asks for anything else: the age
// header of the first package (its scrypt stanza and header MAC) tells whether the password opens it
// without reading the package itself. A typo is then met at once and can be corrected, instead of
// after the target was chosen and the restore had started.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/context.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

enum class passwordVerdict {
  opens,      // the package's header opens with it
  wrong,      // it does not (errWrongPassword)
  unchecked,  // the package could not be read: the restore will tell
};

// The first package of job when it lies beside the manifest (or in its disc folder there); empty
// when it is on another disc.
std::filesystem::path firstPackageAtHand(const loadedJob& job);

// Opens the age header of the package file with the password. With a memo, the key derived for it
// is kept there for the restore, which then opens that package without deriving it a second time.
passwordVerdict checkPackagePassword(const Context& ctx, const std::filesystem::path& package,
                                     std::string_view password, age::scryptMemo* memo = nullptr);

}  // namespace custodex
