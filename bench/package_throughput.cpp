// Throughput of writing one large package and reading it back, in both modes, beside what the same
// machine allows: `openssl speed` for SHA-256 and ChaCha20-Poly1305 and the `tar -cf - | age -p`
// pipeline on the same input. Also the peak resident memory, which must not grow with the input.
//
// Writing a STANDARD package hashes every byte twice (the entry's digest and the package file's
// digest), so two SHA-256 passes per byte bound its computation; PRIVATE adds the encryption. Rates
// are given per second of wall time and per second of this process's user CPU time, the way
// `openssl speed` counts; the targets are judged on the user CPU rate. The kernel's share (reading,
// writing and flushing the files) is shown as system seconds beside them, and a plain copy with a
// flush and no hashing shows what the file system alone costs: on a shared or virtual machine it
// varies with whoever else writes back dirty pages at the time.
//
// Usage: bench_package_throughput [MiB]   (default 2048; the input is made once in a temp folder)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "formats/crypto/crypto.hpp"
#include "names/source_scan.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "package/package_reader.hpp"
#include "package/package_writer.hpp"
#include "package/planning.hpp"
#include "package/split_hash.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"

#include "openssl_speed.hpp"

namespace {

using namespace benchfixture;

using namespace custodex;
namespace fs = std::filesystem;

constexpr std::size_t kBlock = 1 << 20;
constexpr std::string_view kPassphrase = "benchmark passphrase";

struct clockReading {
  std::chrono::steady_clock::time_point Wall;
  double User = 0;    // seconds of this process in user mode
  double System = 0;  // and in the kernel
};

clockReading now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {std::chrono::steady_clock::now(), seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

struct timing {
  double Wall = 0;
  double User = 0;
  double System = 0;
};

timing since(const clockReading& start) {
  const clockReading end = now();
  return {std::chrono::duration<double>(end.Wall - start.Wall).count(), end.User - start.User,
          end.System - start.System};
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

[[noreturn]] void fail(const char* what, const Error& err) {
  std::fprintf(stderr, "%s: %s\n", what, err.message().c_str());
  std::exit(1);
}

template <class T>
T check(Result<T> r, const char* what) {
  if (!r) fail(what, r.error());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// Blocks of random bytes that differ from each other, flushed to the disk so that their write-back
// does not run during the measurements; they stay in the page cache.
void makeInput(const fs::path& file, std::size_t mib) {
  Bytes block(kBlock);
  check(crypto::randomBytes(block), "random");
  fileHandle out = check(createExclusive(file), "create input");
  for (std::size_t i = 0; i < mib; ++i) {
    for (std::size_t k = 0; k < sizeof i; ++k) block[k] = static_cast<std::uint8_t>(i >> (8 * k));
    check(out.write(block), "write input");
  }
  check(out.sync(), "sync input");
  check(out.close(), "close input");
}

// Reads the input once more so that the page cache is warm whatever happened since it was made.
void warm(const fs::path& file) {
  fileHandle in = check(openRead(file), "open input");
  Bytes block(kBlock);
  while (check(in.read(block), "read input") > 0) {
  }
}

// The file system's share: the input copied to a new file in 1 MiB blocks and flushed to the disk,
// with no hashing. Writing a package cannot be faster than this on one thread.
timing durableCopy(const fs::path& input, const fs::path& work) {
  const fs::path target = work / "copy.bin";
  const clockReading start = now();
  {
    fileHandle in = check(openRead(input), "open input");
    fileHandle out = check(createExclusive(target), "create copy");
    Bytes block(kBlock);
    for (;;) {
      const std::size_t n = check(in.read(block), "read input");
      if (n == 0) break;
      check(out.write(ByteView(block).first(n)), "write copy");
    }
    check(out.sync(), "sync copy");
    check(out.close(), "close copy");
  }
  const timing t = since(start);
  check(removeFile(target), "remove copy");
  return t;
}

// `tar -cf - | age -p -o /dev/null` on the input folder; age reads its passphrase (twice) from the
// terminal that expect gives it. Wall seconds, or none when the pipeline failed.
std::optional<double> tarAgePipeline(const fs::path& work, const fs::path& parent, const std::string& name) {
  const fs::path script = work / "pipeline.exp";
  std::ofstream(script) << "set timeout 3600\n"
                           "log_user 0\n"
                           "spawn -noecho sh -c {tar -cf - -C '"
                        << parent.string() << "' '" << name
                        << "' | age -p -o /dev/null}\n"
                           "expect {\n"
                           "  -re {passphrase[^:]*:} { send -- {"
                        << kPassphrase
                        << "}; send \"\\r\"; exp_continue }\n"
                           "  timeout { exit 97 }\n"
                           "  eof\n"
                           "}\n"
                           "lassign [wait] pid spawnid oserr status\n"
                           "exit $status\n";
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(("expect -f '" + script.string() + "' </dev/null").c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) return std::nullopt;
  return seconds;
}

// One key derivation at the work factor of our packages: the fixed cost of every PRIVATE package.
timing scryptCost() {
  Bytes salt(16);
  check(crypto::randomBytes(salt), "random");
  const clockReading start = now();
  check(crypto::scrypt(asBytes(kPassphrase), salt, 18, 8, 1, 32), "scrypt");
  return since(start);
}

struct modeResult {
  timing Write;
  timing Read;
  std::int64_t PackageBytes = 0;
  double PeakMiB = 0;
};

modeResult runMode(const sourcePlan& plan, const fs::path& work, bool isPrivate) {
  creationOptions options;
  options.Private = isPrivate;
  if (isPrivate) options.Passphrase = secretText(kPassphrase);
  auto packages = check(planPackages(Context(), plan, isPrivate, 0), "plan");
  check(hashSplitSources(Context(), plan, packages), "hash split sources");
  if (packages.size() != 1) {
    std::fprintf(stderr, "expected one package, planned %zu\n", packages.size());
    std::exit(1);
  }
  const packageManifest record{.Schema = std::string(kPackageSchema),
                               .FormatVersion = kPackageFormatVersion,
                               .ArchiveID = "0123456789abcdef0123456789abcdef",
                               .PackageIndex = 1,
                               .PackageCount = 1,
                               .Encryption = std::string(encryptionName(isPrivate)),
                               .Entries = {}};
  const fs::path file = work / packageFileName(1, isPrivate);

  modeResult result;
  const clockReading writeStart = now();
  const packageInfo info =
      check(writePackage(Context(),
                         {.Plan = plan, .Package = packages[0], .Record = record, .Output = file, .Options = options}),
            "write package");
  result.Write = since(writeStart);
  result.PackageBytes = info.SizeBytes;

  const clockReading readStart = now();
  check(readPackageFile(Context(), {.Path = file, .Passphrase = options.Passphrase.view(), .Listed = &info}),
        "read package back");
  result.Read = since(readStart);
  result.PeakMiB = peakResidentMiB();
  check(removeFile(file), "remove package");
  return result;
}

void line(const char* name, double bytes, const timing& t) {
  std::printf("%-36s %8.1f MB/s wall ", name, bytes / t.Wall / 1e6);
  if (t.User >= 0.05) {
    std::printf("%8.1f MB/s user CPU", bytes / t.User / 1e6);
  } else {
    std::printf("%22s", "");
  }
  std::printf("   %6.2f s wall %6.2f s user %6.2f s system\n", t.Wall, t.User, t.System);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
  if (mib == 0) {
    std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
    return 2;
  }
  tempDir work = check(tempDir::make({}, "custodex-bench-"), "temp folder");
  const fs::path source = work.path() / "vstup";
  check(makeDir(source), "input folder");
  std::printf("input: %zu MiB in %s\n", mib, source.c_str());
  makeInput(source / "veľký.bin", mib);
  warm(source / "veľký.bin");
  const double inputMiB = peakResidentMiB();

  sourcePlan plan = check(scanSources(Context(), {source.string()}, ""), "scan");
  const modeResult standard = runMode(plan, work.path(), false);
  const modeResult secret = runMode(plan, work.path(), true);
  plan.close();
  const timing copy = durableCopy(source / "veľký.bin", work.path());

  const timing scrypt = scryptCost();
  const auto sha = opensslSpeed("sha256");
  const auto chacha = opensslSpeed("-evp chacha20-poly1305");
  const auto pipeline = tarAgePipeline(work.path(), work.path(), "vstup");

  const double bytes = static_cast<double>(mib * kBlock);
  std::printf("\n");
  line("copy + fsync, no hashing", bytes, copy);
  line("writePackage STANDARD", bytes, standard.Write);
  line("readPackageFile STANDARD (verify)", bytes, standard.Read);
  line("writePackage PRIVATE (incl. scrypt)", bytes, secret.Write);
  line("readPackageFile PRIVATE (verify)", bytes, secret.Read);
  if (sha) std::printf("%-36s %8.1f MB/s\n", "openssl speed sha256", *sha / 1e6);
  if (chacha) std::printf("%-36s %8.1f MB/s\n", "openssl speed chacha20-poly1305", *chacha / 1e6);
  if (pipeline) {
    std::printf("%-36s %8.1f MB/s wall  (%.2f s, incl. age's scrypt)\n", "tar -cf - | age -p > /dev/null",
                bytes / *pipeline / 1e6, *pipeline);
  } else {
    std::printf("%-36s failed\n", "tar -cf - | age -p > /dev/null");
  }
  std::printf(
      "peak resident memory: %.1f MiB after making the input, %.1f MiB after STANDARD, %.1f MiB after PRIVATE\n",
      inputMiB, standard.PeakMiB, secret.PeakMiB);

  bool ok = true;
  if (sha) {
    const double bound = *sha / 2;
    const double rate = bytes / standard.Write.User;
    std::printf(
        "STANDARD write: %.1f %% of the two-SHA-256-pass bound (%.1f MB/s) per user CPU second, target 80 %%%s\n",
        rate / bound * 100, bound / 1e6, rate >= 0.8 * bound ? "" : "   BELOW TARGET");
    std::printf("STANDARD write: %.1f %% of that bound in wall time; the plain copy with flush alone reaches %.1f %%\n",
                bytes / standard.Write.Wall / bound * 100, bytes / copy.Wall / bound * 100);
    ok = ok && rate >= 0.8 * bound;
  }
  const double privateRate = bytes / secret.Write.User;
  std::printf("PRIVATE write: %.2f GB/s per user CPU second (scrypt included), %.2f GB/s wall, target 0.55 GB/s%s\n",
              privateRate / 1e9, bytes / secret.Write.Wall / 1e9, privateRate >= 0.55e9 ? "" : "   BELOW TARGET");
  std::printf("PRIVATE write without the one scrypt derivation (%.2f s user): %.2f GB/s per user CPU second\n",
              scrypt.User, bytes / (secret.Write.User - scrypt.User) / 1e9);
  ok = ok && privateRate >= 0.55e9;
  const double memoryLimit = 256 + 64;
  std::printf("memory: peak %.1f MiB, limit %.0f MiB (scrypt's 256 MiB + 64 MiB)%s\n", secret.PeakMiB, memoryLimit,
              secret.PeakMiB <= memoryLimit ? "" : "   ABOVE LIMIT");
  ok = ok && secret.PeakMiB <= memoryLimit;
  return ok ? 0 : 2;
}
