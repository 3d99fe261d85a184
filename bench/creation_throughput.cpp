// End-to-end throughput of `custodex-batch create`, in both modes, one set, on a selection of mixed
// file sizes with a warm page cache, beside a shell pipeline that does comparable verified work with
// the standard tools: sha256sum of the sources, `tar -cf - | age -p` (tar alone for STANDARD),
// sha256sum of the package, decryption and `tar -t` of the result, and sha256sum -c of the sources
// afterwards. Rates are source bytes per second of wall time.
//
// For our runs it also shows where the time goes (the time between the progress lines the tool
// prints, per activity) and how many bytes the process read in all (rchar of /proc/PID/io, taken
// from the finished process before it is reaped), against the sum that the creation's design gives:
// every source byte three times (content proof at the start, the package, content proof at the
// end; a file cut into parts a fourth time for its whole digest) and every package byte six times
// (the read-back's digest and its TAR pass, the verified copy into the output and its read-back,
// the disc checksum list and the pre-write reference).
//
// The recovery programs are a small stand-in distribution: their size does not matter here.
//
// Usage: bench_creation_throughput [GiB] [FOLDER]   (default 4 GiB in a new folder below TMPDIR)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/executable.hpp"
#include "platform/temp.hpp"

#include "bench_fixture.hpp"
#include "bench_process.hpp"

namespace {

using namespace benchfixture;

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr std::int64_t kGiB = 1 << 30;
constexpr std::size_t kBlock = 1 << 20;
constexpr const char* kPassphrase = "benchmark passphrase";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_creation_throughput: %s\n", what.c_str());
  std::exit(1);
}

// ---- the selection ----

// ---- child processes ----

processRun shell(const std::string& script) { return runChild({"sh", "-c", script}, ""); }

// A command that asks for a passphrase on its terminal, run under expect, which answers.
processRun withPassphrase(const std::string& script) {
  const std::string expect = "set timeout -1\nlog_user 0\nspawn -noecho sh -c {" + script +
                             "}\n"
                             "expect {\n  -re {passphrase[^:]*:} { send -- {" +
                             std::string(kPassphrase) +
                             "}; send \"\\r\"; exp_continue }\n"
                             "  eof\n}\nlassign [wait] pid spawnid oserr status\nexit $status\n";
  return runChild({"expect", "-c", expect}, "");
}

// Dirty pages of one run are written back before the next one starts, not during it.
void syncAll() { ::sync(); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// ---- reporting ----

double rate(std::int64_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }

// "Vytváram balík 2/3" and its like become one activity; the rest is kept as printed.
std::string activityKind(const std::string& line) {
  for (const char* prefix : {"Vytváram balík", "Pripravujem disk", "Pripravujem referenciu"})
    if (line.starts_with(prefix)) return prefix;
  return line;
}

void printPhases(const processRun& run) {
  // Consecutive lines of one kind form a phase; it lasts until the next phase begins.
  std::vector<std::pair<std::string, double>> phases;
  double previous = 0;
  std::string current = "(start)";
  for (const auto& [at, line] : run.Lines) {
    const std::string kind = activityKind(line);
    if (kind == current) continue;
    phases.emplace_back(current, at - previous);
    current = kind;
    previous = at;
  }
  phases.emplace_back(current + " … publishing and clean-up", run.Wall - previous);
  for (const auto& [name, seconds] : phases)
    std::printf("      %6.2f s  %5.1f %%  %s\n", seconds, 100 * seconds / run.Wall, name.c_str());
}

void printRun(const char* name, const processRun& run, std::int64_t sourceBytes) {
  if (run.Status != 0) fail(std::string(name) + " failed with status " + std::to_string(run.Status));
  std::printf("  %-44s %7.2f s  %7.1f MB/s   user %6.2f s  sys %6.2f s\n", name, run.Wall, rate(sourceBytes, run.Wall),
              run.User, run.System);
}

struct ourResult {
  processRun Run;
  std::int64_t PackageBytes = 0;
  int Packages = 0;
};

ourResult runOurs(const fs::path& batch, const fs::path& out, const fs::path& source, const fs::path& programs,
                  bool isPrivate) {
  fs::create_directories(out);
  std::vector<std::string> command = {"env",          "LC_ALL=C.UTF-8", "CUSTODEX_PROGRAM_DIR=" + programs.string(),
                                      batch.string(), "create",         "--out",
                                      out.string(),   "--medium",       "bd25"};
  if (isPrivate) command.push_back("--private");
  command.push_back(source.string());
  ourResult result;
  result.Run = runChild(command, isPrivate ? std::string(kPassphrase) + "\n" : std::string());
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (entry.is_regular_file() && entry.path().parent_path().filename() == "ARCHIV") {
      result.PackageBytes += static_cast<std::int64_t>(entry.file_size());
      ++result.Packages;
    }
  }
  return result;
}

