// Walks through the creation flow with a scripted screen and scripted dialogs over small real
// source folders: every request and dialog the user meets byte for byte, what the flow returns,
// and what is left on disk (the published archive, no work folder, no temporary program folder).
#include "flows/create_flow.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "flows/create_flow_testkit.hpp"
#include "names/source_scan.hpp"
#include "testing/environment.hpp"

namespace custodex {
namespace {

using namespace createflowtest;

// ---- new creations -------------------------------------------------------------------------------

// STANDARD from start to result, with the selection edited on the way: "Pokračovať →" and "Odobrať
// posledný" on an empty selection, a removal. The programs come from the distribution named by
// CUSTODEX_PROGRAM_DIR, as in the program. A folder with a link, refused in an error box, is in
// create_flow_linux_test.cpp.
TEST(CreateFlow, StandardFromSelectionToResult) {
  rig r;
  const testing::scopedEnv programDir("CUSTODEX_PROGRAM_DIR", pathText(r.Dist).c_str());

  r.show(startForm(), answer("start"));
  r.show(sourcesForm({}, 0, "private"), answer("create", {{"mode", "standard"}}));
  r.show(sourcesForm({}, 0, "standard"), answer("remove", {{"mode", "standard"}}));
  r.show(sourcesForm({}, 0, "standard"), answer("files", {{"mode", "standard"}}));
  r.dialog(filesChooser(), std::vector<std::string>{r.list()});
  r.progress();
  r.show(sourcesForm({r.list()}, 500, "standard"), answer("folder", {{"mode", "standard"}}));
  r.dialog(folderChooser("Vyberte zdrojový priečinok"), errDialogCanceled);
  r.progress();
  r.show(sourcesForm({r.list()}, 500, "standard"), answer("remove", {{"mode", "standard"}}));
  r.show(sourcesForm({}, 0, "standard"), answer("folder", {{"mode", "standard"}}));
  r.dialog(folderChooser("Vyberte zdrojový priečinok"), r.foto());
  r.progress();
  r.show(sourcesForm({r.foto()}, 3000, "standard"), answer("files", {{"mode", "standard"}}));
  r.dialog(filesChooser(), std::vector<std::string>{r.list()});
  r.progress();
  r.show(sourcesForm({r.foto(), r.list()}, 3500, "standard"), answer("create", {{"mode", "standard"}}));
  r.volumeAndMedium("dvd", "2");
  r.dialog(folderChooser("Kam uložiť pracovný priečinok archívu?"), pathText(r.Out));
  r.progress();
  // Portable names need no change: no rename screen.
  r.show(summaryForm(3500, 2, r.Out), answer("start"));
  r.progress();
  r.show(resultForm({}), answer("open"));  // texts filled in below, once the archive exists
  r.show(resultForm({}), answer("done"));

  createPlatform platform = r.platform();
  platform.Programs = recoveryPrograms;
  EXPECT_EQ(failure(createFlow(r.ui(), platform)), "");

  const jobResult result = r.publishedResult(2);
  EXPECT_EQ(result.Manifest.Encryption, "none");
  EXPECT_EQ(result.Manifest.SourceBytes, 3500);
  EXPECT_EQ(result.Manifest.OriginalFileCount, 3);
  r.Expected[r.Expected.size() - 2] = resultForm(result);
  r.Expected.back() = resultForm(result);
  r.expectWalked();
  EXPECT_EQ(r.Opened, std::vector<fs::path>{r.published()});
  EXPECT_TRUE(fs::is_directory(r.published() / "sada02")) << "two complete sets";
  EXPECT_EQ(r.outNames(), std::vector<std::string>{"CUSTODEX_" + expectedLabel()});
  // The scan of the progress dialogs was reported as the scan's own activity.
  EXPECT_EQ(r.Dialogs.progress()[0]->Texts.front().rfind("Kontrolujem zdroje", 0), 0u);
}

// A program that cannot get its recovery programs says so before the first screen: which programs a
// distribution needs, every folder it looked in and what each lacked.
TEST(CreateFlow, ChecksTheRecoveryProgramsBeforeTheFirstScreen) {
  rig r;
  const fs::path bin = r.Tmp.path() / "bin";
  fs::create_directories(bin);
  const testing::scopedEnv noProgramDir("CUSTODEX_PROGRAM_DIR", nullptr);
  const testing::scopedEnv origin("CUSTODEX_ORIGIN", pathText(bin / "custodex").c_str());
  createPlatform platform = r.platform();
  platform.CheckPrograms = checkRecoveryPrograms;
  const std::string lacking = "chýba PROGRAM/CUSTODEX-Windows.exe, PROGRAM/CUSTODEX-Linux.run";
  EXPECT_EQ(failure(createFlow(r.ui(), platform)),
            sprintf("Chýba úplná distribúcia s programami pre Windows aj Linux. Na tvorbu použite distribuované "
                    "zostavenie CUSTODEX; obnova funguje aj bez tejto súčasti.\n\nPriečinok distribúcie s "
                    "PROGRAM/CUSTODEX-Windows.exe a PROGRAM/CUSTODEX-Linux.run sme hľadali tu:\n%s – %s\n%s – %s\n\n"
                    "Iný priečinok distribúcie možno určiť premennou CUSTODEX_PROGRAM_DIR.",
                    pathText(bin), lacking, pathText(r.Tmp.path()), lacking));
  r.expectWalked();  // no screen, no dialog
}

// Backing out at every step: the cancellation comes back, nothing is created in the output folder
// and the programs' temporary folder is gone.
TEST(CreateFlow, BackingOutAtEveryStepLeavesNothing) {
  struct walk {
    std::string Name;
    std::function<void(rig&)> Script;
  };
  const auto toMedium = [](rig& r, const std::string& mode) {
    r.selectBoth(mode);
    r.volumeAndMedium("bd25", "1");
  };
  const std::vector<walk> walks = {
      {"start form", [](rig& r) { r.showAndBackOut(startForm()); }},
      {"sources form",
       [](rig& r) {
         r.show(startForm(), answer("start"));
         r.showAndBackOut(sourcesForm({}, 0, "private"));
       }},
      {"volume form",
       [](rig& r) {
         r.selectBoth("standard");
         r.showAndBackOut(volumeForm(3500));
       }},
      {"medium form",
       [](rig& r) {
         r.selectBoth("standard");
         r.show(volumeForm(3500), answer("next"));
         r.progress();
         r.showAndBackOut(mediumForm("1 disk", "1 disk", "1 disk"));
       }},
      {"password form",
       [&](rig& r) {
         toMedium(r, "private");
         r.showAndBackOut(newPasswordForm());
       }},
      {"work folder chooser",
       [&](rig& r) {
         toMedium(r, "standard");
         r.dialog(folderChooser("Kam uložiť pracovný priečinok archívu?"), errDialogCanceled);
       }},
      {"summary form",
       [&](rig& r) {
         toMedium(r, "standard");
         r.dialog(folderChooser("Kam uložiť pracovný priečinok archívu?"), pathText(r.Out));
         r.progress();
         r.showAndBackOut(summaryForm(3500, 1, r.Out));
       }},
  };
  for (const walk& w : walks) {
    SCOPED_TRACE(w.Name);
    expectBackedOut(w.Script);
  }
}

// Each refusal of the medium form, with its message; nothing is created and the programs are gone.
TEST(CreateFlow, RefusesWhatCannotBePrepared) {
  struct refusal {
    std::string Name;
    std::string Mode;
    std::map<std::string, std::string> Medium;
    std::string Message;
  };
  const std::vector<refusal> refusals = {
      {"three sets", "standard", {{"medium", "bd25"}, {"sets", "3"}}, "Neplatný počet sád"},
      {"sets not a number", "standard", {{"medium", "bd25"}, {"sets", "1 "}}, "Neplatný počet sád"},
      {"no sets", "standard", {{"medium", "bd25"}}, "Neplatný počet sád"},
      {"unknown medium", "standard", {{"medium", "cd"}, {"sets", "1"}}, "Vyberte médium"},
      {"no medium", "standard", {{"sets", "2"}}, "Vyberte médium"},
      {"no protection", "", {{"medium", "bd25"}, {"sets", "1"}}, "Vyberte ochranu údajov"},
  };
  for (const refusal& c : refusals) {
    SCOPED_TRACE(c.Name);
    rig r;
    r.selectBoth(c.Mode);
    r.show(volumeForm(3500), answer("next"));
    r.progress();
    r.show(mediumForm("1 disk", "1 disk", "1 disk"), answer("next", c.Medium));
    EXPECT_EQ(failure(createFlow(r.ui(), r.platform())), c.Message);
    r.expectWalked();
    r.expectProgramsCleanedUp();
    EXPECT_TRUE(r.outNames().empty());
  }
}

// ---- continuing an unfinished creation ---------------------------------------------------------

// The unfinished creations found are offered, newest first, each with its work folder and its
// output; the one chosen continues and is published, the other stays as it was.
TEST(CreateFlow, ContinuesAnUnfinishedCreationItFound) {
  rig r;
  const fs::path newer = r.interrupted(r.Out, false);
  const fs::path older = r.interrupted(r.Out / "starsie", false, kNow - 3600);
  r.Places = {r.Out / "starsie", r.Out, r.Out / "chyba"};
  const std::vector<unfinishedJob> jobs = rig::jobsIn(r.Places);
  ASSERT_EQ(jobs.size(), 2u);
  ASSERT_EQ(jobs[1].WorkFolder, older);
  r.show(startForm(), answer("resume"));
  r.progress();
  r.show(unfinishedChoiceForm(jobs), answer("next", {{"job", pathText(older)}}));
  r.progress();
  r.show(resultForm({}), answer("done"));

  EXPECT_EQ(failure(createFlow(r.ui(), r.platform())), "");
  const Result<loadedJob> published = loadJob(jobs[1].Published);
  ASSERT_TRUE(published) << published.error().message();
  r.Expected.back() = resultForm({.Output = pathText(jobs[1].Published), .Manifest = published->Manifest});
  r.expectWalked();
  EXPECT_EQ(r.Dialogs.progress()[0]->Texts, std::vector<std::string>{"Hľadám rozpracované prípravy"});
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::is_directory(newer));
  r.expectProgramsCleanedUp();
}

// When nothing was found, the chooser: the folder chosen for the work, the output the summary
// promised and the work folder itself each lead to the job (PRIVATE, so its password is asked for
// next). A pick without a job is explained and the form comes back, as it does when the chooser is
// left.
TEST(CreateFlow, AFolderPickedWithTheChooserLeadsToTheUnfinishedCreation) {
  const std::string nothingHere =
      "V priečinku %s nie je rozpracovaná príprava. Vyberte priečinok, ktorý ste pri príprave zvolili v okne „Kam "
      "uložiť pracovný priečinok archívu?“, alebo priečinok CUSTODEX_… uvedený v súhrne pred vytvorením.";
  const std::vector<std::pair<std::string, std::function<fs::path(const unfinishedJob&)>>> picks = {
      {"the folder chosen for the work", [](const unfinishedJob& job) { return job.WorkFolder.parent_path(); }},
      {"the promised output", [](const unfinishedJob& job) { return job.Published; }},
      {"the work folder", [](const unfinishedJob& job) { return job.WorkFolder; }},
  };
  for (const auto& [name, picked] : picks) {
    SCOPED_TRACE(name);
    rig r;
    const fs::path work = r.interrupted(r.Out / "Archiv", true);
    const std::vector<unfinishedJob> jobs = rig::jobsIn({r.Out / "Archiv"});
    ASSERT_EQ(jobs.size(), 1u);
    r.show(startForm(), answer("resume"));
    r.progress();
    r.show(unfinishedChoiceForm({}), answer("choose"));
    r.dialog(folderChooser("Vyberte rozpracovaný pracovný priečinok"), errDialogCanceled);
    r.show(unfinishedChoiceForm({}), answer("choose"));
    r.dialog(folderChooser("Vyberte rozpracovaný pracovný priečinok"), r.foto());
    r.dialog(errorBox(sprintf(nothingHere, r.foto())), boxAnswer::ok);
    r.show(unfinishedChoiceForm({}), answer("choose"));
    r.dialog(folderChooser("Vyberte rozpracovaný pracovný priečinok"), pathText(picked(jobs[0])));
    r.showAndBackOut(unlockForm());
    EXPECT_EQ(failure(createFlow(r.ui(), r.platform())), "dialog canceled");
    r.expectWalked();
    EXPECT_TRUE(fs::is_directory(work));
  }
}

// A picked folder that holds two unfinished creations offers both.
TEST(CreateFlow, APickedFolderWithTwoUnfinishedCreationsOffersBoth) {
  rig r;
  r.interrupted(r.Out, true);
  const fs::path second = r.interrupted(r.Out, true, kNow + 60);
  const std::vector<unfinishedJob> jobs = rig::jobsIn({r.Out});
  ASSERT_EQ(jobs.size(), 2u);
  r.show(startForm(), answer("resume"));
  r.progress();
  r.show(unfinishedChoiceForm({}), answer("choose"));
  r.dialog(folderChooser("Vyberte rozpracovaný pracovný priečinok"), pathText(r.Out));
  r.show(unfinishedChoiceForm(jobs), answer("next", {{"job", pathText(second)}}));
  r.show(unlockForm(), answer("continue", {{"password", testing::kInterruptedPassword}}));
  r.progress();
  r.show(resultForm({}), answer("done"));
  EXPECT_EQ(failure(createFlow(r.ui(), r.platform())), "");
  ASSERT_EQ(jobs[0].WorkFolder, second);
  const Result<loadedJob> published = loadJob(jobs[0].Published);
  ASSERT_TRUE(published) << published.error().message();
  r.Expected.back() = resultForm({.Output = pathText(jobs[0].Published), .Manifest = published->Manifest});
  r.expectWalked();
  EXPECT_EQ(r.workFolders().size(), 1u);
}

// ---- explanations and results ------------------------------------------------------------------

TEST(CreateFlow, ExplainsOnlyUnfinishedJobs) {
  const Error unfinished =
      makeUnfinishedJobError("/data/.CUSTODEX-rozpracovane-x", Error("Obsah zdrojových súborov sa zmenil"));
  struct explanation {
    std::string Name;
    Error Err;
    std::optional<std::string> Reply;  // none: the user backs out
    std::string Result;                // the flow's error text, empty for success
    bool Shown;
  };
  const std::vector<explanation> cases = {
      {"other error", Error("Vyberte médium"), std::nullopt, "Vyberte médium", false},
      {"unfinished job", unfinished, answer("done"), "", true},
      {"wrapped unfinished job", errorf("Obnova: %w", unfinished), answer("done"), "", true},
      {"backed out", unfinished, std::nullopt, "dialog canceled", true},
  };
  for (const explanation& c : cases) {
    SCOPED_TRACE(c.Name);
    rig r;
    if (c.Shown) {
      if (c.Reply)
        r.show(unfinishedForm(unfinished.message()), *c.Reply);
      else
        r.showAndBackOut(unfinishedForm(unfinished.message()));
    }
    EXPECT_EQ(failure(explainUnfinished(r.ui(), c.Err)), c.Result);
    r.expectWalked();
  }
}

TEST(CreateFlow, ResultOpensTheFolderUntilDone) {
  rig r;
  jobResult result{.Output = pathText(r.Out / "CUSTODEX_x")};
  result.Manifest.Encryption = "none";
  r.show(resultForm(result), answer("open"));
  r.show(resultForm(result), answer("open"));
  r.showAndBackOut(resultForm(result));
  EXPECT_EQ(failure(showCreationResult(r.ui(), result, r.platform())), "");
  EXPECT_EQ(r.Opened, (std::vector<fs::path>{r.Out / "CUSTODEX_x", r.Out / "CUSTODEX_x"}));
  r.expectWalked();

  // A folder that cannot be opened ends the flow with that error.
  rig failing;
  failing.show(resultForm(result), answer("open"));
  createPlatform platform = failing.platform();
  platform.OpenFolder = [](const fs::path&) -> Result<> { return Error("xdg-open chýba"); };
  EXPECT_EQ(failure(showCreationResult(failing.ui(), result, platform)), "xdg-open chýba");
}

// A published archive whose work folder could not be removed is not done: after its result the
// user is told that the preparation must still be continued, with the folder and the cause.
TEST(CreateFlow, FinishedArchiveWithLeftoverWorkFolderIsExplainedAfterItsResult) {
  jobResult result{.Output = "/data/CUSTODEX_x"};
  result.Manifest.Encryption = "none";
  rig clean;
  clean.show(resultForm(result), answer("done"));
  EXPECT_EQ(failure(showFinishedCreation(clean.ui(), result, clean.platform())), "");
  clean.expectWalked();

  result.LeftoverWorkFolder = "/data/.CUSTODEX-rozpracovane-x";
  result.CleanupFailure = Error("unlinkat baliky: Operation not permitted");
  const std::optional<Error> leftover = leftoverWorkError(result);
  ASSERT_TRUE(leftover.has_value());
  rig r;
  r.show(resultForm(result), answer("done"));
  r.show(unfinishedForm(leftover->message()), answer("done"));
  EXPECT_EQ(failure(showFinishedCreation(r.ui(), result, r.platform())), "");
  r.expectWalked();
}

// "Zrušiť" while a changed selection is being scanned drops the change in silence: no error box
// with the cancellation's text, the sources form as it was.
TEST(CreateFlow, CancelledScanDropsTheChangeSilently) {
  rig r;
  r.show(startForm(), answer("start"));
  r.show(sourcesForm({}, 0, "private"), answer("folder", {{"mode", "private"}}));
  r.dialog(folderChooser("Vyberte zdrojový priečinok"), r.foto());
  r.progress(progressScript::dismissedAtFirstReport);
  r.showAndBackOut(sourcesForm({}, 0, "private"));
  EXPECT_EQ(failure(createFlow(r.ui(), r.platform())), "dialog canceled");
  r.expectWalked();
  EXPECT_FALSE(r.Dialogs.progress().back()->Completed);
}

}  // namespace
}  // namespace custodex

