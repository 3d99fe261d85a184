// The nonce of one STREAM chunk of an age payload: an 11-byte big-endian chunk number, then a byte
// that is 1 for the final chunk only. A chunk can thus be opened on its own, given its number and
// whether it is the last.
#pragma once

#include <cstdint>

#include "formats/crypto/crypto.hpp"

namespace custodex::age {

inline crypto::Nonce chunkNonce(std::uint64_t counter, bool last) {
  crypto::Nonce nonce{};
  for (int i = 10; i >= 3; --i) {
    nonce[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter);
    counter >>= 8;
  }
  nonce[11] = last ? 1 : 0;
  return nonce;
}

}  // namespace custodex::age
