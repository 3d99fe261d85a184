// custodex-batch restore as a real process on storage that fails: a target on a small tmpfs that
// fills up, package files of the disc that cannot be read, and files of the target that cannot be
// flushed or read back. A failure of the target ends the restore with the platform's words and
// leaves the target as it was; a package that cannot be read is reported and only what the other
// packages hold whole is published, under the partial restore's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/temp.hpp"
#include "restore/batch_roundtrip_testkit.hpp"
#include "testing/slovak_text.hpp"
#include "testing/storage_faults.hpp"

namespace custodex {
namespace {

using namespace roundtrip;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::string_view kCompletePrefix = "Custodex-obnova-";
constexpr std::string_view kPartialPrefix = "Custodex-ciastocna-obnova-";
// The system errors of a full disk and of a failing device, as the program words them.
constexpr std::string_view kDiskFull = "na disku nie je dosť miesta (No space left on device)";
constexpr std::string_view kDeviceFault = "chyba vstupu/výstupu zariadenia (Input/output error)";

// Under packages of at most 1,000,000 bytes: package 1 holds the two small files, packages 2 to 4
// the three parts of the large file, all on one disc.
std::vector<sourceItem> selection() {
  return {
      {"Dokumenty/a.txt", "Dokumenty/a.txt", contentOf(300'000, 31)},
      {"Dokumenty/b.txt", "Dokumenty/b.txt", contentOf(300'000, 32)},
      {"Dokumenty/c.bin", "Dokumenty/c.bin", contentOf(2'600'000, 33)},
  };
}
constexpr int kFiles = 3;

std::string lastLine(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

class StorageFaultRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = tempDir::make({}, "custodex-storage-fault-test-");
    ASSERT_TRUE(made.has_value()) << made.error().message();
    scratch_ = std::move(*made);
    ASSERT_NO_FATAL_FAILURE(prepareArchive());
  }

  static void TearDownTestSuite() { archive_.reset(); }

  // The archive of selection(), made once for the suite; returns its one disc folder.
  static void prepareArchive() {
    if (archive_) return;
    auto folder = tempDir::make({}, "custodex-storage-fault-archive-");
    ASSERT_TRUE(folder.has_value()) << folder.error().message();
    const fs::path root = folder->path();
    writeSelection(root / "zdroje", selection());
    fs::create_directories(root / "vystup");
    const testing::ProcessResult made =
        runBatch({"CUSTODEX_PROGRAM_DIR=" + writeDistribution(root / "distribucia").string()},
                 {"create", "--out", (root / "vystup").string(), "--medium", "dvd", "--package-limit", "1000000",
                  (root / "zdroje" / "Dokumenty").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path disc = fs::path(made.out.substr(0, made.out.size() - 1)) / "disk01";
    ASSERT_EQ(namesIn(disc / "ARCHIV"), (std::set<std::string>{"archive-000000001.tar", "archive-000000002.tar",
                                                               "archive-000000003.tar", "archive-000000004.tar"}));
    archive_ = std::move(*folder);
    disc_ = disc;
  }

  testing::ProcessResult restore(const fs::path& into, const testing::environmentList& environment = {}) const {
    return runBatch(environment, {"restore", disc_.string(), into.string()});
  }

  fs::path target(const std::string& name) const {
    const fs::path folder = scratch_.path() / name;
    fs::create_directories(folder);
    return folder;
  }

  // A restore that ended on a failure of the target: status 1, nothing on standard output, the
  // system error last, and nothing left in the target.
  static void expectEndedLeavingNothing(const testing::ProcessResult& run, const fs::path& into,
                                        std::string_view operation, std::string_view platformText) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string cause = lastLine(run.err);
    EXPECT_TRUE(cause.starts_with(std::string(operation) + " " + fs::canonical(into).string() + "/")) << run.err;
    EXPECT_TRUE(cause.ends_with(": " + std::string(platformText))) << run.err;
    // Slovak throughout: the system's own words only in parentheses.
    EXPECT_EQ(testing::englishOutsideParentheses(run.err), std::vector<std::string>{}) << run.err;
    EXPECT_EQ(namesIn(into), std::set<std::string>{});
  }

  // The one folder published in the target: its name, its report and its tree.
  static void expectPublished(const testing::ProcessResult& run, const fs::path& into, int status,
                              std::string_view prefix, const std::string& report, const treeListing& tree) {
    ASSERT_EQ(run.status, status) << run.err;
    const std::set<std::string> names = namesIn(into);
    ASSERT_EQ(names.size(), 1u) << run.out;
    EXPECT_TRUE(std::regex_match(*names.begin(), std::regex(std::string(prefix) + "[0-9]+"))) << *names.begin();
    const fs::path output = fs::canonical(into) / *names.begin();
    EXPECT_EQ(run.out, report + output.string() + "\n");
    EXPECT_EQ(treeOf(output), tree);
  }

  static void expectComplete(const testing::ProcessResult& run, const fs::path& into) {
    expectPublished(run, into, 0, kCompletePrefix,
                    "Obnovené súbory: " + std::to_string(kFiles) + "\nNeobnovené súbory: 0\n",
                    archivedTree(selection()));
  }

  static inline std::optional<tempDir> archive_;
  static inline fs::path disc_;
  tempDir scratch_;
};

// A target too small for the small files, and one too small for the large file: either way the
// restore ends and takes its work folder along. Once the disk is enlarged the same target takes a
// complete restore, nothing of the failed one in its way.
TEST_F(StorageFaultRestore, AFullTargetEndsTheRestoreAndLeavesNothing) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "mounting a small file system needs root";
  for (const std::uint64_t size : {kMiB / 4, 2 * kMiB}) {
    SCOPED_TRACE(size);
    testing::smallDisk disk(scratch_.path() / ("ciel-" + std::to_string(size)), size);
    expectEndedLeavingNothing(restore(disk.path()), disk.path(), "Zápis do", kDiskFull);
    disk.resize(64 * kMiB);
    expectComplete(restore(disk.path()), disk.path());
  }
}

// A package of the disc that cannot be read, from its first byte or from a bad spot inside it: the
// package is reported with the system's words and the restore goes on; the files it held, and the
// large file when it held one of its parts, are left out of a partial restore.
TEST_F(StorageFaultRestore, AnUnreadablePackageIsReportedAndItsFilesAreLeftOut) {
  const struct {
    std::string Name;
    int Package;
    std::int64_t BadFrom;
    std::set<std::string> Missing;
  } cases[] = {
      {"the package of the small files", 1, 0, {"Dokumenty/a.txt", "Dokumenty/b.txt"}},
      {"a bad spot in a part of the large file", 3, 500'000, {"Dokumenty/c.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = "archive-00000000" + std::to_string(c.Package) + ".tar";
    const fs::path into = target(c.Name);
    const testing::ProcessResult run = restore(into, testing::readFault("/ARCHIV/" + name, c.BadFrom));
    treeListing tree = archivedTree(selection());
    for (const std::string& missing : c.Missing) tree.erase(missing);
    const std::string problem = "Problém balíka " + std::to_string(c.Package) + " na disku 1: Čítanie " +
                                (disc_ / "ARCHIV" / name).string() + ": " + std::string(kDeviceFault) + "\n";
    const int restored = kFiles - static_cast<int>(c.Missing.size());
    expectPublished(run, into, 3, kPartialPrefix,
                    "Obnovené súbory: " + std::to_string(restored) +
                        "\nNeobnovené súbory: " + std::to_string(c.Missing.size()) + "\n" + problem,
                    tree);
  }
}

// A disc made by one account and restored by another, with one package that its owner closed to
// everybody (chmod 000): the rest of the disc restores, its folders and files being open to every
// reader, and the closed package is reported with the advice to read the disc as its owner or as an
// administrator; the files it held are left out of a partial restore.
TEST_F(StorageFaultRestore, APackageItsReaderMayNotOpenIsReportedWithAdvice) {
  const std::optional<testing::environmentList> reader = testing::boundReader();
  if (!reader) GTEST_SKIP() << "reading as another account needs setpriv";
  const fs::path disc = scratch_.path() / "disk01";
  ASSERT_EQ(testing::runProcess("cp", {"-a", disc_.string(), disc.string()}).status, 0);
  const fs::path closed = disc / "ARCHIV" / "archive-000000001.tar";
  fs::permissions(closed, fs::perms::none);
  testing::openWayDown(scratch_.path(), scratch_.path());
  const fs::path into = target("ciel");
  fs::permissions(into, fs::perms::all);

  const testing::ProcessResult run = runBatch(*reader, {"restore", disc.string(), into.string()});
  treeListing tree = archivedTree(selection());
  tree.erase("Dokumenty/a.txt");
  tree.erase("Dokumenty/b.txt");
  const std::string problem = "Problém balíka 1 na disku 1: Otvorenie " + closed.string() +
                              ": prístup odmietnutý (Permission denied). Disk čítajte ako jeho vlastník alebo ako "
                              "správca.\n";
  expectPublished(run, into, 3, kPartialPrefix, "Obnovené súbory: 1\nNeobnovené súbory: 2\n" + problem, tree);
  EXPECT_EQ(testing::englishOutsideParentheses(run.out), std::vector<std::string>{}) << run.out;
}

// Files whose flush or close fails were never written as far as the restore knows, and a joined large file
// that cannot be read back cannot be proven: the restore ends, whether the flush that fails is the
// one of a package's extracted files (the small files, or a part of the large file), or the one of
// the large file being joined, or its close.
TEST_F(StorageFaultRestore, AFailingTargetFileEndsTheRestoreAndLeavesNothing) {
  // The large file is joined under its identifier, its place in the selection: the folder, the
  // two small files, then it.
  const std::string joined = "/assembled-0000000000000004";
  const struct {
    std::string Name;
    std::string File;  // the end of the path that fails
    testing::environmentList Fault;
    std::string_view Operation;
  } cases[] = {
      {"the small files not flushed", "/package-000000001", testing::flushFault("/package-000000001"),
       "Dokončenie zápisu"},
      {"a part of the large file not flushed", "/package-000000003", testing::flushFault("/package-000000003"),
       "Dokončenie zápisu"},
      {"the large file not flushed while joined", joined, testing::flushFault(joined), "Dokončenie zápisu"},
      {"the joined large file unreadable when proven", joined, testing::readFault(joined, 100'000), "Čítanie"},
      // A close that fails may be the only report of a write that never reached the disk.
      {"the large file not closed when joined", joined, testing::closeFault(joined), "Zatvorenie"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path into = target(c.Name);
    const testing::ProcessResult run = restore(into, c.Fault);
    expectEndedLeavingNothing(run, into, c.Operation, kDeviceFault);
    EXPECT_TRUE(lastLine(run.err).ends_with(c.File + ": " + std::string(kDeviceFault))) << run.err;
  }
}

}  // namespace
}  // namespace custodex
