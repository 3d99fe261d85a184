// End-to-end throughput of `custodex-batch restore`, in both modes, on a selection of mixed file
// sizes with a warm page cache, beside the standard tools doing comparable work on one archive of
// the same selection: `tar -x` (STANDARD) or `age -d | tar -x` (PRIVATE) followed by `sha256sum -c`
// of the restored files against the sources' digests. Each archive is made once with
// `custodex-batch create` (not timed), with packages of at most 1 GB so that the large file is cut
// into parts that the restore must join.
//
// Our restore writes durably (every file and part flushed before it is recorded); the tools do not,
// so their run is shown with and without a final `sync`. For our runs it also shows where the time
// goes (the time between the progress lines the tool prints, per activity) and how many bytes the
// process read in all (rchar of /proc/PID/io, taken from the finished process before it is reaped):
// by design every package byte three times (its digest, the stream itself, the read-back of what was
// extracted) and the bytes of a file cut into parts twice more (joining the parts, its digest).
// Every restored tree is checked with `sha256sum -c` afterwards, outside the timing.
//
// Usage: bench_restore_throughput [GiB | small[:FILES]] [FOLDER]   (default 4 GiB, fractions allowed;
// "small" is 20,000 files of 1 to 8 KiB, 250 to a folder, where the cost per file rules; in a new
// folder below TMPDIR)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr double kGiB = 1024.0 * 1024 * 1024;
constexpr std::size_t kBlock = 1 << 20;
constexpr const char* kPassphrase = "benchmark passphrase";
constexpr const char* kPackageLimit = "1000000000";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_restore_throughput: %s\n", what.c_str());
  std::exit(1);
}

// ---- the selection ----

// Many small files of 1 to 8 KiB, 250 to a folder. Returns the bytes written.
std::int64_t writeSmallSelection(const fs::path& root, int files) {
  std::int64_t written = 0;
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / "drobne" / std::to_string(i / 250);
    fs::create_directories(folder);
    const std::int64_t size = 1024 + (static_cast<std::int64_t>(i) * 2654435761u % (7 * 1024 + 1));
    writeFile(folder / ("subor-" + std::to_string(i) + ".bin"), size, static_cast<std::uint64_t>(i) + 1);
    written += size;
  }
  return written;
}

// Dirty pages of one step are written back before the next timed step starts, not during it.
void syncAll() { ::sync(); }

// ---- child processes ----

// A shell script with its arguments as "$1", "$2", …, so that no path needs quoting.
processRun shell(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> command = {"sh", "-c", script, "sh"};
  command.insert(command.end(), args.begin(), args.end());
  return runChild(command, "");
}

// A shell script whose `age` asks for the passphrase on its terminal, run under expect, which answers.
processRun withPassphrase(const std::string& script, const std::vector<std::string>& args) {
  std::string words = "sh -c {" + script + "} sh";
  for (const std::string& a : args) words += " {" + a + "}";
  const std::string expect = "set timeout -1\nlog_user 0\nspawn -noecho " + words +
                             "\n"
                             "expect {\n  -re {passphrase[^:]*:} { send -- {" +
                             std::string(kPassphrase) +
                             "}; send \"\\r\"; exp_continue }\n"
                             "  eof\n}\nlassign [wait] pid spawnid oserr status\nexit $status\n";
  return runChild({"env", "LC_ALL=C.UTF-8", "expect", "-c", "encoding system utf-8\n" + expect}, "");
}

void mustSucceed(const std::string& what, const processRun& run) {
  if (run.Status != 0) fail(what + " failed with status " + std::to_string(run.Status) + "\n" + run.Out + run.Err);
}

// ---- reporting ----

double rate(std::int64_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }

void printTimes(const char* name, double wall, double user, double system, std::int64_t sourceBytes) {
  std::printf("  %-40s %7.2f s  %7.1f MB/s   user %6.2f s  sys %6.2f s\n", name, wall, rate(sourceBytes, wall), user,
              system);
}

// "Obnovujem balík 2/5" and its like become one activity; the rest is kept as printed.
std::string activityKind(const std::string& line) {
  return line.starts_with("Obnovujem balík") ? "Obnovujem balík" : line;
}

