// The cryptographic primitives of the program behind one small interface, free of any library's
// types, so that the backend can differ per platform (OpenSSL libcrypto on Linux).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/bytes.hpp"
#include "base/result.hpp"

namespace custodex::crypto {

using Digest = std::array<std::uint8_t, 32>;
using Key = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 12>;
inline constexpr std::size_t kTagSize = 16;

// Streaming SHA-256. finish() ends the stream; the object is then reset for a new one.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(ByteView bytes);
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Digest sha256(ByteView bytes);

// Streaming HMAC-SHA-256.
class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key);
  ~HmacSha256();
  HmacSha256(HmacSha256&&) noexcept;
  HmacSha256& operator=(HmacSha256&&) noexcept;
  void update(ByteView bytes);
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Digest hmacSha256(ByteView key, ByteView data);

// Compares in time independent of where the inputs differ.
bool constantTimeEqual(ByteView a, ByteView b);

// HKDF-SHA-256 (extract and expand); length at most 255 * 32.
Result<Bytes> hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length);

// ChaCha20-Poly1305 (RFC 8439) with one key for many messages.
class ChaCha20Poly1305 {
 public:
  explicit ChaCha20Poly1305(const Key& key);
  ~ChaCha20Poly1305();
  ChaCha20Poly1305(ChaCha20Poly1305&&) noexcept;
  ChaCha20Poly1305& operator=(ChaCha20Poly1305&&) noexcept;

  // out must hold plaintext.size() + kTagSize bytes: the ciphertext followed by the tag. out may
  // start at plaintext (encryption in place).
  Result<> seal(const Nonce& nonce, ByteView plaintext, ByteView aad, MutableByteView out);
  // out must hold sealed.size() - kTagSize bytes and may start at sealed. Fails when the tag does not
  // authenticate; out then holds unauthenticated bytes that must not be used.
  Result<> open(const Nonce& nonce, ByteView sealed, ByteView aad, MutableByteView out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The bare ChaCha20 stream (RFC 8439, section 2.4): out = in XOR the keystream of key and nonce from
// block `counter` on. ChaCha20-Poly1305 encrypts its message from block 1, so this decrypts the bytes
// of a sealed message whose tag cannot be checked (they are then unauthenticated). out must be as
// long as in and may be the same memory.
Result<> chacha20Xor(const Key& key, const Nonce& nonce, std::uint32_t counter, ByteView in, MutableByteView out);

// scrypt with cost N = 2^logN, block size r, parallelism p.
Result<Bytes> scrypt(ByteView passphrase, ByteView salt, unsigned logN, unsigned r, unsigned p, std::size_t length);

// Fills the buffer from the system's cryptographic random source.
Result<> randomBytes(MutableByteView out);

// Overwrites secret bytes in a way the compiler cannot leave out.
void wipe(MutableByteView secret);

}  // namespace custodex::crypto
