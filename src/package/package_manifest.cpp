/*
 * Turns a package's private flag into its encryption text.
 */
#include "package/package_manifest.hpp"

namespace custodex {

std::string_view encryptionName(bool isPrivate) { return isPrivate ? "age-scrypt" : "none"; }

}  // namespace custodex
