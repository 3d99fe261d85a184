// Throughput of our crypto wrapper beside `openssl speed` on the same machine, on 1 MiB blocks:
// SHA-256 hashing and ChaCha20-Poly1305 sealing. The wrapper should reach at least 95 % of OpenSSL's
// own figure; anything less means per-call overhead on a hot path.
//
// Like `openssl speed` (without -elapsed), the rate is measured against the process's user CPU time,
// so that other work on the machine does not skew the comparison.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/bytes.hpp"
#include "formats/crypto/crypto.hpp"

#include "openssl_speed.hpp"

namespace {

using namespace benchfixture;

using namespace custodex;

constexpr std::size_t kBlock = 1 << 20;
constexpr double kSeconds = 2.0;

// Runs step on 1 MiB blocks for kSeconds of user CPU time and returns bytes per second.
template <class F>
double measure(F&& step) {
  for (int i = 0; i < 8; ++i) step(i);  // warm caches and lazy initialisation
  const double start = userSeconds();
  std::uint64_t blocks = 0;
  double elapsed = 0;
  do {
    for (int i = 0; i < 16; ++i) step(static_cast<int>(blocks++));
    elapsed = userSeconds() - start;
  } while (elapsed < kSeconds);
  return static_cast<double>(blocks * kBlock) / elapsed;
}

bool report(const char* name, double ours, const std::optional<double>& reference) {
  std::printf("%-34s custodex %8.1f MB/s", name, ours / 1e6);
  if (!reference) {
    std::printf("   openssl speed: no figure\n");
    return false;
  }
  const double ratio = ours / *reference;
  std::printf("   openssl speed %8.1f MB/s   %5.1f %%%s\n", *reference / 1e6, ratio * 100,
              ratio < 0.95 ? "   BELOW 95 %" : "");
  return ratio >= 0.95;
}

}  // namespace

int main() {
  Bytes block(kBlock + crypto::kTagSize);
  if (!crypto::randomBytes(block)) {
    std::fprintf(stderr, "random source failed\n");
    return 1;
  }
  const ByteView plain = ByteView(block).first(kBlock);

  crypto::Sha256 hash;
  const double sha = measure([&](int) { hash.update(plain); });
  (void)hash.finish();
  const auto shaReference = opensslSpeed("sha256");

  crypto::Key key{};
  (void)crypto::randomBytes(key);
  crypto::ChaCha20Poly1305 aead(key);
  crypto::Nonce nonce{};
  bool sealFailed = false;
  const double seal = measure([&](int i) {
    nonce[0] = static_cast<std::uint8_t>(i);
    nonce[1] = static_cast<std::uint8_t>(i >> 8);
    // In place, as the age encryptor seals its chunks (and as `openssl speed` encrypts).
    sealFailed |= !aead.seal(nonce, plain, {}, block);
  });
  if (sealFailed) {
    std::fprintf(stderr, "sealing failed\n");
    return 1;
  }
  const auto sealReference = opensslSpeed("-evp chacha20-poly1305");

  std::printf("1 MiB blocks, %.0f s of user CPU time each\n", kSeconds);
  const bool shaOk = report("SHA-256", sha, shaReference);
  const bool sealOk = report("ChaCha20-Poly1305 seal", seal, sealReference);
  return shaOk && sealOk ? 0 : 2;
}
