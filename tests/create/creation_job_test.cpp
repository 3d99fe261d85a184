// The creation job run in this process on real folders: fresh jobs in both modes, jobs started in
// the same second side by side, refusals that leave nothing behind, cancellation and resumption
// (also of a job an earlier version started), a taken output name, sources changed while the job
// runs, a wrong password on resumption, and the completion of a job that stopped between publishing
// and clean-up. The archives restored with age and GNU tar and a clean-up that fails after
// publishing are in creation_job_linux_test.cpp; interruptions by a killed process in
// creation_linux_kill_test.cpp.
#include "create/creation_job.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "create/creation_job_testkit.hpp"
#include "formats/age/age.hpp"
#include "names/paths.hpp"
#include "testing/progress_checks.hpp"

namespace custodex {
namespace {

using namespace creationtest;

TEST(OutputLabel, IsTheStartTimeAsWrittenInTheCheckpointAndTheBeginningOfTheIdentifier) {
  constexpr std::string_view kID = "0123456789abcdef0123456789abcdef";
  struct labelCase {
    std::string Started;
    std::optional<std::string> ID;  // none: the label of a checkpoint that keeps no label
    std::string Label;              // empty: refused
  };
  const std::vector<labelCase> cases = {
      {"2026-12-15T12:17:36+01:00", std::string(kID), "2026-12-15_12-17-36-01234567"},
      // The zone is left out: a resumed job keeps its name wherever and whenever it is resumed.
      {"2026-12-15T12:17:36-05:30", std::string(kID), "2026-12-15_12-17-36-01234567"},
      {"2027-03-28T01:59:59Z", "fedcba9876543210fedcba9876543210", "2027-03-28_01-59-59-fedcba98"},
      {"2026-12-15T12:17:36+01:00", std::nullopt, "2026-12-15_12-17-36"},
      {"2026-12-15 12:17:36", std::string(kID), ""},
      {"15.12.2026", std::nullopt, ""},
      {"", std::string(kID), ""},
      {"2026-12-15T12:17:36+01:00", "0123456789ABCDEF0123456789ABCDEF", ""},
      {"2026-12-15T12:17:36+01:00", "01234567", ""},
      {"2026-12-15T12:17:36+01:00", "", ""},
  };
  for (const labelCase& c : cases) {
    SCOPED_TRACE(c.Started + " " + c.ID.value_or("(none)"));
    const Result<std::string> label = c.ID ? outputLabel(c.Started, *c.ID) : outputLabel(c.Started);
    if (c.Label.empty()) {
      EXPECT_FALSE(label.has_value());
      continue;
    }
    ASSERT_TRUE(label.has_value()) << outcomeText(label);
    EXPECT_EQ(*label, c.Label);
    EXPECT_TRUE(validOutputLabel(*label));
    EXPECT_TRUE(validatePath("CUSTODEX_" + *label, false).has_value());
  }
  for (std::string_view bad : {"", "a/b", "..", "x?", "x."}) EXPECT_FALSE(validOutputLabel(bad)) << bad;
}

class FreshJob : public CreationJob, public ::testing::WithParamInterface<bool> {};

TEST_P(FreshJob, PublishesEveryDiscFolderAndRemovesTheWorkFolder) {
  const bool isPrivate = GetParam();
  progressLog log;
  const Result<jobResult> result = create(isPrivate, log.callback());
  ASSERT_TRUE(result.has_value()) << outcomeText(result);

  const fs::path published = expectedOutput(result->Manifest);
  EXPECT_EQ(result->Output, textOf(published));
  EXPECT_EQ(publishedIn(out()), std::vector<fs::path>{published});
  EXPECT_TRUE(workFoldersIn(out()).empty());
  EXPECT_EQ(result->LeftoverWorkFolder, "");
  EXPECT_FALSE(result->CleanupFailure.has_value());
  EXPECT_FALSE(leftoverWorkError(*result).has_value());
  if (testing::kPermissionBits) {
    EXPECT_EQ(testing::modeOf(published), 0700u);
  }

  const jobManifest& manifest = result->Manifest;
  ASSERT_EQ(manifest.PackageCount, 3);
  // The manifest names the archive as its published folder does, for whoever restores it later.
  EXPECT_EQ("CUSTODEX_" + manifest.ArchiveName, textOf(published.filename()));
  EXPECT_EQ(manifest.Encryption, isPrivate ? "age-scrypt" : "none");
  EXPECT_EQ(manifest.SourceBytes, static_cast<std::int64_t>(200'000 + std::string("poznámka").size() + 1'500'000));
  EXPECT_EQ(manifest.OriginalFileCount, 4);
  const Result<loadedJob> written = loadJob(published);
  ASSERT_TRUE(written.has_value()) << outcomeText(written);
  EXPECT_EQ(written->Manifest, manifest);

  // Every package was written once and read back, after the sources were proven.
  EXPECT_TRUE(log.saw("Overujem zdroje rozpracovanej úlohy"));
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(log.saw("Vytváram balík " + std::to_string(i) + "/3")) << i;

  expectOneDiscLayout(published);
  expectChecksumListsHold(published);
  for (const packageInfo& package : manifest.Packages) {
    const fs::path file = published / "disk01" / "ARCHIV" / utf8Name(package.Name);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), package.SizeBytes);
    EXPECT_EQ(fileDigestOf(file), package.Sha256);
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, FreshJob, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Private" : "Standard"; });

// What the progress dialog is told while a job of one disc in two sets runs: the bytes of every
// package write and of every disc folder as they move, and the discs counted over both sets.
TEST_F(CreationJob, ReportsBytesAsTheyMoveAndCountsDiscsOverBothSets) {
  std::vector<std::string> activities;
  std::map<std::string, std::vector<progressEvent>> reports;
  const progressFunc progress = [&](const progressEvent& e) {
    if (activities.empty() || activities.back() != e.Activity) activities.push_back(e.Activity);
    reports[e.Activity].push_back(e);
  };
  creationOptions twoSets = options(false);
  twoSets.Sets = 2;
  const sourcePlan selected = plan();
  const Result<jobResult> result = createResumableJob(Context(), selected, progress, kStart, twoSets);
  ASSERT_TRUE(result.has_value()) << outcomeText(result);
  ASSERT_EQ(result->Manifest.PackageCount, 3);
  ASSERT_EQ(result->Manifest.Discs.size(), 1u);

  const auto position = [&](std::string_view activity) {
    return std::ranges::find(activities, activity) - activities.begin();
  };
  EXPECT_LT(position("Pripravujem disk 1/2"), position("Pripravujem disk 2/2"));
  EXPECT_LT(position("Pripravujem disk 2/2"), static_cast<std::ptrdiff_t>(activities.size()));
  EXPECT_EQ(std::ranges::count_if(activities, [](const std::string& a) { return a.starts_with("Pripravujem disk"); }),
            2);

  // Each one moves from 0 to its total; a disc folder passes amounts in between, as its programs
  // are copied one by one.
  std::int64_t written = 0;
  for (const std::string activity : {"Vytváram balík 1/3", "Vytváram balík 2/3", "Vytváram balík 3/3",
                                     "Pripravujem disk 1/2", "Pripravujem disk 2/2"}) {
    SCOPED_TRACE(activity);
    const std::int64_t total = testing::expectBytesMove(reports[activity], activity.starts_with("Pripravujem disk"));
    if (activity.starts_with("Vytváram balík")) written += total;
  }
  // The writes count exactly the selected files' bytes.
  EXPECT_EQ(written, result->Manifest.SourceBytes);
}

TEST_F(CreationJob, JobsStartedInTheSameSecondPublishSideBySide) {
  const Result<jobResult> first = create(false, {});
  ASSERT_TRUE(first.has_value()) << outcomeText(first);
  const Result<jobResult> second = create(false, {});
  ASSERT_TRUE(second.has_value()) << outcomeText(second);

  EXPECT_NE(first->Output, second->Output);
  EXPECT_NE(first->Manifest.ArchiveID, second->Manifest.ArchiveID);
  std::vector<fs::path> expected = {expectedOutput(first->Manifest), expectedOutput(second->Manifest)};
  std::vector<fs::path> published = publishedIn(out());
  std::ranges::sort(expected);
  std::ranges::sort(published);
  EXPECT_EQ(published, expected);
  EXPECT_TRUE(workFoldersIn(out()).empty());
  for (const jobResult* job : {&*first, &*second}) {
    const fs::path folder = utf8Name(job->Output);
    // People still find their archive by the time it was started.
    EXPECT_TRUE(textOf(folder.filename()).starts_with("CUSTODEX_" + *outputLabel(formatLocalTime(kStart)) + "-"))
        << folder;
    const Result<loadedJob> written = loadJob(folder);
    ASSERT_TRUE(written.has_value()) << outcomeText(written);
    EXPECT_EQ(written->Manifest.ArchiveID, job->Manifest.ArchiveID);
    expectChecksumListsHold(folder);
  }
}

// Options that no run of a job could get past: a work folder made for them could never be finished.
TEST_F(CreationJob, RefusalsComeBeforeAnythingIsCreated) {
  struct refusal {
    std::string Name;
    std::function<void(creationOptions&)> Change;
    bool AwkwardName = false;
    std::string Message;
  };
  const std::vector<refusal> cases = {
      {"unknown medium", [](creationOptions& o) { o.Medium = "cd"; }, false, "Vyberte archivačné médium"},
      {"no medium", [](creationOptions& o) { o.Medium.clear(); }, false, "Vyberte archivačné médium"},
      {"names not approved", [](creationOptions& o) { o.NamesApproved = false; }, true,
       "Úpravy názvov neboli schválené"},
      {"private without password", [](creationOptions& o) { o.Passphrase = secretText(); }, false,
       "PRIVATE vyžaduje potvrdenie upozornenia na stratu hesla a neprázdne heslo"},
      {"21 sets", [](creationOptions& o) { o.Sets = 21; }, false, "Neplatný počet sád alebo označenie média"},
      {"package limit below the least", [](creationOptions& o) { o.PackageLimit = 16'383; }, false,
       "Neplatný limit balíka"},
      {"package limit above the default", [](creationOptions& o) { o.PackageLimit = 4'000'000'001; }, false,
       "Neplatný limit balíka"},
      {"no recovery programs", [](creationOptions& o) { o.Programs.clear(); }, false,
       "Na prípravu archívu sú potrebné obe prenosné zostavy. Použite úplnú distribúciu CUSTODEX"},
      // Every disc keeps a mebibyte beside the programs; a disc of this size holds no package.
      {"capacity too small for the recovery programs", [](creationOptions& o) { o.TestCapacity = 1'000'000; }, false,
       "Balík a programy sa nezmestia na zvolené médium"},
  };
  // A selected folder may not take the name of the packages' own metadata folder.
  writeTree(root() / "nevhodne" / ".custodex", {{"otázka.txt", "otázka"}});
  writeText(out() / u8"iný súbor.txt", "patrí niekomu inému");
  const treeContent before = treeOf(out());
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path chosen = c.AwkwardName ? root() / "nevhodne" / ".custodex" : source();
    Result<sourcePlan> selected = preparePortableSources(Context(), {textOf(chosen)}, out());
    ASSERT_TRUE(selected.has_value()) << outcomeText(selected);
    EXPECT_EQ(selected->changes.empty(), !c.AwkwardName);
    creationOptions chosenOptions = options(c.Name.starts_with("private"));
    c.Change(chosenOptions);
    const Result<jobResult> result = createResumableJob(Context(), *selected, {}, kStart, chosenOptions);
    EXPECT_EQ(outcomeText(result), c.Message);
    EXPECT_EQ(treeOf(out()), before);
  }
}

TEST_F(CreationJob, CancelledJobKeepsItsVerifiedPackagesAndResumesWhereItStopped) {
  const Context ctx;
  progressLog first{.Trigger = "Vytváram balík 2/", .Action = [&] { ctx.cancel(); }};
  const Result<jobResult> stopped = create(false, first.callback(), ctx);
  ASSERT_FALSE(stopped.has_value());
  const fs::path work = onlyWorkFolder();

  // The cancellation stays recognisable inside the explanation of the unfinished job.
  EXPECT_TRUE(is(stopped.error(), errContextCanceled));
  const unfinishedJobError* unfinished = as<unfinishedJobError>(stopped.error());
  ASSERT_NE(unfinished, nullptr);
  EXPECT_EQ(unfinished->Directory, textOf(work));
  EXPECT_EQ(stopped.error().message(), std::string(kUnfinishedIntro) + textOf(work) + "\nOperácia bola zrušená");
  EXPECT_TRUE(publishedIn(out()).empty());

  const Result<creationCheckpoint> checkpoint = readCheckpoint(work);
  ASSERT_TRUE(checkpoint.has_value()) << outcomeText(checkpoint);
  ASSERT_EQ(checkpoint->Completed.size(), 1u);
  EXPECT_EQ(fileDigestOf(work / "baliky" / "archive-000000001.tar"), checkpoint->Completed[0].Sha256);
  EXPECT_FALSE(checkpoint->SourceDigest.empty());

  const fs::path published = publishedFor(work);
  EXPECT_EQ(published, out() / utf8Name("CUSTODEX_" + *outputLabel(formatLocalTime(kStart), checkpoint->ID)));
  progressLog second;
  const Result<jobResult> resumed = resume(work, "", second.callback());
  ASSERT_TRUE(resumed.has_value()) << outcomeText(resumed);
  EXPECT_EQ(resumed->Output, textOf(published));
  EXPECT_FALSE(second.saw("Vytváram balík 1/3"));
  EXPECT_TRUE(second.saw("Vytváram balík 2/3"));
  EXPECT_TRUE(second.saw("Vytváram balík 3/3"));
  EXPECT_TRUE(workFoldersIn(out()).empty());
  expectChecksumListsHold(published);
}

// Earlier versions kept no label in the checkpoint and published under the start time alone; the
// name such a job was shown under is the name it gets.
TEST_F(CreationJob, JobOfACheckpointWithoutLabelIsPublishedUnderItsStartTime) {
  const fs::path work = interruptedAt("Vytváram balík 2/");
  Result<creationCheckpoint> checkpoint = readCheckpoint(work);
  ASSERT_TRUE(checkpoint.has_value()) << outcomeText(checkpoint);
  ASSERT_FALSE(checkpoint->OutputLabel.empty());
  checkpoint->OutputLabel.clear();
  ASSERT_EQ(outcomeText(saveCheckpoint(work, *checkpoint)), "<success>");
  ASSERT_EQ(readText(work / "rozpracovana-uloha.json").find("output_label"), std::string::npos);
  const fs::path published = out() / utf8Name("CUSTODEX_" + *outputLabel(formatLocalTime(kStart)));
  EXPECT_EQ(publishedFor(work), published);

  progressLog log;
  const Result<jobResult> resumed = resume(work, "", log.callback());
  ASSERT_TRUE(resumed.has_value()) << outcomeText(resumed);
  EXPECT_EQ(resumed->Output, textOf(published));
  EXPECT_EQ(publishedIn(out()), std::vector<fs::path>{published});
  EXPECT_FALSE(log.saw("Vytváram balík 1/3"));
  EXPECT_TRUE(workFoldersIn(out()).empty());
  expectChecksumListsHold(published);
}

TEST_F(CreationJob, TakenOutputNameStopsTheJobBeforeAnythingMoves) {
  // Something else takes the job's name while the discs are laid out.
  const treeContent obstacle = {{"cudzí.txt", "niečo iné"}};
  fs::path taken;
  progressLog taking{.Trigger = "Pripravujem disk 1/", .Action = [&] {
                       taken = publishedFor(onlyWorkFolder());
                       writeTree(taken, obstacle);
                     }};
  const Result<jobResult> result = create(false, taking.callback());
  ASSERT_FALSE(taken.empty());
  ASSERT_FALSE(result.has_value());
  ASSERT_NE(as<unfinishedJobError>(result.error()), nullptr);
  EXPECT_TRUE(result.error().message().ends_with("\nVýsledný priečinok tejto požiadavky už existuje. Nič sa neprepíše"))
      << result.error().message();
  EXPECT_EQ(treeOf(taken), obstacle);
  const fs::path work = onlyWorkFolder();
  const Result<creationCheckpoint> checkpoint = readCheckpoint(work);
  ASSERT_TRUE(checkpoint.has_value());
  EXPECT_EQ(checkpoint->Completed.size(), 3u);

  // Once the name is free, the job finishes from its verified packages without writing any again.
  fs::remove_all(taken);
  progressLog log;
  const Result<jobResult> resumed = resume(work, "", log.callback());
  ASSERT_TRUE(resumed.has_value()) << outcomeText(resumed);
  EXPECT_EQ(resumed->Output, textOf(taken));
  EXPECT_FALSE(log.wrotePackages());
  EXPECT_TRUE(workFoldersIn(out()).empty());
  expectChecksumListsHold(taken);
}

TEST_F(CreationJob, SourceChangedWhilePackagesAreWrittenFailsAtTheEndKeepingEveryPackage) {
  // a.txt lies in package 1; it changes behind an unchanged size and time while package 2 is written.
  const fs::path changed = source() / "a.txt";
  progressLog log{.Trigger = "Vytváram balík 2/", .Action = [&] { changeByteKeepingTime(changed, 1'000); }};
  const Result<jobResult> result = create(false, log.callback());
  ASSERT_FALSE(result.has_value());
  ASSERT_NE(as<unfinishedJobError>(result.error()), nullptr);
  EXPECT_TRUE(result.error().message().ends_with("\nZdrojové údaje sa počas prípravy zmenili"))
      << result.error().message();
  EXPECT_TRUE(publishedIn(out()).empty());

  const fs::path work = onlyWorkFolder();
  const Result<creationCheckpoint> checkpoint = readCheckpoint(work);
  ASSERT_TRUE(checkpoint.has_value());
  ASSERT_EQ(checkpoint->Completed.size(), 3u);
  for (const packageInfo& package : checkpoint->Completed)
    EXPECT_EQ(fileDigestOf(work / "baliky" / utf8Name(package.Name)), package.Sha256) << package.Name;

  // With the byte back, the job is again the one that was started and finishes from its packages.
  changeByteKeepingTime(changed, 1'000);
  progressLog again;
  const Result<jobResult> resumed = resume(work, "", again.callback());
  ASSERT_TRUE(resumed.has_value()) << outcomeText(resumed);
  EXPECT_FALSE(again.wrotePackages());
}

TEST_F(CreationJob, PrivateJobResumedWithAnotherPasswordStopsAtTheFirstReusedPackage) {
  const fs::path work = interruptedAt("Vytváram balík 2/", true);
  const fs::path first = work / "baliky" / "archive-000000001.tar.age";
  const fileStamp before = stampOf(first);

  const Result<jobResult> resumed = resume(work, "iné heslo");
  ASSERT_FALSE(resumed.has_value());
  EXPECT_NE(as<unfinishedJobError>(resumed.error()), nullptr);
  EXPECT_TRUE(is(resumed.error(), errWrongPassword)) << resumed.error().message();
  EXPECT_EQ(stampOf(first), before);
  const Result<creationCheckpoint> checkpoint = readCheckpoint(work);
  ASSERT_TRUE(checkpoint.has_value());
  EXPECT_EQ(checkpoint->Completed.size(), 1u);
}

// A job whose output was published but whose work folder is still there, as a crash between the
// rename and the removal leaves it: the work folder as it stood before the last run, and that run's
// published folder. `prepare` may then spoil the published folder.
class CrashAfterPublishing : public CreationJob {
 protected:
  void stopBetweenPublishingAndCleanUp() {
    work_ = interruptedAt("Pripravujem disk 1/");
    const fs::path saved = root() / "ulozeny-stav";
    fs::copy(work_, saved, fs::copy_options::recursive);
    const Result<jobResult> finished = resume(work_, "");
    ASSERT_TRUE(finished.has_value()) << outcomeText(finished);
    manifest_ = finished->Manifest;
    published_ = utf8Name(finished->Output);
    // The output under assembly is what the publishing rename took away.
    fs::remove_all(saved / "vystup");
    fs::rename(saved, work_);
  }

  fs::path work_;
  jobManifest manifest_;
  fs::path published_;
};

TEST_F(CrashAfterPublishing, ResumeChecksThePublishedFolderAndThenRemovesTheWorkFolder) {
  stopBetweenPublishingAndCleanUp();
  const treeContent published = treeOf(published_);

  progressLog log;
  const Result<jobResult> recovered = resume(work_, "", log.callback());
  ASSERT_TRUE(recovered.has_value()) << outcomeText(recovered);
  EXPECT_EQ(recovered->Output, textOf(published_));
  EXPECT_EQ(recovered->Manifest, manifest_);
  EXPECT_FALSE(log.wrotePackages());
  EXPECT_FALSE(fs::exists(work_));
  EXPECT_EQ(treeOf(published_), published);
}

TEST_F(CrashAfterPublishing, AnOutputThatDoesNotPassIsLeftAsItIs) {
  struct spoiled {
    std::string Name;
    std::function<void(const fs::path& published)> Spoil;
    std::string Message;  // empty: the reference loader's own error
  };
  const std::vector<spoiled> cases = {
      {"reference removed", [](const fs::path& p) { fs::remove(p / "predzapisova-referencia.json"); }, ""},
      {"package damaged",
       [](const fs::path& p) { changeByteKeepingTime(p / "disk01" / "ARCHIV" / "archive-000000002.tar", 700); },
       "Dokončený výstup po výpadku neprešiel kontrolou"},
      {"program missing", [](const fs::path& p) { fs::remove(p / "disk01" / "TOOLS" / "age.exe"); },
       "Dokončený výstup po výpadku neprešiel kontrolou"},
  };
  stopBetweenPublishingAndCleanUp();
  const fs::path keep = root() / "nedotknuty";
  fs::copy(published_, keep, fs::copy_options::recursive);
  for (const spoiled& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(published_);
    fs::copy(keep, published_, fs::copy_options::recursive);
    c.Spoil(published_);
    const treeContent before = treeOf(published_);
    const Result<jobResult> recovered = resume(work_, "");
    ASSERT_FALSE(recovered.has_value());
    // The recovery's errors are its own: the job is finished, only not proven to be.
    EXPECT_EQ(as<unfinishedJobError>(recovered.error()), nullptr);
    if (c.Message.empty()) {
      EXPECT_NE(recovered.error().message().find("predzapisova-referencia.json"), std::string::npos)
          << recovered.error().message();
    } else {
      EXPECT_EQ(recovered.error().message(), c.Message);
    }
    EXPECT_EQ(treeOf(published_), before);
    EXPECT_TRUE(fs::exists(work_ / "rozpracovana-uloha.json"));
  }
}

TEST_F(CrashAfterPublishing, AnotherJobsOutputUnderTheNameIsNotTakenForThisOne) {
  stopBetweenPublishingAndCleanUp();
  // Another job of the same selection, published elsewhere, put where this job's output was.
  const fs::path elsewhere = root() / "iny-vystup";
  fs::create_directories(elsewhere);
  Result<sourcePlan> other = preparePortableSources(Context(), {textOf(source())}, elsewhere);
  ASSERT_TRUE(other.has_value());
  const Result<jobResult> otherJob = createResumableJob(Context(), *other, {}, kStart + 60, options(false));
  ASSERT_TRUE(otherJob.has_value()) << outcomeText(otherJob);
  fs::remove_all(published_);
  fs::rename(utf8Name(otherJob->Output), published_);

  const Result<jobResult> recovered = resume(work_, "");
  EXPECT_EQ(outcomeText(recovered), "Existujúci výsledok patrí inej príprave");
  EXPECT_TRUE(fs::exists(work_ / "rozpracovana-uloha.json"));
  EXPECT_TRUE(fs::exists(published_ / "predzapisova-referencia.json"));
}

}  // namespace
}  // namespace custodex
