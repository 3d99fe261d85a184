// The passphrase recipient of age: the file key sealed under a key that scrypt derives from the
// passphrase and a fresh salt. The work factor (log2 of the scrypt cost) is written in the stanza.
#pragma once

#include <span>
#include <string_view>

#include "base/result.hpp"
#include "formats/age/header.hpp"

namespace custodex::age {

// Wraps the file key for the passphrase with scrypt cost 2^workFactor.
Result<stanza> scryptStanza(const fileKey& key, std::string_view passphrase, unsigned workFactor);

// The file key from the header's stanzas. The header must hold exactly one scrypt stanza; a work
// factor above maxWorkFactor is refused before any key derivation, so that a hostile file cannot make
// us spend gigabytes and minutes. A passphrase that does not unwrap the key fails with "incorrect
// passphrase".
Result<fileKey> unwrapScrypt(std::span<const stanza> stanzas, std::string_view passphrase,
                             unsigned maxWorkFactor);

}  // namespace custodex::age
