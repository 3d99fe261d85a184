// custodex-batch create and resume as real processes on storage that fails: an output folder on a
// small tmpfs that fills up (the work folder lives beside the output, on the same file system, so
// both the packages and their copy into the disc layout take room there), sources that cannot be
// read, and flushes and closes that fail, in both modes. Every failure must end the run with the unfinished-job message
// and the platform's own words, publish nothing, keep every recorded package whole, and leave a job that a resume
// finishes once the fault is gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "create/checkpoint.hpp"
#include "create/creation_linux_testkit.hpp"
#include "testing/slovak_text.hpp"
#include "testing/storage_faults.hpp"

namespace custodex {
namespace {

using namespace creationtest;
using testing::outcomeText;

// The system errors of a full disk and of a failing device, as the program words them.
constexpr std::string_view kDiskFull = "na disku nie je dosť miesta (No space left on device)";
constexpr std::string_view kDeviceFault = "chyba vstupu/výstupu zariadenia (Input/output error)";
constexpr std::string_view kUnfinished = "Príprava nie je dokončená. Dokončené balíky ostali bezpečne rozpracované.";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::string_view kPassphrase = "úložisko zlyháva 7";

enum class mode { standard, encrypted };

// Five packages of about 4.2 MB under a limit of 1,000,000 bytes: the two small files together,
// then the large file in four parts.
treeContent selection() {
  return {{"Dokumenty", std::string(kFolderMark)},
          {"Dokumenty/a.txt", contentOf(300'000, 21)},
          {"Dokumenty/b.txt", contentOf(300'000, 22)},
          {"Dokumenty/c.bin", contentOf(3'600'000, 23)}};
}
constexpr int kPackages = 5;

std::string packageActivity(int index) {
  return "Vytváram balík " + std::to_string(index) + "/" + std::to_string(kPackages);
}

bool mentions(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The last line of a text, without its line feed.
std::string lastLine(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

class StorageFaultJob : public testing::createTest {
 protected:
  void SetUp() override {
    createTest::SetUp();
    writeTree(root() / "zdroje", selection());
    environment_ = {"CUSTODEX_PROGRAM_DIR=" + writeDistribution(root() / "distribucia").string()};
  }

  fs::path source() const { return root() / "zdroje" / "Dokumenty"; }

  testing::ProcessResult create(const fs::path& out, const environmentList& more = {}, mode m = mode::standard) {
    fs::create_directories(out);
    std::vector<std::string> args = {"create", "--out", out.string(), "--medium", "dvd", "--package-limit", "1000000"};
    if (m == mode::encrypted) args.push_back("--private");
    args.push_back(source().string());
    return runBatch(with(more), args, input(m));
  }

  testing::ProcessResult resume(const fs::path& work, const environmentList& more = {}, mode m = mode::standard) {
    return runBatch(with(more), {"resume", work.string()}, input(m));
  }

  static std::string input(mode m) { return m == mode::encrypted ? std::string(kPassphrase) + "\n" : std::string(); }

  environmentList with(const environmentList& more) const {
    environmentList all = environment_;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  // The run failed as an unfinished job whose cause, the last line, is a system error of the given
  // operation on a path that contains `place`, in the platform's words. Nothing was published and
  // the one work folder it left is returned.
  fs::path expectUnfinished(const testing::ProcessResult& run, const fs::path& out, std::string_view operation,
                            std::string_view place, std::string_view platformText) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(mentions(run.err, kUnfinished)) << run.err;
    const std::string cause = lastLine(run.err);
    EXPECT_TRUE(cause.starts_with(std::string(operation) + " ")) << cause;
    EXPECT_TRUE(mentions(cause, place)) << cause;
    EXPECT_TRUE(cause.ends_with(": " + std::string(platformText))) << cause;
    EXPECT_EQ(testing::englishOutsideParentheses(run.err), std::vector<std::string>{}) << run.err;
    EXPECT_TRUE(publishedIn(out).empty());
    const std::vector<fs::path> found = workFoldersIn(out);
    EXPECT_EQ(found.size(), 1u);
    if (found.empty()) return {};
    EXPECT_TRUE(mentions(run.err, "Pracovný priečinok: " + found.front().string() + "\n")) << run.err;
    return found.front();
  }

  // The job finished: one published folder printed, the work folder gone, the checksums pass and
  // the archive restores with the standard tools to exactly the sources.
  void expectFinished(const testing::ProcessResult& run, const fs::path& out, mode m = mode::standard) {
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<fs::path> published = publishedIn(out);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(run.out, published.front().string() + "\n");
    EXPECT_TRUE(workFoldersIn(out).empty());
    expectChecksumsPass(published.front());
    const fs::path scratch = root() / "obnova";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    EXPECT_EQ(
        restoreWithStandardTools(published.front(), scratch, m == mode::encrypted ? std::string(kPassphrase) : ""),
        treeOf(root() / "zdroje"));
  }

  environmentList environment_;
};

// The packages the checkpoint records, each checked whole against its record; -1 when no
// checkpoint can be read.
int recordedIntact(const fs::path& work) {
  const Result<creationCheckpoint> checkpoint = readCheckpoint(work);
  EXPECT_TRUE(checkpoint.has_value()) << outcomeText(checkpoint);
  if (!checkpoint) return -1;
  for (const packageInfo& package : checkpoint->Completed) {
    const fs::path file = work / "baliky" / package.Name;
    EXPECT_TRUE(fs::exists(file)) << file;
    if (!fs::exists(file)) continue;
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), package.SizeBytes) << file;
    EXPECT_EQ(fileDigestOf(file), package.Sha256) << file;
  }
  return static_cast<int>(checkpoint->Completed.size());
}

// Which packages a resume wrote anew: exactly those the checkpoint did not record.
void expectRewritten(const testing::ProcessResult& resumed, int recorded) {
  for (int index = 1; index <= kPackages; ++index)
    EXPECT_EQ(mentions(resumed.err, packageActivity(index)), index > recorded) << index << "\n" << resumed.err;
}

// A full output disk at two points of the course: while the packages are written, and while they
// are copied into the disc layout. After the failure the disk is enlarged in place and the job
// resumed.
TEST_F(StorageFaultJob, AFullOutputDiskLeavesAJobThatResumesOnceThereIsRoom) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "mounting a small file system needs root";
  const struct {
    std::string Name;
    std::uint64_t Size;
    std::string_view Place;  // in the path of the write that found the disk full
    int Recorded;            // packages the checkpoint holds after the failure
    environmentList Setting = {};
    mode Mode = mode::standard;
  } cases[] = {
      // Three packages fit (0.6 + 1 + 1 MB); the fourth does not.
      {"while the packages are written", 3 * kMiB, "/baliky/archive-000000004.tar", 3},
      {"while encrypted packages are written", 3 * kMiB, "/baliky/archive-000000004.tar.age", 3, {}, mode::encrypted},
      // Where the disc layout cannot take the packages as second names of their files, they are
      // copied; every package fits once, not twice, and the copy runs out of room.
      {"while the packages are copied into the disc layout", 6 * kMiB, "/vystup/ARCHIV/archive-00000000", kPackages,
       testing::withoutHardLinks()},
      // With second names the layout costs no room for the packages.
      {"while the packages are linked into the disc layout", 6 * kMiB, "", kPackages},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path out = root() / ("vystup-" + std::to_string(c.Size));
    testing::smallDisk disk(out, c.Size);
    if (c.Place.empty()) {
      expectFinished(create(out, c.Setting, c.Mode), out, c.Mode);
      continue;
    }
    const fs::path work = expectUnfinished(create(out, c.Setting, c.Mode), out, "Zápis do", c.Place, kDiskFull);
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(recordedIntact(work), c.Recorded);

    disk.resize(64 * kMiB);
    const testing::ProcessResult resumed = resume(work, {}, c.Mode);
    expectRewritten(resumed, c.Recorded);
    expectFinished(resumed, out, c.Mode);
  }
}

// A file that cannot be read, from its first byte or from a bad spot inside it: a source on the
// first run or on a resume of a job killed while package 3 was written, and a package read back
// after it was written. What cannot be read proves nothing, so nothing new is recorded; the
// packages recorded before are kept untouched, and a resume without the fault finishes.
TEST_F(StorageFaultJob, AnUnreadableFileStopsTheJobUntilItCanBeReadAgain) {
  const struct {
    std::string Name;
    std::string File;  // the end of the path whose reads fail
    std::int64_t BadFrom;
    bool KilledFirst;  // the fault meets a resume of a job killed at package 3
    int Recorded;      // packages the checkpoint holds after the failure
    mode Mode = mode::standard;
  } cases[] = {
      // The sources are read whole before any package is written.
      {"a small source file unreadable", "/Dokumenty/b.txt", 0, false, 0},
      {"a bad spot inside the large source file", "/Dokumenty/c.bin", 1'500'000, false, 0},
      {"a bad spot met by a resume", "/Dokumenty/c.bin", 2'500'000, true, 2},
      {"a bad spot in a package read back", "/baliky/archive-000000003.tar", 500'000, false, 2},
      {"a bad spot in an encrypted package read back", "/baliky/archive-000000003.tar.age", 500'000, false, 2,
       mode::encrypted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path out = root() / ("vystup " + c.Name);
    const environmentList fault = testing::readFault(c.File, c.BadFrom);
    fs::path work;
    std::optional<fileStamp> one;  // package 1 of the killed run
    if (c.KilledFirst) {
      const testing::ProcessResult killed = create(out, interruptAt(packageActivity(3)));
      ASSERT_EQ(killed.status, kKilled) << killed.err;
      ASSERT_EQ(workFoldersIn(out).size(), 1u);
      work = workFoldersIn(out).front();
      ASSERT_EQ(recordedIntact(work), c.Recorded);
      one = stampOf(work / "baliky" / "archive-000000001.tar");
    }
    const testing::ProcessResult failed = c.KilledFirst ? resume(work, fault, c.Mode) : create(out, fault, c.Mode);
    work = expectUnfinished(failed, out, "Čítanie", c.File, kDeviceFault);
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(recordedIntact(work), c.Recorded);
    if (one) {
      EXPECT_EQ(stampOf(work / "baliky" / "archive-000000001.tar"), *one);
    }

    const testing::ProcessResult resumed = resume(work, {}, c.Mode);
    expectRewritten(resumed, c.Recorded);
    expectFinished(resumed, out, c.Mode);
  }
}

// A flush or a close that fails is a write that did not happen: the package whose flush or close
// failed is not recorded, a copy whose flush or close failed is not published, and a resume writes
// again what the failed call was to make durable. (A network file system may report a write it could
// not complete only when the file is closed.)
TEST_F(StorageFaultJob, AFailedFlushOrCloseIsNeverTakenForADurableWrite) {
  const std::string copied = "/vystup/ARCHIV/archive-000000003.tar";
  const struct {
    std::string Name;
    std::string File;  // the end of the path whose flushes or closes fail
    std::string Operation;
    environmentList Fault;
    int Recorded;  // packages the checkpoint holds after the failure
  } cases[] = {
      {"a package file flushed", "/baliky/archive-000000003.tar", "Dokončenie zápisu",
       testing::flushFault("/baliky/archive-000000003.tar"), 2},
      {"a package linked into the disc layout flushed", copied, "Dokončenie zápisu", testing::flushFault(copied),
       kPackages},
      {"a package file closed", "/baliky/archive-000000003.tar", "Zatvorenie",
       testing::closeFault("/baliky/archive-000000003.tar"), 2},
      {"a package copied into the disc layout closed", copied, "Zatvorenie",
       testing::withFaultShim({"CUSTODEX_CLOSE_FAULT_SUFFIX=" + copied, "CUSTODEX_NO_HARD_LINKS=1"}), kPackages},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path out = root() / ("vystup " + c.Name);
    const fs::path work = expectUnfinished(create(out, c.Fault), out, c.Operation, c.File, kDeviceFault);
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(recordedIntact(work), c.Recorded);

    const testing::ProcessResult resumed = resume(work);
    expectRewritten(resumed, c.Recorded);
    expectFinished(resumed, out);
  }
}

// No checkpoint can be made durable, the first one included: a folder without a checkpoint could
// never be resumed, so it goes and the run ends as a job that never started.
TEST_F(StorageFaultJob, AJobWhoseFirstCheckpointCannotBeFlushedLeavesNothing) {
  const fs::path out = root() / "vystup";
  const testing::ProcessResult refused = create(out, testing::flushFault("/rozpracovana-uloha.nova.json"));
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(refused.out, "");
  const std::string cause = lastLine(refused.err);
  EXPECT_TRUE(cause.starts_with("Dokončenie zápisu " + out.string() + "/")) << cause;
  EXPECT_TRUE(cause.ends_with("/rozpracovana-uloha.nova.json: " + std::string(kDeviceFault))) << cause;
  EXPECT_TRUE(testing::namesIn(out).empty());
}

}  // namespace
}  // namespace custodex
