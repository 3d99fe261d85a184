// The crypto interface on libgcrypt, for the Windows program. Handles are opened once per object and
// reset between messages, so that the hot paths neither open nor allocate. scrypt is our own
// (scrypt_core.hpp): libgcrypt's takes about nine times as long as OpenSSL's.
#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/format.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/crypto/scrypt_core.hpp"

namespace custodex::crypto {
namespace {

// A failure that only a broken libgcrypt can cause (SHA-256 missing, a handle that cannot be opened):
// the program cannot go on without its digests.
[[noreturn]] void gcryptBroken(const char* what, gcry_error_t err) {
  std::fprintf(stderr, "libgcrypt: %s failed: %s\n", what, gcry_strerror(err));
  std::abort();
}

// The library is set up once per process, by whichever thread first needs it: version check (which
// also initialises its subsystems), no secure memory (we wipe our own secrets; the secure pool would
// only print warnings without privileges to lock memory), then initialisation marked finished.
// Function-local statics are initialised exactly once, even when threads race for them.
void ensureReady() {
  static const bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      std::fprintf(stderr, "libgcrypt: version %s or later needed, %s found\n", GCRYPT_VERSION,
                   gcry_check_version(nullptr));
      std::abort();
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

std::string gcryptReason(gcry_error_t err) { return gcry_strerror(err); }

// libgcrypt wants a valid pointer even for zero bytes.
const void* present(ByteView bytes) {
  static const std::uint8_t kNothing = 0;
  return bytes.empty() ? &kNothing : bytes.data();
}

}  // namespace

// ---- SHA-256 ----

struct Sha256::State {
  gcry_md_hd_t hd = nullptr;
  ~State() { gcry_md_close(hd); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  ensureReady();
  if (const gcry_error_t err = gcry_md_open(&state_->hd, GCRY_MD_SHA256, 0)) gcryptBroken("SHA-256 open", err);
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(ByteView bytes) {
  if (!bytes.empty()) gcry_md_write(state_->hd, bytes.data(), bytes.size());
}

Digest Sha256::finish() {
  Digest digest{};
  const unsigned char* result = gcry_md_read(state_->hd, GCRY_MD_SHA256);
  if (result == nullptr) gcryptBroken("SHA-256 read", GPG_ERR_DIGEST_ALGO);
  std::memcpy(digest.data(), result, digest.size());
  gcry_md_reset(state_->hd);
  return digest;
}

Digest sha256(ByteView bytes) {
  ensureReady();
  Digest digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), present(bytes), bytes.size());
  return digest;
}

// ---- HMAC-SHA-256 ----

struct HmacSha256::State {
  gcry_mac_hd_t hd = nullptr;
  ~State() { gcry_mac_close(hd); }
};

HmacSha256::HmacSha256(ByteView key) : state_(std::make_unique<State>()) {
  ensureReady();
  if (const gcry_error_t err = gcry_mac_open(&state_->hd, GCRY_MAC_HMAC_SHA256, 0, nullptr))
    gcryptBroken("HMAC open", err);
  if (const gcry_error_t err = gcry_mac_setkey(state_->hd, present(key), key.size())) gcryptBroken("HMAC key", err);
}
HmacSha256::~HmacSha256() = default;
HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;

void HmacSha256::update(ByteView bytes) {
  if (bytes.empty()) return;
  if (const gcry_error_t err = gcry_mac_write(state_->hd, bytes.data(), bytes.size())) gcryptBroken("HMAC update", err);
}

Digest HmacSha256::finish() {
  Digest mac{};
  std::size_t length = mac.size();
  if (const gcry_error_t err = gcry_mac_read(state_->hd, mac.data(), &length)) gcryptBroken("HMAC final", err);
  if (length != mac.size()) gcryptBroken("HMAC final", GPG_ERR_INV_LENGTH);
  // A reset keeps the key for the next message.
  if (const gcry_error_t err = gcry_mac_reset(state_->hd)) gcryptBroken("HMAC reset", err);
  return mac;
}

Digest hmacSha256(ByteView key, ByteView data) {
  HmacSha256 mac(key);
  mac.update(data);
  return mac.finish();
}

bool constantTimeEqual(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  // Every byte is compared whatever the earlier ones held; volatile keeps the compiler from stopping
  // at the first difference.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

// ---- HKDF (RFC 5869) on our HMAC ----

Result<Bytes> hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length) {
  if (length == 0 || length > 255 * 32) return errorf("HKDF: neplatná dĺžka výstupu %d", length);
  // An absent salt is a string of hash-length zeros.
  const Digest zeros{};
  Digest prk = hmacSha256(salt.empty() ? ByteView(zeros) : salt, secret);
  HmacSha256 expand(prk);
  wipe(prk);
  Bytes out(length);
  Digest t{};
  std::size_t done = 0;
  for (std::uint8_t counter = 1; done < length; ++counter) {
    if (counter > 1) expand.update(t);
    expand.update(info);
    expand.update(ByteView(&counter, 1));
    t = expand.finish();
    const std::size_t n = std::min(t.size(), length - done);
    std::copy_n(t.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  wipe(t);
  return out;
}

// ---- ChaCha20-Poly1305 ----

struct ChaCha20Poly1305::State {
  gcry_cipher_hd_t hd = nullptr;
  ~State() { gcry_cipher_close(hd); }  // the library wipes the key schedule on close

  // Starts one message: a new nonce restarts the Poly1305 state as well.
  Result<> start(const Nonce& nonce, ByteView aad) {
    if (const gcry_error_t err = gcry_cipher_setiv(hd, nonce.data(), nonce.size()))
      return errorf("chacha20poly1305: chyba knižnice (%s)", gcryptReason(err));
    if (!aad.empty())
      if (const gcry_error_t err = gcry_cipher_authenticate(hd, aad.data(), aad.size()))
        return errorf("chacha20poly1305: chyba knižnice (%s)", gcryptReason(err));
    return {};
  }
};

ChaCha20Poly1305::ChaCha20Poly1305(const Key& key) : state_(std::make_unique<State>()) {
  ensureReady();
  if (const gcry_error_t err = gcry_cipher_open(&state_->hd, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0))
    gcryptBroken("ChaCha20-Poly1305 open", err);
  if (const gcry_error_t err = gcry_cipher_setkey(state_->hd, key.data(), key.size()))
    gcryptBroken("ChaCha20-Poly1305 key", err);
}
ChaCha20Poly1305::~ChaCha20Poly1305() = default;
ChaCha20Poly1305::ChaCha20Poly1305(ChaCha20Poly1305&&) noexcept = default;
ChaCha20Poly1305& ChaCha20Poly1305::operator=(ChaCha20Poly1305&&) noexcept = default;

Result<> ChaCha20Poly1305::seal(const Nonce& nonce, ByteView plaintext, ByteView aad, MutableByteView out) {
  if (out.size() != plaintext.size() + kTagSize)
    return Error("chacha20poly1305: výstupná vyrovnávacia pamäť má nesprávnu veľkosť");
  TRY(state_->start(nonce, aad));
  if (!plaintext.empty()) {
    gcry_error_t err = 0;
    gcry_cipher_final(state_->hd);
    // In place is the library's own form: no input, the output buffer encrypted where it lies.
    if (plaintext.data() == out.data())
      err = gcry_cipher_encrypt(state_->hd, out.data(), plaintext.size(), nullptr, 0);
    else
      err = gcry_cipher_encrypt(state_->hd, out.data(), plaintext.size(), plaintext.data(), plaintext.size());
    if (err) return errorf("chacha20poly1305: chyba knižnice (%s)", gcryptReason(err));
  }
  if (const gcry_error_t err = gcry_cipher_gettag(state_->hd, out.data() + plaintext.size(), kTagSize))
    return errorf("chacha20poly1305: chyba knižnice (%s)", gcryptReason(err));
  return {};
}

Result<> ChaCha20Poly1305::open(const Nonce& nonce, ByteView sealed, ByteView aad, MutableByteView out) {
  if (sealed.size() < kTagSize || out.size() != sealed.size() - kTagSize)
    return Error("chacha20poly1305: výstupná vyrovnávacia pamäť má nesprávnu veľkosť");
  // The tag is copied first: out may be the same memory as sealed.
  std::array<std::uint8_t, kTagSize> tag;
  std::copy_n(sealed.end() - kTagSize, kTagSize, tag.begin());
  TRY(state_->start(nonce, aad));
  if (!out.empty()) {
    gcry_error_t err = 0;
    gcry_cipher_final(state_->hd);
    if (sealed.data() == out.data())
      err = gcry_cipher_decrypt(state_->hd, out.data(), out.size(), nullptr, 0);
    else
      err = gcry_cipher_decrypt(state_->hd, out.data(), out.size(), sealed.data(), out.size());
    if (err) return errorf("chacha20poly1305: chyba knižnice (%s)", gcryptReason(err));
  }
  const gcry_error_t err = gcry_cipher_checktag(state_->hd, tag.data(), tag.size());
  if (gcry_err_code(err) == GPG_ERR_CHECKSUM) return Error("chacha20poly1305: overenie pravosti údajov zlyhalo");
  if (err) return errorf("chacha20poly1305: chyba knižnice (%s)", gcryptReason(err));
  return {};
}

// ---- ChaCha20 ----

Result<> chacha20Xor(const Key& key, const Nonce& nonce, std::uint32_t counter, ByteView in, MutableByteView out) {
  if (out.size() != in.size()) return Error("chacha20: výstupná vyrovnávacia pamäť má nesprávnu veľkosť");
  ensureReady();
  struct handleClose {
    void operator()(gcry_cipher_hd_t hd) const { gcry_cipher_close(hd); }
  };
  gcry_cipher_hd_t opened = nullptr;
  if (const gcry_error_t err = gcry_cipher_open(&opened, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_STREAM, 0))
    gcryptBroken("ChaCha20 open", err);
  const std::unique_ptr<gcry_cipher_handle, handleClose> hd(opened);
  if (const gcry_error_t err = gcry_cipher_setkey(hd.get(), key.data(), key.size()))
    return errorf("chacha20: chyba knižnice (%s)", gcryptReason(err));
  // A 16-byte IV is the initial block counter (little-endian) followed by the 12-byte nonce; a 12-byte
  // one would start at block 0.
  std::array<std::uint8_t, 16> iv{};
  for (std::size_t i = 0; i < 4; ++i) iv[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  std::copy(nonce.begin(), nonce.end(), iv.begin() + 4);
  if (const gcry_error_t err = gcry_cipher_setiv(hd.get(), iv.data(), iv.size()))
    return errorf("chacha20: chyba knižnice (%s)", gcryptReason(err));
  if (in.empty()) return {};
  gcry_error_t err = 0;
  if (in.data() == out.data())
    err = gcry_cipher_encrypt(hd.get(), out.data(), out.size(), nullptr, 0);
  else
    err = gcry_cipher_encrypt(hd.get(), out.data(), out.size(), in.data(), in.size());
  if (err) return errorf("chacha20: chyba knižnice (%s)", gcryptReason(err));
  return {};
}

// ---- scrypt ----

Result<Bytes> scrypt(ByteView passphrase, ByteView salt, unsigned logN, unsigned r, unsigned p, std::size_t length) {
  return scryptCore(passphrase, salt, logN, r, p, length);
}

// ---- random ----

Result<> randomBytes(MutableByteView out) {
  ensureReady();
  // The strong level is the library's CSPRNG seeded from the system's source (getrandom on Linux,
  // the system's generator on Windows); the very strong level adds nothing for keys of this size.
  if (!out.empty()) gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
  return {};
}

void wipe(MutableByteView secret) {
  if (secret.empty()) return;
  std::memset(secret.data(), 0, secret.size());
  // The barrier tells the compiler the zeros are read, so the memset of a dying buffer stays.
  __asm__ __volatile__("" : : "r"(secret.data()) : "memory");
}

}  // namespace custodex::crypto