void reportOurs(const char* name, const ourResult& ours, std::int64_t sourceBytes) {
  printRun(name, ours.Run, sourceBytes);
  const std::int64_t expected = 3 * sourceBytes + 6 * ours.PackageBytes;
  std::printf(
      "      %d packages, %.2f GiB; read in all %.2f GiB = %.2f × the sources"
      " (design: 3 × sources + 6 × packages = %.2f GiB)\n",
      ours.Packages, static_cast<double>(ours.PackageBytes) / kGiB, static_cast<double>(ours.Run.ReadChars) / kGiB,
      static_cast<double>(ours.Run.ReadChars) / static_cast<double>(sourceBytes), static_cast<double>(expected) / kGiB);
  printPhases(ours.Run);
}

// The standard tools' comparable work, step by step; returns the total wall time.
double runPipeline(const char* name, const fs::path& work, const fs::path& source, bool isPrivate,
                   std::int64_t sourceBytes) {
  fs::create_directories(work);
  const fs::path list = work / "zdroje.sha256";
  const fs::path package = work / (isPrivate ? "archiv.tar.age" : "archiv.tar");
  const std::string tar = "tar -cf - -C " + quoted(source.parent_path()) + " " + quoted(source.filename());
  std::vector<std::pair<std::string, processRun>> steps;
  steps.emplace_back(
      "sha256sum of the sources",
      shell("cd " + quoted(source) + " && find . -type f -print0 | xargs -0 sha256sum > " + quoted(list)));
  if (isPrivate)
    steps.emplace_back("tar | age -p", withPassphrase(tar + " | age -p -o " + quoted(package)));
  else
    steps.emplace_back("tar", shell(tar + " > " + quoted(package)));
  steps.emplace_back("sha256sum of the package", shell("sha256sum " + quoted(package) + " > /dev/null"));
  if (isPrivate)
    steps.emplace_back("age -d | tar -t", withPassphrase("age -d " + quoted(package) + " | tar -tf - > /dev/null"));
  else
    steps.emplace_back("tar -t", shell("tar -tf " + quoted(package) + " > /dev/null"));
  steps.emplace_back("sha256sum -c of the sources",
                     shell("cd " + quoted(source) + " && sha256sum --quiet -c " + quoted(list)));
  double wall = 0, user = 0, system = 0;
  for (const auto& [step, run] : steps) {
    if (run.Status != 0) fail(std::string(name) + ": " + step + " failed");
    wall += run.Wall;
    user += run.User;
    system += run.System;
  }
  std::printf("  %-44s %7.2f s  %7.1f MB/s   user %6.2f s  sys %6.2f s\n", name, wall, rate(sourceBytes, wall), user,
              system);
  for (const auto& [step, run] : steps)
    std::printf("      %6.2f s  %5.1f %%  %s\n", run.Wall, 100 * run.Wall / wall, step.c_str());
  fs::remove_all(work);
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t gib = argc > 1 ? std::atoll(argv[1]) : 4;
  if (gib <= 0) fail("usage: bench_creation_throughput [GiB] [FOLDER]");
  const auto self = custodex::executablePath();
  if (!self) fail(self.error().message());
  const fs::path batch = self->parent_path().parent_path() / "custodex-batch";
  if (!fs::exists(batch)) fail("build custodex-batch first: " + batch.string());
  auto scratch = custodex::tempDir::make(argc > 2 ? fs::path(argv[2]) : fs::path(), "custodex-bench-creation-");
  if (!scratch) fail(scratch.error().message());
  const fs::path root = scratch->path();

  std::printf("Preparing a %lld GiB selection in %s ...\n", static_cast<long long>(gib), root.c_str());
  const fs::path source = root / "zdroje" / "Vyber";
  const std::int64_t sourceBytes = writeSelection(source, gib * kGiB);
  writeDistribution(root / "distribucia");
  syncAll();

  std::printf("\ncustodex-batch create, one set (bd25), warm cache; rates in source bytes per second\n");
  for (const bool isPrivate : {false, true}) {
    warm(source);
    const fs::path out = root / "vystup";
    const ourResult ours = runOurs(batch, out, source, root / "distribucia", isPrivate);
    reportOurs(isPrivate ? "ours PRIVATE" : "ours STANDARD", ours, sourceBytes);
    fs::remove_all(out);
    syncAll();
  }

  std::printf("\nstandard tools doing comparable verified work, same input\n");
  for (const bool isPrivate : {false, true}) {
    warm(source);
    runPipeline(isPrivate ? "sha256sum + tar | age -p + check" : "sha256sum + tar + check", root / "pipeline", source,
                isPrivate, sourceBytes);
    syncAll();
  }
  if (auto removed = scratch->remove(); !removed) fail(removed.error().message());
  return 0;
}
