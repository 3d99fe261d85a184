// Read throughput of the disc check on one disc folder with warm page cache, beside
// `sha256sum -c SHA256SUMS.txt` on the same folder: both read every file once and hash it with
// SHA-256, so the tool's rate is what the check should come close to. The check reads in the
// 128 KiB blocks it is bound to and compares against the disc's own manifest and checksum list.
//
// Rates are given per second of wall time and per second of CPU time (user + system of the process
// that did the work), since the machine may be shared.
//
// Usage: bench_check_throughput [MiB]   (default 2048; the disc folder is made in a temp folder)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/time.hpp"
#include "formats/crypto/crypto.hpp"
#include "media/checksums.hpp"
#include "media/verified_write.hpp"
#include "package/job_manifest.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "verify/verification_protocol.hpp"
#include "verify/verification_session.hpp"

namespace {

using namespace custodex;
namespace fs = std::filesystem;

constexpr std::size_t kWriteBlock = 1 << 20;
constexpr std::int64_t kPackageMiB = 256;
constexpr int kRounds = 3;

struct clockReading {
  std::chrono::steady_clock::time_point Wall;
  double Cpu = 0;  // user + system of this process or of its waited-for children
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

clockReading now(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return {std::chrono::steady_clock::now(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

struct timing {
  double Wall = 0;
  double Cpu = 0;
};

timing since(const clockReading& start, int who) {
  const clockReading end = now(who);
  return {std::chrono::duration<double>(end.Wall - start.Wall).count(), end.Cpu - start.Cpu};
}

[[noreturn]] void fail(const char* what, const Error& err) {
  std::fprintf(stderr, "%s: %s\n", what, err.message().c_str());
  std::exit(1);
}

template <class T>
T must(Result<T> r, const char* what) {
  if (!r) fail(what, r.error());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// Content no file system can compress or deduplicate; the digest is taken while writing.
std::string writePackage(const dirHandle& disc, const std::string& name, std::int64_t mib, std::uint64_t seed) {
  fileHandle file = must(createExclusive(disc, "ARCHIV/" + name), "create");
  Bytes block(kWriteBlock);
  crypto::Sha256 sha;
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::int64_t i = 0; i < mib; ++i) {
    for (std::size_t j = 0; j + 8 <= block.size(); j += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      for (int k = 0; k < 8; ++k) block[j + k] = static_cast<std::uint8_t>(state >> (8 * k));
    }
    sha.update(block);
    must(file.write(block), "write");
  }
  must(file.close(), "close");
  const crypto::Digest digest = sha.finish();
  return hexEncode(digest);
}

// A disc folder as the preparation lays it out, reduced to what the check compares: packages,
// manifest.json and SHA256SUMS.txt.
std::int64_t makeDisc(const fs::path& folder, std::int64_t mib) {
  must(makeDir(folder), "disc folder");
  const dirHandle disc = must(openDir(folder), "disc folder");
  must(makeDir(disc, "ARCHIV"), "ARCHIV");
  jobManifest job{.Schema = std::string(kJobSchema),
                  .Format = std::string(kJobFormat),
                  .FormatVersion = kJobFormatVersion,
                  .ArchiveID = "0123456789abcdef0123456789abcdef",
                  .CreatedAt = formatLocalTime(nowUnixSeconds()),
                  .Encryption = "none",
                  .Integrity = std::string(kIntegrityVerified)};
  std::int64_t index = 0;
  for (std::int64_t left = mib; left > 0; left -= kPackageMiB) {
    const std::int64_t size = std::min(left, kPackageMiB);
    const std::string name = packageFileName(++index, false);
    const std::string digest = writePackage(disc, name, size, static_cast<std::uint64_t>(index));
    job.Packages.push_back({index, name, size << 20, digest, 1});
    job.SourceBytes += size << 20;
  }
  job.OriginalFileCount = job.PackageCount = index;
  job.Discs.push_back({1, discLabel(1), "bd25", 25'025'314'816, 67'108'864, std::string(kDiscPrepared)});
  must(validateJob(job), "manifest");
  must(saveJSON(folder / kManifestFileName, job), "manifest.json");
  return must(checksumDirectory(Context(), folder), "SHA256SUMS.txt");
}

timing timeCheck(const fs::path& disc, std::int64_t& bytes) {
  verificationSession run = must(newVerificationSession(disc, {}, kOriginSelected), "session");
  const clockReading start = now(RUSAGE_SELF);
  must(run.check(Context(), disc), "check");
  const timing t = since(start, RUSAGE_SELF);
  const verifiedMedium& medium = run.latest.begin()->second;
  if (medium.Outcome != kOutcomePassed) {
    std::fprintf(stderr, "the check did not pass: %s / %s\n", medium.ReadStatus.c_str(), medium.ChecksumStatus.c_str());
    std::exit(1);
  }
  bytes = medium.BytesRead;
  return t;
}

timing timeSha256sum(const fs::path& disc) {
  const std::string command = "cd '" + disc.string() + "' && sha256sum -c --quiet SHA256SUMS.txt";
  const clockReading start = now(RUSAGE_CHILDREN);
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "sha256sum -c failed\n");
    std::exit(1);
  }
  return since(start, RUSAGE_CHILDREN);
}

void report(const char* what, std::int64_t bytes, const timing& t) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("  %-34s %8.1f MB/s wall  %8.1f MB/s CPU  (%.2f s, %.2f s CPU)\n", what, mb / t.Wall, mb / t.Cpu, t.Wall,
              t.Cpu);
}

timing best(const timing& a, const timing& b) { return a.Wall <= b.Wall ? a : b; }

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 2048;
  if (mib <= 0) {
    std::fprintf(stderr, "usage: bench_check_throughput [MiB]\n");
    return 2;
  }
  tempDir tmp = must(tempDir::make({}, "custodex-bench-check-"), "temp folder");
  const fs::path disc = tmp.path() / "disk01";
  std::printf("disc folder of %lld MiB in %s\n", static_cast<long long>(mib), disc.c_str());
  const std::int64_t discBytes = makeDisc(disc, mib);

  // Writing and listing left the data in the page cache; one untimed round of each makes sure.
  std::int64_t bytes = 0;
  timeCheck(disc, bytes);
  timeSha256sum(disc);
  timing check{1e300, 0}, tool{1e300, 0};
  for (int round = 0; round < kRounds; ++round) {
    check = best(check, timeCheck(disc, bytes));
    tool = best(tool, timeSha256sum(disc));
  }
  std::printf("best of %d rounds, warm cache:\n", kRounds);
  report("check (128 KiB blocks, SHA-256)", bytes, check);
  report("sha256sum -c SHA256SUMS.txt", discBytes, tool);
  std::printf("  check rate / sha256sum rate (wall): %.2f\n",
              tool.Wall / check.Wall * static_cast<double>(bytes) / static_cast<double>(discBytes));
  return 0;
}
