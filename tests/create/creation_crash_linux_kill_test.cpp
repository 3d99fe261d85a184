// custodex-batch create, resume and restore killed right before each of their storage calls (every
// write to a file, flush, rename, new folder and removal), through the crash shim preloaded into the
// process (tests/testing/crash_shim.c). A creation killed anywhere must leave nothing published
// that is incomplete, every package its checkpoint records whole, and a work folder that `resume`
// turns into the archive of the sources, or refuses with the one message for a job that never had
// a checkpoint. A restore killed anywhere must leave either nothing published or a complete folder.
// strace then shows, on one clean run of each, that every published file was flushed after its last
// write and before the rename that publishes it (by itself, or with its whole file system), and
// that the rename itself was flushed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "create/checkpoint.hpp"
#include "create/creation_linux_testkit.hpp"

namespace custodex {
namespace {

using namespace creationtest;

constexpr std::string_view kPassphrase = "Heslo pre zálohu 2026";
constexpr std::string_view kNotVerified =
    "Rozpracovanú úlohu sa nepodarilo overiť. Vyberte pôvodný pracovný priečinok; nemeníte jeho stavové súbory";
constexpr std::string_view kRestoreWorkPrefix = ".Custodex-rozpracovane-";
constexpr std::string_view kCompleteRestorePrefix = "Custodex-obnova-";
constexpr std::string_view kPartialRestorePrefix = "Custodex-ciastocna-obnova-";
// A run with at most this many storage calls is killed before every one of them.
constexpr std::size_t kEveryCallUpTo = 400;

// Four packages under a limit of 1,000,000 bytes: the two small files together, then a large file
// in three parts.
treeContent standardSelection() {
  return {{"Dokumenty", std::string(kFolderMark)},
          {"Dokumenty/a.txt", contentOf(300'000, 21)},
          {"Dokumenty/b.txt", contentOf(300'000, 22)},
          {"Dokumenty/c.bin", contentOf(2'600'000, 23)}};
}

// One package: every package of a PRIVATE job costs a second of scrypt each way.
treeContent privateSelection() {
  return {{"Dokumenty", std::string(kFolderMark)},
          {"Dokumenty/a.txt", contentOf(300'000, 31)},
          {"Dokumenty/b.txt", contentOf(300'000, 32)}};
}

fs::path crashShim() { return testing::buildDir() / "libcustodex_crash_shim.so"; }

// The shim in front of the child. A sanitizer build's runtime wants to come first among the
// preloaded libraries; it is told that the shim before it is intended.
environmentList withCrashShim(environmentList settings) {
  settings.push_back("LD_PRELOAD=" + crashShim().string());
  const char* asan = std::getenv("ASAN_OPTIONS");
  settings.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                     "verify_asan_link_order=0");
  return settings;
}

environmentList crashAt(std::size_t call) { return withCrashShim({"CUSTODEX_CRASH_AT=" + std::to_string(call)}); }

environmentList countingInto(const fs::path& file) { return withCrashShim({"CUSTODEX_CRASH_COUNT=" + file.string()}); }

// The storage calls of a finished run as the shim wrote them: one letter a call, in order (w write,
// s flush, r rename, l link, m new folder, u removal).
std::string countedCalls(const fs::path& file) {
  std::istringstream text(readText(file));
  std::size_t count = 0;
  std::string kinds;
  text >> count >> kinds;
  EXPECT_EQ(kinds.size(), count) << "the shim's count is cut short";
  EXPECT_GT(count, 0u);
  return kinds;
}

// Every call of a short run; otherwise a stride over the run and every call that is not a plain
// write together with its neighbours, where the order of the steps matters.
std::vector<std::size_t> crashPoints(const std::string& calls) {
  std::set<std::size_t> points;
  const std::size_t stride = calls.size() <= kEveryCallUpTo ? 1 : calls.size() / (kEveryCallUpTo / 2) + 1;
  for (std::size_t call = 1; call <= calls.size(); call += stride) points.insert(call);
  for (std::size_t at = 0; at < calls.size(); ++at) {
    if (calls[at] == 'w') continue;
    for (const std::size_t call : {at, at + 1, at + 2})
      if (call >= 1 && call <= calls.size()) points.insert(call);
  }
  return {points.begin(), points.end()};
}

// The number of the first call of a kind after the given call, or 0.
std::size_t firstAfter(const std::string& calls, char kind, std::size_t after) {
  const std::size_t at = calls.find(kind, after);
  return at == std::string::npos ? 0 : at + 1;
}

// How the runs killed at the points of one matrix ended, so that a matrix whose kills all fall on
// one side cannot pass for a sweep.
struct tally {
  int NothingLeft = 0;          // killed before the work folder existed
  int Resumed = 0;              // resume finished the archive
  int PublishedWhenKilled = 0;  // killed after the publishing rename
};

class CrashMatrix : public testing::createTest {
 protected:
  void SetUp() override {
    createTest::SetUp();
    ASSERT_TRUE(fs::exists(crashShim())) << crashShim();
    environment_ = {"CUSTODEX_PROGRAM_DIR=" + writeDistribution(root() / "distribucia").string()};
  }

  fs::path out() const { return root() / "vystup"; }
  fs::path sources() const { return root() / "zdroje"; }

  void writeSources(const treeContent& selection) const { writeTree(sources(), selection); }

  static std::string input(bool isPrivate) { return isPrivate ? std::string(kPassphrase) + "\n" : std::string(); }

  environmentList with(const environmentList& more) const {
    environmentList all = environment_;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  std::vector<std::string> createArgs(bool isPrivate) const {
    std::vector<std::string> args = {"create", "--out",           out().string(), "--medium",
                                     "dvd",    "--package-limit", "1000000"};
    if (isPrivate) args.push_back("--private");
    args.push_back((sources() / "Dokumenty").string());
    return args;
  }

  // A creation into an empty output folder.
  testing::ProcessResult create(bool isPrivate, const environmentList& more = {}) {
    fs::remove_all(out());
    fs::create_directories(out());
    return runBatch(with(more), createArgs(isPrivate), input(isPrivate));
  }

  testing::ProcessResult resume(const fs::path& work, bool isPrivate) {
    return runBatch(with({}), {"resume", work.string()}, input(isPrivate));
  }

  // The storage calls of a clean creation; it must publish the archive of the sources.
  std::string cleanCreationCalls(bool isPrivate) {
    const fs::path counted = root() / "pocet-volani";
    const testing::ProcessResult run = create(isPrivate, countingInto(counted));
    expectFinished(run, isPrivate);
    return countedCalls(counted);
  }

  // The archive passes its checksums and restores with the standard tools to exactly the sources.
  void expectArchiveOfSources(const fs::path& published, bool isPrivate) {
    expectChecksumsPass(published);
    const fs::path scratch = root() / "obnova-nastrojmi";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    EXPECT_EQ(restoreWithStandardTools(published, scratch, isPrivate ? std::string(kPassphrase) : ""),
              treeOf(sources()));
  }

  // The run printed its one published folder, left no work folder, and the folder holds the archive.
  void expectFinished(const testing::ProcessResult& run, bool isPrivate) {
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<fs::path> published = publishedIn(out());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(run.out, published.front().string() + "\n");
    EXPECT_TRUE(workFoldersIn(out()).empty());
    expectArchiveOfSources(published.front(), isPrivate);
  }

  // A creation killed right before the call: what it left must be sound, and resume must make the
  // archive of it or refuse a job that never had a checkpoint.
  void expectCreationKilledAt(std::size_t call, bool isPrivate, tally& seen) {
    SCOPED_TRACE("creation killed before storage call " + std::to_string(call));
    const testing::ProcessResult killed = create(isPrivate, crashAt(call));
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    const std::vector<fs::path> published = publishedIn(out());
    ASSERT_LE(published.size(), 1u);
    if (!published.empty()) {
      ++seen.PublishedWhenKilled;
      expectArchiveOfSources(published.front(), isPrivate);
    }
    const std::vector<fs::path> work = workFoldersIn(out());
    ASSERT_LE(work.size(), 1u);
    // No work folder: killed before it existed, or as the clean-up removed it last.
    if (work.empty()) {
      seen.NothingLeft += published.empty() ? 1 : 0;
      return;
    }
    // Once the archive is published, the clean-up may already have taken the packages away.
    if (published.empty()) expectRecordedPackagesIntact(work.front());
    const bool hadCheckpoint = readCheckpoint(work.front()).has_value();

    const testing::ProcessResult resumed = resume(work.front(), isPrivate);
    if (resumed.status == 0) {
      ++seen.Resumed;
      expectFinished(resumed, isPrivate);
      return;
    }
    EXPECT_EQ(resumed.status, 1);
    EXPECT_EQ(resumed.err, std::string(kNotVerified) + "\n");
    EXPECT_FALSE(hadCheckpoint) << "a job with a readable checkpoint was turned away";
    EXPECT_EQ(publishedIn(out()), published);
  }

  environmentList environment_;
};

TEST_F(CrashMatrix, CleanRunsMakeTheSameStorageCalls) {
  writeSources(standardSelection());
  EXPECT_EQ(cleanCreationCalls(false), cleanCreationCalls(false));
}

TEST_F(CrashMatrix, StandardCreationKilledBeforeAnyStorageCallResumesToTheArchive) {
  writeSources(standardSelection());
  const std::string calls = cleanCreationCalls(false);
  tally seen;
  for (const std::size_t call : crashPoints(calls)) {
    ASSERT_NO_FATAL_FAILURE(expectCreationKilledAt(call, false, seen));
    if (HasFailure()) break;  // one broken point says enough; the rest would repeat it
  }
  EXPECT_GT(seen.NothingLeft, 0);
  EXPECT_GT(seen.Resumed, 0);
  EXPECT_GT(seen.PublishedWhenKilled, 0);
}

// A few points of a PRIVATE job: in its one package, when the package is recorded, and in the
// clean-up after publishing, which resume finishes by checking the published archive.
TEST_F(CrashMatrix, PrivateCreationKilledAtItsMainStepsResumesToTheArchive) {
  writeSources(privateSelection());
  const std::string calls = cleanCreationCalls(true);
  // The first folder is the work folder, the second the packages' folder; the package's first
  // write follows it, and the next rename puts the checkpoint that records the package in place.
  const std::size_t packageWrite = firstAfter(calls, 'w', firstAfter(calls, 'm', firstAfter(calls, 'm', 0)));
  const std::size_t recorded = firstAfter(calls, 'r', packageWrite);
  // The last rename publishes the archive; the removals after it tidy the work folder away.
  const std::size_t cleanUp = firstAfter(calls, 'u', calls.rfind('r'));
  ASSERT_TRUE(packageWrite > 0 && recorded > 0 && cleanUp > 0) << calls;
  tally seen;
  for (const std::size_t call : {packageWrite, recorded, cleanUp})
    ASSERT_NO_FATAL_FAILURE(expectCreationKilledAt(call, true, seen));
  EXPECT_EQ(seen.Resumed, 3);
  EXPECT_EQ(seen.PublishedWhenKilled, 1);
}

// custodex-batch restore of a published disc folder into its own target.
testing::ProcessResult restoreInto(const fs::path& disc, const fs::path& target, const environmentList& more = {}) {
  fs::remove_all(target);
  fs::create_directories(target);
  return runBatch(more, {"restore", disc.string(), target.string()});
}

TEST_F(CrashMatrix, RestoreKilledBeforeAnyStorageCallPublishesNothingIncomplete) {
  writeSources(standardSelection());
  const testing::ProcessResult made = create(false);
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path disc = publishedIn(out()).at(0) / "disk01";
  const fs::path target = root() / "ciel";
  const fs::path counted = root() / "pocet-volani";
  const testing::ProcessResult clean = restoreInto(disc, target, countingInto(counted));
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string calls = countedCalls(counted);

  int nothingPublished = 0, complete = 0;
  for (const std::size_t call : crashPoints(calls)) {
    SCOPED_TRACE("restore killed before storage call " + std::to_string(call));
    const testing::ProcessResult killed = restoreInto(disc, target, crashAt(call));
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    int published = 0;
    for (const std::string& name : testing::namesIn(target)) {
      if (name.starts_with(kRestoreWorkPrefix)) continue;  // hidden, and never taken for a result
      ++published;
      if (name.starts_with(kCompleteRestorePrefix)) {
        ++complete;
        EXPECT_EQ(treeOf(target / name), treeOf(sources())) << name;
      } else {
        EXPECT_TRUE(name.starts_with(kPartialRestorePrefix)) << name;
      }
    }
    EXPECT_LE(published, 1);
    nothingPublished += published == 0 ? 1 : 0;
  }
  EXPECT_GT(nothingPublished, 0);
  EXPECT_GT(complete, 0);
}

// ---- the order of flushes and renames, as strace shows it ----

// One traced call that succeeded: its name and the paths it touched, followed through the
// descriptors' paths that strace -y prints.
struct tracedCall {
  std::string Name;
  std::vector<std::string> Paths;  // the file of a write or flush; the old and new name of a rename
};

// The path that strace -y prints after a descriptor ("7</a/b>"), starting the search at `from`.
std::string descriptorPath(const std::string& line, std::size_t& from) {
  const std::size_t open = line.find('<', from);
  const std::size_t close = line.find('>', open);
  if (open == std::string::npos || close == std::string::npos) throw std::runtime_error("no path in " + line);
  from = close + 1;
  return line.substr(open + 1, close - open - 1);
}

// The next quoted argument from `from` on.
std::string quoted(const std::string& line, std::size_t& from) {
  const std::size_t open = line.find('"', from);
  const std::size_t close = line.find('"', open + 1);
  if (open == std::string::npos || close == std::string::npos) throw std::runtime_error("no name in " + line);
  from = close + 1;
  return line.substr(open + 1, close - open - 1);
}

std::string joined(const std::string& folder, const std::string& name) {
  return name.starts_with('/') ? name : folder + "/" + name;
}

// The successful calls of a trace written by strace -f -y into a file.
std::vector<tracedCall> readTrace(const fs::path& file) {
  std::vector<tracedCall> calls;
  std::istringstream lines(readText(file));
  for (std::string line; std::getline(lines, line);) {
    // One thread at a time: a call split over two lines would be read wrong.
    EXPECT_EQ(line.find("unfinished"), std::string::npos) << line;
    const std::size_t name = line.find_first_not_of("0123456789 ");
    const std::size_t paren = line.find('(', name);
    const std::size_t result = line.rfind(") = ");
    if (name == std::string::npos || paren == std::string::npos || result == std::string::npos) continue;
    if (line.compare(result + 4, 2, "-1") == 0) continue;
    tracedCall call{.Name = line.substr(name, paren - name)};
    std::size_t at = paren;
    if (call.Name == "rename") {
      call.Paths = {quoted(line, at), quoted(line, at)};
    } else if (call.Name == "renameat" || call.Name == "renameat2") {
      const std::string fromFolder = descriptorPath(line, at);
      const std::string from = joined(fromFolder, quoted(line, at));
      const std::string toFolder = descriptorPath(line, at);
      call.Paths = {from, joined(toFolder, quoted(line, at))};
    } else if (call.Name == "fsync" || call.Name == "fdatasync" || call.Name == "syncfs" ||
               call.Name.starts_with("write") || call.Name.starts_with("pwrite")) {
      call.Paths = {descriptorPath(line, at)};
    } else {
      continue;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// The file system that holds a path: the device of its nearest part that still exists (the files
// of a work folder are gone by the time the trace is read).
dev_t deviceOf(fs::path path) {
  struct stat st {};
  while (::stat(path.c_str(), &st) != 0) {
    if (!path.has_relative_path()) throw std::runtime_error("nothing of " + path.string() + " exists");
    path = path.parent_path();
  }
  return st.st_dev;
}

// Whether each file was flushed after its last write, followed through every rename to its
// present name.
class flushLedger {
 public:
  void write(const std::string& path) { flushed_[path] = false; }
  void flush(const std::string& path) { flushed_[path] = true; }
  // syncfs through a descriptor of `path`: every file written so far on that file system (pipes
  // and terminals, which strace names without a leading "/", are on none).
  void flushFileSystem(const std::string& path) {
    const dev_t device = deviceOf(path);
    for (auto& [file, flushed] : flushed_)
      if (!flushed && file.starts_with('/') && deviceOf(file) == device) flushed = true;
  }
  void rename(const std::string& from, const std::string& to) {
    std::map<std::string, bool> moved;
    for (auto it = flushed_.begin(); it != flushed_.end();) {
      if (it->first == from || it->first.starts_with(from + "/")) {
        moved[to + it->first.substr(from.size())] = it->second;
        it = flushed_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [path, flushed] : moved) flushed_[path] = flushed;
  }
  bool flushed(const std::string& path) const {
    const auto found = flushed_.find(path);
    return found != flushed_.end() && found->second;
  }

 private:
  std::map<std::string, bool> flushed_;
};

// In the trace: every regular file of the published folder was flushed after its last write and
// before the rename that published the folder, and the folder that received it was flushed after.
void expectFlushedBeforeAndAfterPublishing(const std::vector<tracedCall>& calls, const fs::path& published) {
  flushLedger ledger;
  std::size_t at = 0;
  for (; at < calls.size(); ++at) {
    const tracedCall& call = calls[at];
    if (call.Name.starts_with("rename")) {
      ledger.rename(call.Paths[0], call.Paths[1]);
      if (call.Paths[1] == published.string()) break;
    } else if (call.Name == "fsync" || call.Name == "fdatasync") {
      ledger.flush(call.Paths[0]);
    } else if (call.Name == "syncfs") {
      ledger.flushFileSystem(call.Paths[0]);
    } else {
      ledger.write(call.Paths[0]);
    }
  }
  ASSERT_LT(at, calls.size()) << "no rename published " << published;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(published)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_TRUE(ledger.flushed(entry.path().string())) << entry.path() << " was not flushed before publishing";
  }
  EXPECT_GT(files, 0);
  bool parentFlushed = false;
  for (++at; at < calls.size(); ++at)
    parentFlushed = parentFlushed || ((calls[at].Name == "fsync" || calls[at].Name == "fdatasync") &&
                                      calls[at].Paths[0] == published.parent_path().string());
  EXPECT_TRUE(parentFlushed) << published.parent_path() << " was not flushed after the publishing rename";
}

std::string lastLine(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  const std::size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

bool straceRuns() {
  try {
    return testing::runProcess("strace", {"-V"}).status == 0;
  } catch (const std::runtime_error&) {
    return false;
  }
}

TEST_F(CrashMatrix, PublishedFilesAreFlushedBeforeTheRenameThatPublishesThemAndTheRenameAfter) {
  if (!straceRuns()) GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
  writeSources(standardSelection());
  const fs::path trace = root() / "trace";
  // The calls of the clean run under strace, its published folder from the last line it printed.
  const auto traced = [&](const std::vector<std::string>& args) {
    std::vector<std::string> command = {"-f",
                                        "-qq",
                                        "-y",
                                        "-o",
                                        trace.string(),
                                        "-e",
                                        "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,write,pwrite64,writev",
                                        "--",
                                        "env"};
    for (const std::string& arg : testing::batchCommand(environment_, args)) command.push_back(arg);
    const testing::ProcessResult run = testing::runProcess("strace", command);
    EXPECT_EQ(run.status, 0) << run.err;
    return fs::path(lastLine(run.out));
  };
  fs::create_directories(out());
  const fs::path archive = traced(createArgs(false));
  ASSERT_TRUE(fs::is_directory(archive)) << archive;
  {
    SCOPED_TRACE("create");
    expectFlushedBeforeAndAfterPublishing(readTrace(trace), archive);
  }
  const fs::path target = root() / "ciel";
  fs::create_directories(target);
  const fs::path restored = traced({"restore", (archive / "disk01").string(), target.string()});
  ASSERT_TRUE(fs::is_directory(restored)) << restored;
  {
    SCOPED_TRACE("restore");
    expectFlushedBeforeAndAfterPublishing(readTrace(trace), restored);
  }
}

}  // namespace
}  // namespace custodex
