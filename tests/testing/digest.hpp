// Test helper: SHA-256 digests in lower-case hex of bytes in memory. The digest comes from our crypto
// library, so only test programs of modules that link custodex_crypto may include this header (the
// digest of a file as the system's sha256sum reports it is in testing/sha256sum.hpp).
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "formats/crypto/crypto.hpp"

namespace custodex::testing {

inline std::string digestOf(std::string_view data) { return hexEncode(crypto::sha256(asBytes(data))); }

}  // namespace custodex::testing
