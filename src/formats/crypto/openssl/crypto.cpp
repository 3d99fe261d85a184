// The crypto interface on OpenSSL libcrypto 3. Algorithms are fetched once per process and contexts
// live as long as their objects, so that the hot paths (hashing and sealing chunks) neither fetch nor
// allocate.
#include "formats/crypto/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "base/format.hpp"

namespace custodex::crypto {
namespace {

// A failure that only a broken OpenSSL installation can cause (SHA-256 missing, a context that cannot
// be initialised): the program cannot go on without its digests.
[[noreturn]] void opensslBroken(const char* what) {
  std::fprintf(stderr, "OpenSSL: %s failed\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

// The most recent OpenSSL error as text, cleared from the thread's queue.
std::string opensslReason() {
  const unsigned long code = ERR_get_error();
  // Drops whatever else is queued, so that a later failure on this thread does not report
  // leftovers of this one.
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The deleters carry no state, so a unique_ptr with one of them stays as small as a raw pointer.
struct mdFree {
  void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};
struct macFree {
  void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
};
struct cipherFree {
  void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
struct kdfFree {
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct kdfCtxFree {
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};

// The function-local static is fetched on the first call, even when several threads arrive
// together, and released at process exit. Callers borrow the pointer and must not free it; the
// other cached algorithms below follow the same rule.
const EVP_MD* sha256Algorithm() {
  static const std::unique_ptr<EVP_MD, mdFree> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!md) opensslBroken("fetching SHA256");
  return md.get();
}

EVP_MAC* hmacAlgorithm() {
  static const std::unique_ptr<EVP_MAC, macFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) opensslBroken("fetching HMAC");
  return mac.get();
}

const EVP_CIPHER* chachaAlgorithm() {
  static const std::unique_ptr<EVP_CIPHER, cipherFree> cipher(EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr));
  if (!cipher) opensslBroken("fetching ChaCha20-Poly1305");
  return cipher.get();
}

const EVP_CIPHER* chachaStreamAlgorithm() {
  static const std::unique_ptr<EVP_CIPHER, cipherFree> cipher(EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr));
  if (!cipher) opensslBroken("fetching ChaCha20");
  return cipher.get();
}

struct cipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

// Fetches anew on each call and hands ownership to the caller, so it belongs only in the static
// initialisers below, which call it once per algorithm.
EVP_KDF* kdfAlgorithm(const char* name) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, name, nullptr);
  if (kdf == nullptr) opensslBroken(name);
  return kdf;
}

EVP_KDF* hkdfAlgorithm() {
  static const std::unique_ptr<EVP_KDF, kdfFree> kdf(kdfAlgorithm("HKDF"));
  return kdf.get();
}

EVP_KDF* scryptAlgorithm() {
  static const std::unique_ptr<EVP_KDF, kdfFree> kdf(kdfAlgorithm("SCRYPT"));
  return kdf.get();
}

// OpenSSL takes octet strings as non-const void*; it only reads them. An empty view may have no
// storage at all, yet an empty passphrase or salt must still be passed as present.
OSSL_PARAM octets(const char* key, ByteView bytes) {
  // Static because the returned OSSL_PARAM keeps the address and is read after this function has
  // returned. With size 0 the byte itself is not part of the value.
  static const std::uint8_t kNothing = 0;
  const std::uint8_t* data = bytes.empty() ? &kNothing : bytes.data();
  return OSSL_PARAM_construct_octet_string(key, const_cast<std::uint8_t*>(data), bytes.size());
}

// Shared last step of HKDF and scrypt. The params array must end with OSSL_PARAM_construct_end,
// and everything it points to must live until this returns. A failed derivation is an Error, since
// the parameters come from the caller; only a failed context allocation throws.
Result<Bytes> deriveKey(EVP_KDF* kdf, const OSSL_PARAM* params, std::size_t length, const char* name) {
  const std::unique_ptr<EVP_KDF_CTX, kdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
  if (!ctx) throw std::bad_alloc();
  Bytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) <= 0)
    return errorf("%s: odvodenie kľúča zlyhalo (%s)", name, opensslReason());
  return out;
}

}  // namespace

// ---- SHA-256 ----

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  // Also runs when the constructor throws after a failed allocation; freeing a null context does
  // nothing.
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr) throw std::bad_alloc();
  // Leaves the context ready for input, the state that update expects and that finish restores.
  if (EVP_DigestInit_ex2(state_->ctx, sha256Algorithm(), nullptr) != 1) opensslBroken("SHA-256 init");
}
Sha256::~Sha256() = default;
// A move takes state_ along and leaves the source null, so a moved-from object may only be
// destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