namespace custodex {
namespace {

// The summary of a finished archive, written out in full: PRIVATE with the password reminder, and
// the volume notice chosen by the archive size against the threshold, not by the source size.
TEST(CreationSummary, TellsWhatWasPreparedAndWhere) {
  const testing::scopedEnv utc("TZ", "UTC");
  ::tzset();
  jobResult result{.Output = "/data/CUSTODEX_2026-01-01_00-00-00-01234567"};
  result.Manifest.CreatedAt = "2026-01-01T10:20:30Z";
  result.Manifest.SourceBytes = 20'000'000'000'000;
  result.Manifest.OriginalFileCount = 7;
  result.Manifest.Encryption = "age-scrypt";
  result.Manifest.Packages = {{.SizeBytes = 16'000'000'000'000}, {.SizeBytes = 383'000'000'000}};
  result.Manifest.Discs.resize(3);
  const std::string plain = createflowtest::kPlainNotice;
  EXPECT_EQ(creationSummary(result),
            "Údaje sú pripravené.\nVytvorené: 01.01.2026 10:20\nZdrojové údaje: 20000,00 GB\nVeľkosť pripraveného "
            "archívu: 16383,00 GB\nPočet súborov: 7 · Disky: 3 (1 sada)\nPRIVATE – šifrovaný heslom\n\nBez hesla "
            "nebude možné "
            "údaje obnoviť. Heslo si uchovajte oddelene od archívu.\n\nOdovzdajte celý priečinok "
            "‚CUSTODEX_2026-01-01_00-00-00-01234567‘.\nUložené v:\n/data/CUSTODEX_2026-01-01_00-00-00-01234567\n\n" +
                plain);

  // The manifest lists the discs of one set; the result says how many sets repeat them.
  result.Manifest.Encryption = "none";
  result.Manifest.Packages.back().SizeBytes += 1;
  result.Sets = 2;
  EXPECT_EQ(creationSummary(result),
            "Údaje sú pripravené.\nVytvorené: 01.01.2026 10:20\nZdrojové údaje: 20000,00 GB\nVeľkosť pripraveného "
            "archívu: 16383,01 GB\nPočet súborov: 7 · Disky: 3 v každej z 2 sád (spolu 6)\nSTANDARD – bez "
            "šifrovania\n\nOdovzdajte celý priečinok "
            "‚CUSTODEX_2026-01-01_00-00-00-01234567‘.\nUložené v:\n/data/CUSTODEX_2026-01-01_00-00-00-01234567\n\n"
            "Pre tento objem dohodnite individuálne spracovanie s NORVEX, s.r.o. " +
                plain);
}

TEST(CreationSummary, EstimatesRefuseUnknownMediaAndMissingPrograms) {
  createflowtest::rig r;
  Result<sourcePlan> plan = scanSources(Context(), {r.foto()}, "");
  ASSERT_TRUE(plan);
  const std::vector<programAsset> programs = distributionAssets(r.Dist);
  for (std::string_view medium : {"dvd", "bd25", "bd100"})
    EXPECT_EQ(estimateDiscCount(*plan, true, programs, medium), 1);
  EXPECT_EQ(estimateDiscCount(*plan, false, programs, "cd").error().message(), "Neznámy druh média");
  std::vector<programAsset> missing = programs;
  missing.push_back({"TOOLS/chyba", pathText(r.Dist / "TOOLS" / "chyba")});
  EXPECT_FALSE(estimateDiscCount(*plan, false, missing, "dvd"));
  plan->close();
}

}  // namespace
}  // namespace custodex