// Every kind of activity with the time from its lines to the next kind's, summed over the run.
void printPhases(const processRun& run) {
  std::vector<std::pair<std::string, double>> phases;
  const auto add = [&](const std::string& kind, double seconds) {
    for (auto& [name, total] : phases)
      if (name == kind) return void(total += seconds);
    phases.emplace_back(kind, seconds);
  };
  double previous = 0;
  std::string current = "(start)";
  for (const auto& [at, line] : run.Lines) {
    add(current, at - previous);
    current = activityKind(line);
    previous = at;
  }
  add(current + " … publishing and end", run.Wall - previous);
  for (const auto& [name, seconds] : phases)
    std::printf("      %6.2f s  %5.1f %%  %s\n", seconds, 100 * seconds / run.Wall, name.c_str());
}

// ---- one mode ----

struct modeSetup {
  bool Private = false;
  fs::path Batch;
  fs::path Root;
  fs::path Source;  // the selected folder
  fs::path Sums;    // sha256sum of the sources, names relative to Source
  std::int64_t SourceBytes = 0;
};

// The restored tree below folder checked against the sources' digests (not timed).
void checkRestored(const modeSetup& setup, const fs::path& folder, const char* who) {
  mustSucceed(std::string(who) + ": sha256sum -c of the restored files",
              shell("cd \"$1\" && sha256sum --quiet --strict -c \"$2\"", {folder.string(), setup.Sums.string()}));
}

// custodex-batch create once (not timed), then custodex-batch restore from the disc folder, timed.
void runOurs(const modeSetup& setup) {
  const fs::path out = setup.Root / "archiv";
  fs::create_directories(out);
  std::vector<std::string> create = {"env",
                                     "LC_ALL=C.UTF-8",
                                     "CUSTODEX_PROGRAM_DIR=" + (setup.Root / "distribucia").string(),
                                     setup.Batch.string(),
                                     "create",
                                     "--out",
                                     out.string(),
                                     "--medium",
                                     "bd25",
                                     "--package-limit",
                                     kPackageLimit};
  if (setup.Private) create.push_back("--private");
  create.push_back(setup.Source.string());
  const std::string password = setup.Private ? std::string(kPassphrase) + "\n" : std::string();
  const processRun created = runChild(create, password);
  mustSucceed("custodex-batch create", created);
  const fs::path published = created.Out.substr(0, created.Out.find('\n'));
  std::int64_t packageBytes = 0;
  int packages = 0;
  for (const auto& entry : fs::directory_iterator(published / "disk01" / "ARCHIV")) {
    packageBytes += static_cast<std::int64_t>(entry.file_size());
    ++packages;
  }
  std::printf("  (archive made in %.1f s: %d package%s, %.2f GiB, on disc folder disk01)\n", created.Wall, packages,
              packages == 1 ? "" : "s", static_cast<double>(packageBytes) / kGiB);

  const fs::path target = setup.Root / "obnova";
  fs::create_directories(target);
  warm(published / "disk01");
  syncAll();
  const processRun restored = runChild(
      {"env", "LC_ALL=C.UTF-8", setup.Batch.string(), "restore", (published / "disk01").string(), target.string()},
      password);
  mustSucceed("custodex-batch restore", restored);
  printTimes(setup.Private ? "ours PRIVATE" : "ours STANDARD", restored.Wall, restored.User, restored.System,
             setup.SourceBytes);
  std::printf("      read in all %.2f GiB = %.2f × the sources, %.2f × the packages\n",
              static_cast<double>(restored.ReadChars) / kGiB,
              static_cast<double>(restored.ReadChars) / static_cast<double>(setup.SourceBytes),
              static_cast<double>(restored.ReadChars) / static_cast<double>(packageBytes));
  printPhases(restored);
  const std::string printed = restored.Out.substr(0, restored.Out.size() - 1);
  const fs::path output = printed.substr(printed.rfind('\n') + 1);
  checkRestored(setup, output / setup.Source.filename(), "ours");
  fs::remove_all(target);
  fs::remove_all(out);
  syncAll();
}