// Successive calls hash the concatenation of their inputs: "ab" then "c" gives the digest of
// "abc". An empty view adds nothing and may have no storage, so it never reaches OpenSSL.
void Sha256::update(ByteView bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) opensslBroken("SHA-256 update");
}

// Returns the digest of everything since construction or the previous finish, then starts an empty
// message, so one object can hash many chunks in turn.
Digest Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size())
    opensslBroken("SHA-256 final");
  // Reinitialising keeps the fetched algorithm: no lookup, no allocation.
  if (EVP_DigestInit_ex2(state_->ctx, nullptr, nullptr) != 1) opensslBroken("SHA-256 init");
  return digest;
}

Digest sha256(ByteView bytes) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256Algorithm(), nullptr) != 1)
    opensslBroken("SHA-256");
  return digest;
}

// ---- HMAC-SHA-256 ----

struct HmacSha256::State {
  EVP_MAC_CTX* ctx = nullptr;
  ~State() { EVP_MAC_CTX_free(ctx); }
};

// Keys the context once; finish then reuses that key for each following message.
HmacSha256::HmacSha256(ByteView key) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MAC_CTX_new(hmacAlgorithm());
  if (state_->ctx == nullptr) throw std::bad_alloc();
  // A writable array, because the parameter constructor takes a non-const char*. The length 0
  // passed below makes OpenSSL measure the string itself.
  char digestName[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
      OSSL_PARAM_construct_end(),
  };
  static const std::uint8_t kNothing = 0;
  // A null key pointer would tell EVP_MAC_init that no key is being set, so an empty key is passed
  // as a valid address with length 0.
  const std::uint8_t* keyData = key.empty() ? &kNothing : key.data();
  if (EVP_MAC_init(state_->ctx, keyData, key.size(), params) != 1) opensslBroken("HMAC init");
}
HmacSha256::~HmacSha256() = default;
HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;

void HmacSha256::update(ByteView bytes) {
  if (bytes.empty()) return;
  if (EVP_MAC_update(state_->ctx, bytes.data(), bytes.size()) != 1) opensslBroken("HMAC update");
}

// Ends one message and begins the next under the same key. pbkdf2HmacSha256 depends on this: it
// calls update and finish on a single object for every round.
Digest HmacSha256::finish() {
  Digest mac{};
  std::size_t length = 0;
  if (EVP_MAC_final(state_->ctx, mac.data(), &length, mac.size()) != 1 || length != mac.size())
    opensslBroken("HMAC final");
  // Without a new key OpenSSL restarts with the key it already holds.
  if (EVP_MAC_init(state_->ctx, nullptr, 0, nullptr) != 1) opensslBroken("HMAC init");
  return mac;
}

Digest hmacSha256(ByteView key, ByteView data) {
  HmacSha256 mac(key);
  mac.update(data);
  return mac.finish();
}

// The running time depends on the length but not on where the contents differ, so a MAC comparison
// does not reveal how many leading bytes matched. Unequal lengths return at once, so the length
// itself is not hidden.
bool constantTimeEqual(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// ---- HKDF ----

Result<Bytes> hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length) {
  // HKDF numbers its output blocks with one byte, which allows at most 255 blocks of 32 bytes, or
  // 8160 bytes, with SHA-256.
  if (length == 0 || length > 255 * 32) return errorf("HKDF: neplatná dĺžka výstupu %d", length);
  char digestName[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
      octets(OSSL_KDF_PARAM_KEY, secret),
      octets(OSSL_KDF_PARAM_SALT, salt),
      octets(OSSL_KDF_PARAM_INFO, info),
      OSSL_PARAM_construct_end(),
  };
  return deriveKey(hkdfAlgorithm(), params, length, "HKDF");
}

// ---- ChaCha20-Poly1305 ----

