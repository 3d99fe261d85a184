// The block function works on 32-bit words in host order: the 128*r-byte blocks are converted from
// little-endian once on the way in and once on the way out, so that the inner loops are plain word
// arithmetic the compiler keeps in registers.
#include "formats/crypto/scrypt_core.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "base/format.hpp"
#include "formats/crypto/crypto.hpp"

namespace custodex::crypto {
namespace {

constexpr std::uint32_t rotl(std::uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

// B = Salsa20/8(B xor X), in place on 16 words.
inline void salsaXor(std::uint32_t* b, const std::uint32_t* x) {
  std::uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = b[i] ^= x[i];
  std::uint32_t x0 = w[0], x1 = w[1], x2 = w[2], x3 = w[3], x4 = w[4], x5 = w[5], x6 = w[6], x7 = w[7];
  std::uint32_t x8 = w[8], x9 = w[9], x10 = w[10], x11 = w[11], x12 = w[12], x13 = w[13], x14 = w[14], x15 = w[15];
  for (int round = 0; round < 8; round += 2) {
    // Columns.
    x4 ^= rotl(x0 + x12, 7);
    x8 ^= rotl(x4 + x0, 9);
    x12 ^= rotl(x8 + x4, 13);
    x0 ^= rotl(x12 + x8, 18);
    x9 ^= rotl(x5 + x1, 7);
    x13 ^= rotl(x9 + x5, 9);
    x1 ^= rotl(x13 + x9, 13);
    x5 ^= rotl(x1 + x13, 18);
    x14 ^= rotl(x10 + x6, 7);
    x2 ^= rotl(x14 + x10, 9);
    x6 ^= rotl(x2 + x14, 13);
    x10 ^= rotl(x6 + x2, 18);
    x3 ^= rotl(x15 + x11, 7);
    x7 ^= rotl(x3 + x15, 9);
    x11 ^= rotl(x7 + x3, 13);
    x15 ^= rotl(x11 + x7, 18);
    // Rows.
    x1 ^= rotl(x0 + x3, 7);
    x2 ^= rotl(x1 + x0, 9);
    x3 ^= rotl(x2 + x1, 13);
    x0 ^= rotl(x3 + x2, 18);
    x6 ^= rotl(x5 + x4, 7);
    x7 ^= rotl(x6 + x5, 9);
    x4 ^= rotl(x7 + x6, 13);
    x5 ^= rotl(x4 + x7, 18);
    x11 ^= rotl(x10 + x9, 7);
    x8 ^= rotl(x11 + x10, 9);
    x9 ^= rotl(x8 + x11, 13);
    x10 ^= rotl(x9 + x8, 18);
    x12 ^= rotl(x15 + x14, 7);
    x13 ^= rotl(x12 + x15, 9);
    x14 ^= rotl(x13 + x12, 13);
    x15 ^= rotl(x14 + x13, 18);
  }
  b[0] += x0;
  b[1] += x1;
  b[2] += x2;
  b[3] += x3;
  b[4] += x4;
  b[5] += x5;
  b[6] += x6;
  b[7] += x7;
  b[8] += x8;
  b[9] += x9;
  b[10] += x10;
  b[11] += x11;
  b[12] += x12;
  b[13] += x13;
  b[14] += x14;
  b[15] += x15;
}

// BlockMix: out = BlockMix(in) for blocks of 2r 64-byte parts; the even parts go to the first half of
// out, the odd ones to the second.
void blockMix(const std::uint32_t* in, std::uint32_t* out, unsigned r) {
  std::uint32_t x[16];
  std::memcpy(x, in + (2 * r - 1) * 16, sizeof x);
  for (unsigned i = 0; i < 2 * r; i += 2) {
    salsaXor(x, in + i * 16);
    std::memcpy(out + (i / 2) * 16, x, sizeof x);
    salsaXor(x, in + (i + 1) * 16);
    std::memcpy(out + (r + i / 2) * 16, x, sizeof x);
  }
}

// Integerify(X) mod N: the first 64 bits of the last 64-byte part, for N up to 2^62.
inline std::uint64_t integerify(const std::uint32_t* x, unsigned r, std::uint64_t mask) {
  const std::uint32_t* last = x + (2 * r - 1) * 16;
  return ((std::uint64_t{last[1]} << 32) | last[0]) & mask;
}

inline void xorWords(std::uint32_t* into, const std::uint32_t* from, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) into[i] ^= from[i];
}

// ROMix on one 128*r-byte block b (little-endian bytes), with v holding N blocks and x, y two more.
void roMix(std::uint8_t* b, unsigned r, std::uint64_t n, std::uint32_t* v, std::uint32_t* x, std::uint32_t* y) {
  const std::size_t words = 32 * std::size_t{r};
  for (std::size_t k = 0; k < words; ++k) {
    const std::uint8_t* p = b + 4 * k;
    x[k] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
  // Two steps per turn, so that the result alternates between x and y without copying.
  for (std::uint64_t i = 0; i < n; i += 2) {
    std::memcpy(v + i * words, x, words * 4);
    blockMix(x, y, r);
    std::memcpy(v + (i + 1) * words, y, words * 4);
    blockMix(y, x, r);
  }
  const std::uint64_t mask = n - 1;
  for (std::uint64_t i = 0; i < n; i += 2) {
    xorWords(x, v + integerify(x, r, mask) * words, words);
    blockMix(x, y, r);
    xorWords(y, v + integerify(y, r, mask) * words, words);
    blockMix(y, x, r);
  }
  for (std::size_t k = 0; k < words; ++k) {
    std::uint8_t* p = b + 4 * k;
    p[0] = static_cast<std::uint8_t>(x[k]);
    p[1] = static_cast<std::uint8_t>(x[k] >> 8);
    p[2] = static_cast<std::uint8_t>(x[k] >> 16);
    p[3] = static_cast<std::uint8_t>(x[k] >> 24);
  }
}

// Owns the working memory of one derivation and wipes it, however the derivation ends.
struct wipedWords {
  std::unique_ptr<std::uint32_t[]> words;
  std::size_t count = 0;
  ~wipedWords() {
    if (words) wipe(MutableByteView(reinterpret_cast<std::uint8_t*>(words.get()), count * 4));
  }
};

}  // namespace

Result<Bytes> pbkdf2HmacSha256(ByteView passphrase, ByteView salt, std::uint32_t rounds, std::size_t length) {
  if (rounds == 0 || length == 0 || length / 32 >= std::numeric_limits<std::uint32_t>::max())
    return errorf("PBKDF2: neplatné parametre rounds=%d length=%d", rounds, length);
  HmacSha256 mac(passphrase);
  Bytes out(length);
  Digest u{}, t{};
  for (std::uint32_t block = 1; (block - 1) * std::size_t{32} < length; ++block) {
    const std::uint8_t index[4] = {static_cast<std::uint8_t>(block >> 24), static_cast<std::uint8_t>(block >> 16),
                                   static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
    mac.update(salt);
    mac.update(index);
    u = mac.finish();
    t = u;
    for (std::uint32_t round = 1; round < rounds; ++round) {
      mac.update(u);
      u = mac.finish();
      for (std::size_t k = 0; k < t.size(); ++k) t[k] ^= u[k];
    }
    const std::size_t at = (block - 1) * std::size_t{32};
    std::copy_n(t.begin(), std::min<std::size_t>(32, length - at), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  wipe(u);
  wipe(t);
  return out;
}

Result<Bytes> scryptCore(ByteView passphrase, ByteView salt, unsigned logN, unsigned r, unsigned p,
                         std::size_t length) {
  if (logN < 1 || logN > 62 || r == 0 || p == 0 || length == 0)
    return errorf("scrypt: neplatné parametre N=2^%d r=%d p=%d", logN, r, p);
  const std::uint64_t n = std::uint64_t{1} << logN;
  // RFC 7914's limits (p * r < 2^30, output below 32 * (2^32 - 1) bytes), and memory the address
  // space can hold: N + 2 blocks of 32 * r words.
  constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::size_t>::max() / 2;
  const std::uint64_t blockWords = 32 * std::uint64_t{r};
  if (std::uint64_t{r} * p >= (std::uint64_t{1} << 30) || length / 32 >= 0xffffffffu ||
      n + 2 > kMaxBytes / 4 / blockWords)
    return Error("scrypt: príliš veľké parametre");

  auto b = TRY(pbkdf2HmacSha256(passphrase, salt, 1, 128 * std::size_t{r} * p));
  wipedWords work;
  work.count = static_cast<std::size_t>((n + 2) * blockWords);
  work.words.reset(new (std::nothrow) std::uint32_t[work.count]);
  if (!work.words) {
    wipe(b);
    return errorf("scrypt: nedostatok pamäte pre N=2^%d r=%d (%d MiB)", logN, r, (work.count * 4) >> 20);
  }
  std::uint32_t* v = work.words.get();
  std::uint32_t* x = v + n * blockWords;
  std::uint32_t* y = x + blockWords;
  for (unsigned i = 0; i < p; ++i) roMix(b.data() + 128 * std::size_t{r} * i, r, n, v, x, y);
  auto key = pbkdf2HmacSha256(passphrase, b, 1, length);
  wipe(b);
  return key;
}

}  // namespace custodex::crypto
