// The creation flow as the home screen runs it: the program's own actions start it, and an
// interrupted creation is explained and later continued from the home screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/home_loop.hpp"
#include "flows/create_flow_testkit.hpp"
#include "testing/environment.hpp"

namespace custodex {
namespace {

using namespace createflowtest;

TEST(HomeCreate, TheProgramStartsTheCreationFlow) {
  rig r;
  const testing::scopedEnv programs("CUSTODEX_PROGRAM_DIR", pathText(r.Dist).c_str());
  r.showAndBackOut(startForm());
  const Result<> ran = defaultHomeActions().Create(r.ui());
  ASSERT_FALSE(ran);
  EXPECT_TRUE(is(ran.error(), errDialogCanceled));
  r.expectWalked();
}

// Cancelling the job explains the unfinished creation with its work folder; continuing it from the
// home screen finds it where it was started, asks for the password, reuses the folder and publishes
// the archive.
TEST(HomeCreate, CancelledJobIsExplainedAndResumedFromHome) {
  rig r;
  r.selectBoth("private");
  r.volumeAndMedium("bd25", "1");
  r.show(newPasswordForm(), answer("continue", {{"ack", "true"}, {"password", "heslo"}, {"repeat", "heslo"}}));
  r.dialog(folderChooser("Kam uložiť pracovný priečinok archívu?"), pathText(r.Out));
  r.progress();
  r.show(summaryForm(3500, 1, r.Out), answer("start"));
  r.progress(progressScript::dismissedAtFirstReport);
  r.show(unfinishedForm(""), answer("done"));  // the text names the work folder, known afterwards

  EXPECT_EQ(failure(createFlow(r.ui(), r.platform())), "");
  const std::vector<fs::path> work = r.workFolders();
  ASSERT_EQ(work.size(), 1u);
  ASSERT_GE(r.Screen.shown().size(), 1u);
  const std::string explanation = r.Screen.shown().back().Text;
  EXPECT_EQ(explanation, makeUnfinishedJobError(work[0], errContextCanceled).message());
  r.Expected.back() = unfinishedForm(explanation);
  r.expectWalked();
  r.expectProgramsCleanedUp();
  EXPECT_FALSE(fs::exists(r.published()));

  // Later, from the home screen.
  const std::size_t before = r.Expected.size();
  r.show(homeRequest(""), "create");
  r.show(startForm(), answer("resume"));
  r.progress();
  r.show(unfinishedChoiceForm(rig::jobsIn({r.Out})), answer("next", {{"job", pathText(work[0])}}));
  r.show(unlockForm(), answer("continue", {{"password", "heslo"}}));
  r.progress();
  r.show(resultForm({}), answer("done"));
  r.Expected.push_back(homeRequest(""));  // closed
  homeActions actions{.Create = [&r](const flowUI& ui) { return createFlow(ui, r.platform()); }};
  EXPECT_EQ(failure(runHomeLoop(r.ui(), actions)), "");

  // The home loop writes its own icon; the screens of the flow carry it.
  const std::string icon = r.Screen.shown()[before].Icon;
  for (std::size_t i = before; i < r.Expected.size(); ++i) r.Expected[i].Icon = icon;
  for (std::size_t i = r.ExpectedDialogs.size() - 2; i < r.ExpectedDialogs.size(); ++i)
    r.ExpectedDialogs[i].IconPath = icon;
  r.Expected[r.Expected.size() - 2] = resultForm(r.publishedResult());
  r.Expected[r.Expected.size() - 2].Icon = icon;
  r.expectWalked();
  r.expectProgramsCleanedUp();
  EXPECT_EQ(r.ProgramFolders.size(), 2u);
  EXPECT_TRUE(r.workFolders().empty());
  EXPECT_EQ(r.publishedResult().Manifest.Encryption, "age-scrypt");
}

}  // namespace
}  // namespace custodex