struct ChaCha20Poly1305::State {
  EVP_CIPHER_CTX* ctx = nullptr;
  // Kept beside the context because start sets the key anew for every message; the destructor
  // wipes this copy.
  Key key{};
  ~State() {
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key.data(), key.size());
  }

  // Starts one message. Setting the key again costs a copy of 32 bytes for this cipher and lets one
  // context serve both directions.
  Result<> start(const Nonce& nonce, int encrypt, ByteView aad) {
    // The null cipher keeps the algorithm chosen in the constructor; only key, nonce and direction
    // are replaced, which also discards a message that was left half done.
    if (EVP_CipherInit_ex2(ctx, nullptr, key.data(), nonce.data(), encrypt, nullptr) != 1)
      return errorf("chacha20poly1305: chyba knižnice (%s)", opensslReason());
    while (!aad.empty()) {
      const std::size_t n = std::min<std::size_t>(aad.size(), INT_MAX);
      int written = 0;
      // A null output pointer marks the input as additional data: authenticated, not encrypted. It
      // must all be fed before the first call of process. The length is an int, hence the pieces
      // of at most INT_MAX bytes.
      if (EVP_CipherUpdate(ctx, nullptr, &written, aad.data(), static_cast<int>(n)) != 1)
        return errorf("chacha20poly1305: chyba knižnice (%s)", opensslReason());
      aad = aad.subspan(n);
    }
    return {};
  }

  // Encrypts or decrypts, as start decided. The cipher works as a stream, so each piece yields as
  // many bytes as it takes in and out advances by n; the caller provides room for in.size() bytes.
  Result<> process(ByteView in, std::uint8_t* out) {
    while (!in.empty()) {
      const std::size_t n = std::min<std::size_t>(in.size(), INT_MAX);
      int written = 0;
      if (EVP_CipherUpdate(ctx, out, &written, in.data(), static_cast<int>(n)) != 1)
        return errorf("chacha20poly1305: chyba knižnice (%s)", opensslReason());
      in = in.subspan(n);
      out += n;
    }
    return {};
  }
};

ChaCha20Poly1305::ChaCha20Poly1305(const Key& key) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_CIPHER_CTX_new();
  if (state_->ctx == nullptr) throw std::bad_alloc();
  state_->key = key;
  // Sets only the algorithm. Key and nonce follow in start, which also overrides the direction
  // given here.
  if (EVP_CipherInit_ex2(state_->ctx, chachaAlgorithm(), nullptr, nullptr, 1, nullptr) != 1)
    opensslBroken("ChaCha20-Poly1305 init");
}
ChaCha20Poly1305::~ChaCha20Poly1305() = default;
ChaCha20Poly1305::ChaCha20Poly1305(ChaCha20Poly1305&&) noexcept = default;
ChaCha20Poly1305& ChaCha20Poly1305::operator=(ChaCha20Poly1305&&) noexcept = default;

