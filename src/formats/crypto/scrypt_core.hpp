// scrypt (RFC 7914) of our own: the memory-hard ROMix over BlockMix with Salsa20/8, between two
// one-round PBKDF2-HMAC-SHA-256 steps made on the backend's HMAC. It serves backends whose own scrypt
// is far slower than OpenSSL's (libgcrypt needs about 7 s for the work factor of our archives).
#pragma once

#include "base/bytes.hpp"
#include "base/result.hpp"

namespace custodex::crypto {

// scrypt with cost N = 2^logN, block size r, parallelism p. Takes one block of 128 * r * N bytes for
// the whole derivation, wiped before it is freed; fails without it rather than swapping to disk.
Result<Bytes> scryptCore(ByteView passphrase, ByteView salt, unsigned logN, unsigned r, unsigned p, std::size_t length);

// PBKDF2-HMAC-SHA-256 (RFC 8018) with the given number of rounds, on the backend's HMAC.
Result<Bytes> pbkdf2HmacSha256(ByteView passphrase, ByteView salt, std::uint32_t rounds, std::size_t length);

}  // namespace custodex::crypto
