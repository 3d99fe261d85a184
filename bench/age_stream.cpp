// Payload throughput of our age encryptor and decryptor (after the one scrypt derivation of opening),
// beside the ChaCha20-Poly1305 figure of `openssl speed`, which bounds both: age adds a tag per 64 KiB
// chunk and nothing else worth measuring, but unlike `openssl speed` the stream here passes through
// main memory once. Rates are per second of user CPU time, as `openssl speed` counts them.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/bytes.hpp"
#include "base/io.hpp"
#include "formats/age/age.hpp"
#include "formats/crypto/crypto.hpp"

#include "openssl_speed.hpp"

namespace {

using namespace benchfixture;

using namespace custodex;

constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kTotal = 512 * kBlock;
constexpr std::string_view kPassphrase = "benchmark passphrase";

Result<> encryptAll(Writer& out, ByteView block, double* seconds) {
  auto enc = TRY(age::encryptor::open(out, kPassphrase));
  const double start = userSeconds();
  for (std::size_t done = 0; done < kTotal; done += kBlock) TRY(enc.write(block));
  TRY(enc.close());
  *seconds = userSeconds() - start;
  return {};
}

int fail(const char* what, const Error& err) {
  std::fprintf(stderr, "%s: %s\n", what, err.message().c_str());
  return 1;
}

}  // namespace

int main() {
  Bytes block(kBlock);
  if (auto r = crypto::randomBytes(block); !r) return fail("random", r.error());

  // Both directions stream through main memory, as they would through files: the encryptor's output
  // and the decryptor's input do not fit any cache.
  MemoryWriter sink;
  sink.data.reserve(kTotal + kTotal / 64 + 4096);
  double encryptTime = 0;
  if (auto r = encryptAll(sink, block, &encryptTime); !r) return fail("encrypt", r.error());

  MemoryReader source(sink.data);
  auto dec = age::decryptor::open(source, kPassphrase);
  if (!dec) return fail("decryptor", dec.error());
  const double decryptStart = userSeconds();
  std::size_t plain = 0;
  while (true) {
    auto n = dec->read(block);
    if (!n) return fail("decrypt", n.error());
    if (*n == 0) break;
    plain += *n;
  }
  const double decryptTime = userSeconds() - decryptStart;
  if (plain != kTotal) {
    std::fprintf(stderr, "decrypted %zu bytes of %zu\n", plain, kTotal);
    return 1;
  }

  // What merely copying the stream costs, for comparison.
  Bytes copy(sink.data.size());
  const double copyStart = userSeconds();
  std::memcpy(copy.data(), sink.data.data(), sink.data.size());
  const double copyTime = userSeconds() - copyStart;

  const auto reference = opensslSpeed("-evp chacha20-poly1305");
  std::printf("age payload, %zu MiB in 1 MiB writes and reads, in memory\n", kTotal / kBlock);
  const auto line = [&](const char* name, double seconds) {
    const double rate = static_cast<double>(kTotal) / seconds;
    std::printf("%-10s %8.1f MB/s", name, rate / 1e6);
    if (reference)
      std::printf("   %5.1f %% of openssl speed chacha20-poly1305 (%.1f MB/s)", rate / *reference * 100,
                  *reference / 1e6);
    std::printf("\n");
  };
  line("encrypt", encryptTime);
  line("decrypt", decryptTime);
  std::printf("%-10s %8.1f MB/s   (memcpy of the encrypted stream)\n", "copy",
              static_cast<double>(kTotal) / copyTime / 1e6);
  return 0;
}