// Writes the ciphertext followed by the tag: 100 bytes of plaintext with a 16-byte tag need
// exactly 116 bytes of out. A nonce must not repeat under the same key, and nothing here checks
// that.
Result<> ChaCha20Poly1305::seal(const Nonce& nonce, ByteView plaintext, ByteView aad, MutableByteView out) {
  if (out.size() != plaintext.size() + kTagSize)
    return Error("chacha20poly1305: výstupná vyrovnávacia pamäť má nesprávnu veľkosť");
  TRY(state_->start(nonce, 1, aad));
  TRY(state_->process(plaintext, out.data()));
  int written = 0;
  std::uint8_t* tag = out.data() + plaintext.size();
  // Finishing produces no further ciphertext but completes the tag, which can be read only
  // afterwards.
  if (EVP_CipherFinal_ex(state_->ctx, tag, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(state_->ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
    return errorf("chacha20poly1305: chyba knižnice (%s)", opensslReason());
  return {};
}

// Decrypts into out before the tag has been verified, so the contents of out count only once this
// returns success.
Result<> ChaCha20Poly1305::open(const Nonce& nonce, ByteView sealed, ByteView aad, MutableByteView out) {
  // The minimum size is tested first, as the subtraction would wrap around for input shorter than
  // a tag.
  if (sealed.size() < kTagSize || out.size() != sealed.size() - kTagSize)
    return Error("chacha20poly1305: výstupná vyrovnávacia pamäť má nesprávnu veľkosť");
  // The tag is copied first: out may be the same memory as sealed.
  std::array<std::uint8_t, kTagSize> tag;
  std::copy_n(sealed.end() - kTagSize, kTagSize, tag.begin());
  TRY(state_->start(nonce, 0, aad));
  // The expected tag has to be in place before EVP_CipherFinal_ex, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(state_->ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
    return errorf("chacha20poly1305: chyba knižnice (%s)", opensslReason());
  TRY(state_->process(sealed.first(out.size()), out.data()));
  int written = 0;
  if (EVP_CipherFinal_ex(state_->ctx, nullptr, &written) != 1) {
    // A mismatch is an ordinary outcome with its own message, so OpenSSL's queue is emptied to
    // keep it out of later reports.
    ERR_clear_error();
    return Error("chacha20poly1305: overenie pravosti údajov zlyhalo");
  }
  return {};
}

// ---- ChaCha20 ----

Result<> chacha20Xor(const Key& key, const Nonce& nonce, std::uint32_t counter, ByteView in, MutableByteView out) {
  if (out.size() != in.size()) return Error("chacha20: výstupná vyrovnávacia pamäť má nesprávnu veľkosť");
  // OpenSSL takes the initial block counter (little-endian) and the nonce as one 16-byte IV.
  std::array<std::uint8_t, 16> iv{};
  // Lowest byte first: counter 0x01020304 becomes 04 03 02 01, and the nonce fills the 12 bytes
  // after it.
  for (std::size_t i = 0; i < 4; ++i) iv[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  std::copy(nonce.begin(), nonce.end(), iv.begin() + 4);
  const std::unique_ptr<EVP_CIPHER_CTX, cipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();
  if (EVP_CipherInit_ex2(ctx.get(), chachaStreamAlgorithm(), key.data(), iv.data(), 1, nullptr) != 1)
    return errorf("chacha20: chyba knižnice (%s)", opensslReason());
  std::uint8_t* to = out.data();
  while (!in.empty()) {
    const std::size_t n = std::min<std::size_t>(in.size(), INT_MAX);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), to, &written, in.data(), static_cast<int>(n)) != 1)
      return errorf("chacha20: chyba knižnice (%s)", opensslReason());
    in = in.subspan(n);
    to += n;
  }
  return {};
}

// ---- scrypt ----

Result<Bytes> scrypt(ByteView passphrase, ByteView salt, unsigned logN, unsigned r, unsigned p, std::size_t length) {
  // The upper bound keeps the shift below within 64 bits, and a non-zero r is needed for the
  // divisions that follow.
  if (logN < 1 || logN > 62 || r == 0 || p == 0 || length == 0)
    return errorf("scrypt: neplatné parametre N=2^%d r=%d p=%d", logN, r, p);
  const std::uint64_t n = std::uint64_t{1} << logN;
  // OpenSSL refuses to use more memory than maxmem (32 MiB unless told): V takes 128*r*(N+2) bytes
  // and B 128*r*p. Work factor 20, which archives may carry, needs a little over 1 GiB.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Dividing the limit instead of multiplying the operands keeps the test itself from overflowing;
  // the products below then fit in 64 bits.
  if (n + 2 > kMax / 128 / r || p > kMax / 128 / r) return Error("scrypt: príliš veľké parametre");
  const std::uint64_t vBytes = 128 * std::uint64_t{r} * (n + 2);
  const std::uint64_t bBytes = 128 * std::uint64_t{r} * p;
  if (bBytes > kMax - vBytes) return Error("scrypt: príliš veľké parametre");
  std::uint64_t nParam = n;
  // For logN 15, r 8 and p 1, V takes 128*8*32770 = 33556480 bytes and B 1024, together 33557504:
  // just above the 32 MiB default of 33554432.
  std::uint64_t maxmem = vBytes + bBytes;
  // The parameters store addresses, not values, so these copies need the exact widths named below
  // and must live until deriveKey returns.
  std::uint32_t rParam = r;
  std::uint32_t pParam = p;
  const OSSL_PARAM params[] = {
      octets(OSSL_KDF_PARAM_PASSWORD, passphrase),
      octets(OSSL_KDF_PARAM_SALT, salt),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &nParam),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &rParam),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &pParam),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem),
      OSSL_PARAM_construct_end(),
  };
  return deriveKey(scryptAlgorithm(), params, length, "scrypt");
}

// ---- random ----

Result<> randomBytes(MutableByteView out) {
  // RAND_bytes takes an int length, so large requests go in pieces. After an error, out may be
  // partly filled and must not be used.
  while (!out.empty()) {
    const std::size_t n = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1)
      return errorf("zdroj náhodných údajov: chyba knižnice (%s)", opensslReason());
    out = out.subspan(n);
  }
  return {};
}

// OPENSSL_cleanse, unlike a plain memset, is not optimised away when the memory is never read
// again.
void wipe(MutableByteView secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace custodex::crypto