// The standard tools on one archive of the same selection, made beforehand (not timed): extraction,
// then sha256sum -c of the restored files; the sync of what the extraction wrote is timed apart.
void runTools(const modeSetup& setup) {
  const fs::path work = setup.Root / "nastroje";
  const fs::path extracted = work / "obnova";
  fs::create_directories(extracted);
  const fs::path archiveFile = work / (setup.Private ? "archiv.tar.age" : "archiv.tar");
  const std::string tarCreate = "tar -cf - -C \"$1\" \"$2\"";
  const std::vector<std::string> createArgs = {setup.Source.parent_path().string(), setup.Source.filename().string(),
                                               archiveFile.string()};
  mustSucceed("making the tools' archive", setup.Private ? withPassphrase(tarCreate + " | age -p -o \"$3\"", createArgs)
                                                         : shell(tarCreate + " > \"$3\"", createArgs));
  warm(archiveFile);
  syncAll();

  std::vector<std::pair<std::string, processRun>> steps;
  if (setup.Private)
    steps.emplace_back("age -d | tar -x", withPassphrase("age -d \"$1\" | tar -xf - -C \"$2\"",
                                                         {archiveFile.string(), extracted.string()}));
  else
    steps.emplace_back("tar -x", shell("tar -xf \"$1\" -C \"$2\"", {archiveFile.string(), extracted.string()}));
  steps.emplace_back("sync", shell("sync"));
  steps.emplace_back("sha256sum -c", shell("cd \"$1\" && sha256sum --quiet --strict -c \"$2\"",
                                           {(extracted / setup.Source.filename()).string(), setup.Sums.string()}));
  double wall = 0, user = 0, system = 0, syncWall = 0;
  for (const auto& [step, run] : steps) {
    mustSucceed("tools: " + step, run);
    wall += run.Wall;
    user += run.User;
    system += run.System;
    if (step == "sync") syncWall = run.Wall;
  }
  const std::string name = std::string(setup.Private ? "age -d | tar -x" : "tar -x") + " + sha256sum -c";
  printTimes((name + ", with sync").c_str(), wall, user, system, setup.SourceBytes);
  std::printf("  %-40s %7.2f s  %7.1f MB/s\n", (name + ", without sync").c_str(), wall - syncWall,
              rate(setup.SourceBytes, wall - syncWall));
  for (const auto& [step, run] : steps)
    std::printf("      %6.2f s  %5.1f %%  %s\n", run.Wall, 100 * run.Wall / wall, step.c_str());
  fs::remove_all(work);
  syncAll();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string size = argc > 1 ? argv[1] : "4";
  const bool small = size.starts_with("small");
  const int smallFiles = size.starts_with("small:") ? std::atoi(size.c_str() + 6) : 20'000;
  const double gib = small ? 0 : std::strtod(size.c_str(), nullptr);
  if ((small ? smallFiles <= 0 : !(gib > 0)) || argc > 3)
    fail("usage: bench_restore_throughput [GiB | small[:FILES]] [FOLDER]");
  const auto self = custodex::executablePath();
  if (!self) fail(self.error().message());
  modeSetup setup;
  setup.Batch = self->parent_path().parent_path() / "custodex-batch";
  if (!fs::exists(setup.Batch)) fail("build custodex-batch first: " + setup.Batch.string());
  auto scratch = custodex::tempDir::make(argc > 2 ? fs::path(argv[2]) : fs::path(), "custodex-bench-restore-");
  if (!scratch) fail(scratch.error().message());
  setup.Root = scratch->path();

  setup.Source = setup.Root / "zdroje" / "Vyber";
  if (small) {
    std::printf("Preparing %d small files in %s ...\n", smallFiles, setup.Root.c_str());
    setup.SourceBytes = writeSmallSelection(setup.Source, smallFiles);
  } else {
    std::printf("Preparing a %.2f GiB selection in %s ...\n", gib, setup.Root.c_str());
    setup.SourceBytes = writeSelection(setup.Source, static_cast<std::int64_t>(gib * kGiB));
  }
  writeDistribution(setup.Root / "distribucia");
  setup.Sums = setup.Root / "zdroje.sha256";
  mustSucceed("sha256sum of the sources", shell("cd \"$1\" && find . -type f -print0 | xargs -0 sha256sum > \"$2\"",
                                                {setup.Source.string(), setup.Sums.string()}));
  syncAll();

  std::printf("\nRestore, warm cache; rates in source bytes per second of wall time\n");
  for (const bool isPrivate : {false, true}) {
    setup.Private = isPrivate;
    std::printf("\n%s\n", isPrivate ? "PRIVATE" : "STANDARD");
    runOurs(setup);
    runTools(setup);
  }
  if (auto removed = scratch->remove(); !removed) fail(removed.error().message());
  return 0;
}
