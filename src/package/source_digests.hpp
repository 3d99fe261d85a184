// The content digests of the scanned files as the source proof at the start of a creation run read
// them, by position in the plan (folders, and files the proof did not read, have none). The package
// writer takes a whole file's digest from here instead of hashing the file again as it copies it:
// the package's read-back hashes every entry from the package itself, so a file that no longer holds
// the proven bytes cannot pass unnoticed.
#pragma once

#include <optional>
#include <vector>

#include "formats/crypto/crypto.hpp"

namespace custodex {

using sourceDigests = std::vector<std::optional<crypto::Digest>>;

}  // namespace custodex
