// scrypt at the work factor of our archives (N = 2^18, r = 8, p = 1): our own core (the one the
// Windows program's libgcrypt backend uses) beside OpenSSL's, on the same machine. The core should
// take at most 1.5 times OpenSSL's time. Times are user CPU seconds, the best of a few runs, so that
// other work on the machine does not skew the comparison.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "base/bytes.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/crypto/scrypt_core.hpp"

#include "openssl_speed.hpp"

namespace {

using namespace custodex;

constexpr unsigned kLogN = 18;
constexpr int kRuns = 3;

template <class F>
double best(F&& derive) {
  double fastest = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const double start = benchfixture::userSeconds();
    if (!derive()) return -1;
    fastest = std::min(fastest, benchfixture::userSeconds() - start);
  }
  return fastest;
}

}  // namespace

int main() {
  const ByteView passphrase = asBytes("correct horse battery staple");
  const ByteView salt = asBytes("0123456789abcdef");
  Bytes ourKey, theirKey(32);

  const double ours = best([&] {
    auto key = crypto::scryptCore(passphrase, salt, kLogN, 8, 1, 32);
    if (key) ourKey = *key;
    return key.has_value();
  });
  const double theirs = best([&] {
    return EVP_PBE_scrypt(reinterpret_cast<const char*>(passphrase.data()), passphrase.size(), salt.data(), salt.size(),
                          std::uint64_t{1} << kLogN, 8, 1, std::uint64_t{1} << 30, theirKey.data(),
                          theirKey.size()) == 1;
  });
  if (ours < 0 || theirs < 0 || ourKey != theirKey) {
    std::fprintf(stderr, "scrypt failed or the two keys differ\n");
    return 1;
  }
  const double ratio = ours / theirs;
  std::printf("scrypt N=2^%u r=8 p=1   custodex core %6.3f s   OpenSSL %6.3f s   %4.2fx%s\n", kLogN, ours, theirs,
              ratio, ratio > 1.5 ? "   ABOVE 1.5x" : "");
  return ratio <= 1.5 ? 0 : 2;
}
