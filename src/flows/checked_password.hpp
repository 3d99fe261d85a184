// The password of an encrypted archive, asked until it opens the age header of the archive's first
// file, before the target is chosen: a typo is met at once and the form comes again, instead of a
// failed restore that sends the person back to choosing the archive and the target.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "ui/flow_ui.hpp"

namespace custodex {

// Asks with the unlock form until the password opens the header of file (asking again with a
// line that says it was wrong). With an empty file, or one that cannot be read, the first password
// is taken unchecked and the restore itself finds out. The memo keeps the key the check derived,
// so that the restore opens that file without deriving it again. Errors of the form, the user
// backing out and a cancelled check included, come back unchanged.
Result<secretText> askCheckedPassword(const flowUI& ui, const std::filesystem::path& file,
                                      age::scryptMemo* memo = nullptr);

}  // namespace custodex
