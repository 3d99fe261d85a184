// custodex-batch create and resume as real processes, killed with SIGKILL at exact points of a
// creation (chosen through the batch tool's test-only interruption hook, never by a timer): the work
// folder left behind must let `resume` finish the job or fail with a clear message, no verified
// package may be lost, and no published folder may ever be incomplete.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "create/checkpoint.hpp"
#include "create/creation_linux_testkit.hpp"

namespace custodex {
namespace {

using namespace creationtest;
using testing::outcomeText;

constexpr std::string_view kPassphrase = "Heslo pre zálohu 2026";
constexpr std::string_view kBusy = "Na tejto príprave už pracuje iné okno programu";
constexpr std::string_view kNotVerified =
    "Rozpracovanú úlohu sa nepodarilo overiť. Vyberte pôvodný pracovný priečinok; nemeníte jeho stavové súbory";

// Five packages under a limit of 1,000,000 bytes: the two small files together, then a large file
// in four parts. Package 3 is a part of about a megabyte, long enough to be cut short.
treeContent selection() {
  return {{"Dokumenty", std::string(kFolderMark)},
          {"Dokumenty/a.txt", contentOf(300'000, 11)},
          {"Dokumenty/b.txt", contentOf(300'000, 12)},
          {"Dokumenty/c.bin", contentOf(3'600'000, 13)}};
}

class BatchJob : public testing::createTest {
 protected:
  void SetUp() override {
    createTest::SetUp();
    writeTree(root() / "zdroje", selection());
    fs::create_directories(out());
    environment_ = {"CUSTODEX_PROGRAM_DIR=" + writeDistribution(root() / "distribucia").string()};
  }

  fs::path out() const { return root() / "vystup"; }
  fs::path source() const { return root() / "zdroje" / "Dokumenty"; }

  std::vector<std::string> createArgs(bool isPrivate, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"create", "--out",           out().string(), "--medium",
                                     "dvd",    "--package-limit", "1000000"};
    if (isPrivate) args.push_back("--private");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(source().string());
    return args;
  }

  static std::string input(bool isPrivate) { return isPrivate ? std::string(kPassphrase) + "\n" : std::string(); }

  testing::ProcessResult create(bool isPrivate, const environmentList& interruption = {},
                                const std::vector<std::string>& extra = {}) {
    return runBatch(with(interruption), createArgs(isPrivate, extra), input(isPrivate));
  }

  testing::ProcessResult resume(const fs::path& work, bool isPrivate, const environmentList& interruption = {}) {
    return runBatch(with(interruption), {"resume", work.string()}, input(isPrivate));
  }

  // The job killed at the interruption; returns the work folder it left.
  fs::path killedAt(const environmentList& interruption, bool isPrivate = false) {
    const testing::ProcessResult run = create(isPrivate, interruption);
    EXPECT_EQ(run.status, kKilled) << run.err;
    EXPECT_TRUE(publishedIn(out()).empty());
    const std::vector<fs::path> found = workFoldersIn(out());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
  }

  environmentList with(const environmentList& more) const {
    environmentList all = environment_;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  // The job finished: printed its one published folder, removed its work folder, and the archive
  // passes its checksums and restores to exactly the sources.
  void expectFinished(const testing::ProcessResult& run, const std::string& passphrase = "") {
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<fs::path> published = publishedIn(out());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(run.out, published.front().string() + "\n");
    EXPECT_TRUE(workFoldersIn(out()).empty());
    expectChecksumsPass(published.front());
    const fs::path scratch = root() / "obnova";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    EXPECT_EQ(restoreWithStandardTools(published.front(), scratch, passphrase), treeOf(root() / "zdroje"));
  }

  environmentList environment_;
};

bool mentions(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(BatchUsage, ListsEverySubcommandAndExitsWithTwo) {
  const std::string usage =
      "custodex-batch create --out PARENT --medium dvd|bd25|bd100 [--sets N] [--private] [--package-limit BYTES] "
      "[--test-capacity BYTES] [--approve-names] SOURCE...\n"
      "custodex-batch resume WORKFOLDER\n"
      "custodex-batch restore LOCATION TARGET [--disc FOLDER]... [--skip-missing]\n"
      "custodex-batch restore-single ARCHIVE.tar.age TARGET\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"unknown"}}) {
    const testing::ProcessResult run = runBatch({}, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, usage);
    EXPECT_EQ(run.out, "");
  }
  const testing::ProcessResult noFolder = runBatch({}, {"resume"});
  EXPECT_EQ(noFolder.status, 2);
  const testing::ProcessResult noOut = runBatch({}, {"create", "--medium", "dvd", "/tmp"});
  EXPECT_EQ(noOut.status, 2);
  EXPECT_TRUE(mentions(noOut.err, "--out")) << noOut.err;
}

TEST_F(BatchJob, NameChangesAreListedAndNeedApproval) {
  writeTree(source(), {{"otázka?.txt", "otázka"}});
  const testing::ProcessResult refused = create(false);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(mentions(refused.err, "Úpravy názvov neboli schválené")) << refused.err;
  EXPECT_TRUE(mentions(refused.err, "\"Dokumenty/otázka?.txt\" → \"Dokumenty/otázka_.txt\"")) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(testing::namesIn(out()).empty());

  const testing::ProcessResult approved = create(false, {}, {"--approve-names"});
  ASSERT_EQ(approved.status, 0) << approved.err;
  const fs::path published = publishedIn(out()).at(0);
  expectOneDiscLayout(published);
  expectChecksumsPass(published);
  const fs::path scratch = root() / "obnova";
  fs::create_directories(scratch);
  treeContent expected = treeOf(root() / "zdroje");
  expected["Dokumenty/otázka_.txt"] = expected.at("Dokumenty/otázka?.txt");
  expected.erase("Dokumenty/otázka?.txt");
  EXPECT_EQ(restoreWithStandardTools(published, scratch, ""), expected);
}

// A package limit no planning accepts: refused before the work folder exists, so no folder is left
// that no resume could finish.
TEST_F(BatchJob, OptionsNoRunCouldFinishAreRefusedBeforeAnythingIsCreated) {
  writeText(out() / u8"iný súbor.txt", "patrí niekomu inému");
  const treeContent before = treeOf(out());
  const testing::ProcessResult refused = runBatch(environment_, {"create", "--out", out().string(), "--medium", "dvd",
                                                                 "--package-limit", "100", source().string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.ends_with("\nNeplatný limit balíka\n")) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(treeOf(out()), before);
}

class KilledWhileWritingPackageThree : public BatchJob, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledWhileWritingPackageThree, ResumeReusesPackagesOneAndTwoAndRewritesTheRest) {
  const bool isPrivate = GetParam();
  const std::string suffix = isPrivate ? ".tar.age" : ".tar";
  // Killed in the middle of package 3's file: its first 200,000 bytes are written, nothing more.
  const fs::path work = killedAt(interruptAt("Vytváram balík 3/5", "kill-writing:200000"), isPrivate);
  const fs::path packages = work / "baliky";
  const Result<creationCheckpoint> stopped = readCheckpoint(work);
  ASSERT_TRUE(stopped.has_value()) << outcomeText(stopped);
  ASSERT_EQ(stopped->Completed.size(), 2u);
  EXPECT_EQ(fs::file_size(packages / ("archive-000000003" + suffix)), 200'000u);
  expectRecordedPackagesIntact(work);
  const fileStamp one = stampOf(packages / ("archive-000000001" + suffix));
  const fileStamp two = stampOf(packages / ("archive-000000002" + suffix));

  // Stopped again once every package is done, to look at the packages before the folder goes.
  const testing::ProcessResult resumed = resume(work, isPrivate, interruptAt("Pripravujem disk 1/1"));
  ASSERT_EQ(resumed.status, kKilled) << resumed.err;
  EXPECT_FALSE(mentions(resumed.err, "Vytváram balík 1/5"));
  EXPECT_FALSE(mentions(resumed.err, "Vytváram balík 2/5"));
  for (const char* written : {"Vytváram balík 3/5", "Vytváram balík 4/5", "Vytváram balík 5/5"})
    EXPECT_TRUE(mentions(resumed.err, written)) << written << "\n" << resumed.err;
  EXPECT_EQ(stampOf(packages / ("archive-000000001" + suffix)), one);
  EXPECT_EQ(stampOf(packages / ("archive-000000002" + suffix)), two);
  const Result<creationCheckpoint> complete = readCheckpoint(work);
  ASSERT_TRUE(complete.has_value());
  ASSERT_EQ(complete->Completed.size(), 5u);
  EXPECT_EQ(complete->Completed[0], stopped->Completed[0]);
  EXPECT_EQ(complete->Completed[1], stopped->Completed[1]);
  expectRecordedPackagesIntact(work);

  const testing::ProcessResult finished = resume(work, isPrivate);
  EXPECT_FALSE(mentions(finished.err, "Vytváram balík")) << finished.err;
  expectFinished(finished, isPrivate ? std::string(kPassphrase) : std::string());
}

INSTANTIATE_TEST_SUITE_P(BothModes, KilledWhileWritingPackageThree, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Private" : "Standard"; });

TEST_F(BatchJob, SecondProcessOnTheSameWorkFolderIsTurnedAway) {
  stoppedBatch first(with(interruptAt("Vytváram balík 2/5", "stop")), createArgs(false));
  ASSERT_TRUE(first.stopped());
  const std::vector<fs::path> found = workFoldersIn(out());
  ASSERT_EQ(found.size(), 1u);

  const testing::ProcessResult second = resume(found.front(), false);
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(mentions(second.err, kBusy)) << second.err;
  EXPECT_TRUE(publishedIn(out()).empty());

  // The lock dies with its process; the job is then free to continue.
  first.kill();
  expectFinished(resume(found.front(), false));
}

TEST_F(BatchJob, SourcesChangedBetweenRunsAreRefusedUntilTheyAreAsBefore) {
  struct change {
    std::string Name;
    std::function<void(const fs::path& source)> Make;
    std::function<void(const fs::path& source)> Undo;
    std::string_view Message;
  };
  struct stat saved {};
  const std::vector<change> cases = {
      {"a byte behind the same size and time", [](const fs::path& s) { changeByteKeepingTime(s / "a.txt", 10); },
       [](const fs::path& s) { changeByteKeepingTime(s / "a.txt", 10); }, "Obsah zdrojových súborov sa zmenil"},
      {"a file touched",
       [&](const fs::path& s) {
         ASSERT_EQ(::stat((s / "b.txt").c_str(), &saved), 0);
         touch(s / "b.txt");
       },
       [&](const fs::path& s) {
         const timespec times[2] = {saved.st_atim, saved.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, (s / "b.txt").c_str(), times, 0), 0);
       },
       "Zdrojové súbory alebo názvy sa zmenili; rozpracovanú úlohu nemožno zamieňať za novú"},
      // The folder's own time changes with its entries, and is put back with them.
      {"a file added",
       [&](const fs::path& s) {
         ASSERT_EQ(::stat(s.c_str(), &saved), 0);
         writeText(s / u8"nový.txt", "nový");
       },
       [&](const fs::path& s) {
         fs::remove(s / u8"nový.txt");
         const timespec times[2] = {saved.st_atim, saved.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, s.c_str(), times, 0), 0);
       },
       "Zdrojové súbory alebo názvy sa zmenili; rozpracovanú úlohu nemožno zamieňať za novú"},
  };
  for (const change& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(out());
    fs::create_directories(out());
    const fs::path work = killedAt(interruptAt("Vytváram balík 3/5"));
    const std::string before = readText(work / "rozpracovana-uloha.json");

    c.Make(source());
    const testing::ProcessResult refused = resume(work, false);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(mentions(refused.err, "Príprava nie je dokončená.")) << refused.err;
    EXPECT_TRUE(refused.err.ends_with(std::string(c.Message) + "\n")) << refused.err;
    EXPECT_EQ(readText(work / "rozpracovana-uloha.json"), before);
    expectRecordedPackagesIntact(work);

    c.Undo(source());
    const testing::ProcessResult finished = resume(work, false);
    EXPECT_FALSE(mentions(finished.err, "Vytváram balík 2/5")) << finished.err;
    expectFinished(finished);
  }
}

TEST_F(BatchJob, ChangedCheckpointFallsBackToThePreviousOne) {
  // Killed before package 3: the current checkpoint records two packages, the previous one.
  const fs::path work = killedAt(interruptAt("Vytváram balík 3/5"));
  const fileStamp one = stampOf(work / "baliky" / "archive-000000001.tar");
  const fileStamp two = stampOf(work / "baliky" / "archive-000000002.tar");
  std::string text = readText(work / "rozpracovana-uloha.json");
  const std::size_t at = text.find("\"source_stamp\": \"") + 20;
  text[at] = text[at] == 'a' ? 'b' : 'a';
  writeText(work / "rozpracovana-uloha.json", text);

  const testing::ProcessResult resumed = resume(work, false, interruptAt("Pripravujem disk 1/1"));
  ASSERT_EQ(resumed.status, kKilled) << resumed.err;
  EXPECT_FALSE(mentions(resumed.err, "Vytváram balík 1/5"));
  EXPECT_TRUE(mentions(resumed.err, "Vytváram balík 2/5")) << resumed.err;
  EXPECT_EQ(stampOf(work / "baliky" / "archive-000000001.tar"), one);
  EXPECT_NE(stampOf(work / "baliky" / "archive-000000002.tar"), two);
  expectFinished(resume(work, false));
}

// What resume makes of a job killed at one point of its course.
struct killPoint {
  std::string Name;
  environmentList Interruption;
  std::string_view ResumeMessage;  // empty: resume finishes the job
  std::string CutShort = {};       // a file in the work folder that the kill left at CutSize bytes
  std::uintmax_t CutSize = 0;
};

TEST_F(BatchJob, AKillAtAnyPointLeavesAJobThatResumesOrFailsClearly) {
  const std::vector<killPoint> points = {
      // The checkpoint file being written is the first file of the job: there is no job yet.
      {"before the first checkpoint", interruptAt("Kontrolujem zdroje", "kill-writing:1"), kNotVerified,
       "rozpracovana-uloha.nova.json", 1},
      {"while the sources are proven", interruptAt("Overujem zdrojové údaje"), ""},
      {"while large files are hashed", interruptAt("Kontrolujem veľké súbory"), ""},
      {"while package 2 is written", interruptAt("Vytváram balík 2/5", "kill-writing:100000"), "",
       "baliky/archive-000000002.tar", 100'000},
      // The checkpoint that would record package 2, cut short.
      {"while a checkpoint is saved", interruptAt("Overujem balík", "kill-writing:100", 2), "",
       "rozpracovana-uloha.nova.json", 100},
      {"at the final source check", interruptAt("Overujem zdrojové údaje", "kill", 2), ""},
      // Discs are counted over both sets: disc 2/2 is the copy of disc 1 in the second set.
      {"while a disc folder is laid out", interruptAt("Pripravujem disk 1/2", "kill-writing:10"), "",
       "vystup/disk01/PROGRAM/CUSTODEX-Linux.run", 10},
      {"while the further set is copied", interruptAt("Pripravujem disk 2/2"), ""},
  };
  for (const killPoint& point : points) {
    SCOPED_TRACE(point.Name);
    fs::remove_all(out());
    fs::create_directories(out());
    const testing::ProcessResult killed = runBatch(with(point.Interruption), createArgs(false, {"--sets", "2"}));
    ASSERT_EQ(killed.status, kKilled) << killed.err;
    EXPECT_TRUE(publishedIn(out()).empty());
    const std::vector<fs::path> found = workFoldersIn(out());
    ASSERT_EQ(found.size(), 1u);
    expectRecordedPackagesIntact(found.front());
    if (!point.CutShort.empty()) {
      EXPECT_EQ(fs::file_size(found.front() / point.CutShort), point.CutSize);
    }

    const testing::ProcessResult resumed = resume(found.front(), false);
    if (point.ResumeMessage.empty()) {
      expectFinished(resumed);
      EXPECT_TRUE(fs::is_directory(publishedIn(out()).at(0) / "sada02" / "disk01"));
    } else {
      EXPECT_EQ(resumed.status, 1);
      EXPECT_EQ(resumed.err, std::string(point.ResumeMessage) + "\n");
      EXPECT_TRUE(publishedIn(out()).empty());
    }
  }
}

TEST_F(BatchJob, AKillBetweenPublishingAndCleanUpIsCompletedByCheckingTheOutput) {
  // No report comes between the publishing rename and the removal of the work folder, so the state
  // they leave is made from its two halves: the work folder as the last run found it (killed while
  // the discs were laid out), and the output that run published.
  const fs::path work = killedAt(interruptAt("Pripravujem disk 1/1"));
  const fs::path saved = root() / "stav-pred-zverejnenim";
  fs::copy(work, saved, fs::copy_options::recursive);
  const testing::ProcessResult published = resume(work, false);
  ASSERT_EQ(published.status, 0) << published.err;
  fs::remove_all(saved / "vystup");
  fs::rename(saved, work);
  const treeContent output = treeOf(publishedIn(out()).at(0));

  const testing::ProcessResult completed = resume(work, false);
  EXPECT_FALSE(mentions(completed.err, "Vytváram balík")) << completed.err;
  expectFinished(completed);
  EXPECT_EQ(treeOf(publishedIn(out()).at(0)), output);
}

}  // namespace
}  // namespace custodex
