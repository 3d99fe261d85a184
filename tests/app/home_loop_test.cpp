// The home loop with a scripted screen and recording dialogs: what it shows, what it runs, what it
// swallows, and that its icon folder never outlives it.
#include "app/home_loop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/format.hpp"
#include "base/version.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "testing/environment.hpp"
#include "testing/modes.hpp"
#include "testing/scripted_screen.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// The icon file the screens and dialogs of each system read, and where the build takes it from.
#ifdef _WIN32
constexpr const char* kIconName = "Custodex.ico";
constexpr const char* kIconSource = "src/app/windows/custodex.ico";
#else
constexpr const char* kIconName = "mark.png";
constexpr const char* kIconSource = "src/app/mark.png";
#endif

// Dialogs that only record error boxes; the loop needs no other dialog of its own.
class recordingDialogs : public dialogs {
 public:
  Result<> readiness;
  // What showError answers. An Error here makes the box itself fail, which lets a test combine two
  // failures.
  Result<boxAnswer> boxResult = boxAnswer::ok;
  std::vector<messageBox> errors;

  Result<> ready() override { return readiness; }
  Result<std::vector<std::string>> chooseFiles(const Context&, const fileChoice&) override { return errDialogCanceled; }
  Result<std::string> chooseFile(const Context&, const fileChoice&) override { return errDialogCanceled; }
  Result<std::string> chooseFolder(const Context&, const folderChoice&) override { return errDialogCanceled; }
  Result<std::string> chooseSaveFile(const Context&, const saveChoice&) override { return errDialogCanceled; }
  Result<boxAnswer> showError(const Context&, const messageBox& box) override {
    // Recorded before the answer goes out, so a box that is set to fail still appears in errors.
    errors.push_back(box);
    return boxResult;
  }
  Result<boxAnswer> showInfo(const Context&, const messageBox&) override { return errDialogCanceled; }
  Result<boxAnswer> askQuestion(const Context&, const messageBox&) override { return errDialogCanceled; }
  Result<std::unique_ptr<progressDialog>> openProgress(const Context&, const progressSettings&) override {
    return Error("no progress dialog in these tests");
  }
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class homeLoopTest : public ::testing::Test {
 protected:
  // Points the temporary folder variable at a folder made for this test, so that whatever the loop
  // creates lands where iconFolderLeft can look for it.
  void SetUp() override {
    auto made = tempDir::make({}, "custodex-home-test-");
    ASSERT_TRUE(made) << made.error().message();
    tmp_ = std::move(*made);
    tmpdir_.emplace(testing::kTempFolderVariable, pathText(tmp_.path()).c_str());
    ui_ = {.Screen = screen_.func(), .Dialogs = &dialogs_};
  }
  void TearDown() override { tmpdir_.reset(); }

  // Looks only at direct children of the test folder, and only at how their names begin, because
  // the tests do not know the rest.
  bool iconFolderLeft() const {
    for (const auto& entry : fs::directory_iterator(tmp_.path()))
      if (pathText(entry.path().filename()).starts_with("custodex-ikona-")) return true;
    return false;
  }

  // Actions that record what ran with which icon and answer with `result`.
  homeActions recording(Result<> result) {
    // Builds one recorder per name. The name is kept as a pointer, so it must be a string that
    // lives on, like the literals below; result is copied, so each call answers alike. The
    // recorders write through this and must not outlive the fixture.
    const auto flow = [this, result](const char* name) {
      return [this, result, name](const flowUI& ui) -> Result<> {
        ran_.push_back(name);
        icons_.push_back(ui.Icon);
        return result;
      };
    };
    return {.Create = flow("create"),
            .Restore = flow("restore"),
            .Check = flow("check"),
            .OpenWebsite = [this, result]() -> Result<> {
              // This action receives no UI, so it adds to ran_ but not to icons_: after all four
              // actions, ran_ holds four names and icons_ three paths.
              ran_.push_back("website");
              return result;
            }};
  }

  tempDir tmp_;
  std::optional<testing::scopedEnv> tmpdir_;
  testing::scriptedScreen screen_;
  recordingDialogs dialogs_;
  flowUI ui_;
  std::vector<std::string> ran_;
  std::vector<std::string> icons_;
};

TEST_F(homeLoopTest, ClosingTheHomeScreenEndsWithSuccessAndTakesTheIconAlong) {
  ASSERT_TRUE(runHomeLoop(ui_, recording({})));
  ASSERT_EQ(screen_.shown().size(), 1u);
  const screenRequest& home = screen_.shown()[0];
  // The 14 characters are exactly {"kind":"home", so the check fixes the first field of the
  // request and leaves the rest open.
  EXPECT_EQ(encodeScreenRequest(home).substr(0, 14), R"({"kind":"home")");
  EXPECT_FALSE(home.Sources.has_value());
  EXPECT_FALSE(home.Changes.has_value());
  // The screen draws each choice in its place and answers with the value the request gave it.
  std::vector<std::string> answers;
  for (const uiAction& action : home.Actions) answers.push_back(action.Value);
  EXPECT_EQ(answers, (std::vector<std::string>{"create", "restore", "check", "website"}));
  // The icon lies in its own folder directly under the test folder, hence two parent steps lead
  // back to tmp_. Only the path is compared here, since the file is gone once the loop has
  // returned.
  const fs::path icon = pathFromText(home.Icon);
  EXPECT_EQ(icon.filename(), kIconName);
  EXPECT_EQ(icon.parent_path().parent_path(), tmp_.path());
  EXPECT_TRUE(pathText(icon.parent_path().filename()).starts_with("custodex-ikona-"));
  EXPECT_FALSE(iconFolderLeft());
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_TRUE(ran_.empty());
}

TEST_F(homeLoopTest, EachAnswerRunsItsActionWithTheIconThenTheHomeScreenAgain) {
  // Four answers give five screens: one before each action, and a last one that finds no answer
  // and ends the loop.
  for (const char* answer : {"create", "restore", "check", "website"}) screen_.answer(answer);
  std::string iconBytes;
  homeActions actions = recording({});
  const homeFlow create = actions.Create;
  actions.Create = [&](const flowUI& ui) {
    const fs::path icon = pathFromText(ui.Icon);
    // The icon has to be read while the flow runs, because its folder is removed before
    // runHomeLoop returns.
    iconBytes = readFile(icon);
    EXPECT_TRUE(fs::is_regular_file(icon));
    if (testing::kPermissionBits) {
      EXPECT_EQ(testing::modeOf(icon), 0600u);
    }
    return create(ui);
  };
  ASSERT_TRUE(runHomeLoop(ui_, actions));
  EXPECT_EQ(ran_, (std::vector<std::string>{"create", "restore", "check", "website"}));
  EXPECT_EQ(screen_.shown().size(), 5u);
  // One icon serves the whole loop: the flows get the path the first screen got, not a new file
  // each round.
  for (const std::string& icon : icons_) EXPECT_EQ(icon, screen_.shown()[0].Icon);
  EXPECT_EQ(iconBytes, readFile(fs::path(CUSTODEX_SOURCE_DIR) / kIconSource));
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_FALSE(iconFolderLeft());
}

TEST_F(homeLoopTest, AnUnknownAnswerEndsWithSuccess) {
  // A visible label is no answer.
  screen_.answer("Vytvoriť archív");
  // Stays unused. A loop that skipped the unknown answer and asked again would take this one,
  // giving a second screen and an entry in ran_.
  screen_.answer("create");
  ASSERT_TRUE(runHomeLoop(ui_, recording({})));
  EXPECT_EQ(screen_.shown().size(), 1u);
  EXPECT_TRUE(ran_.empty());
  EXPECT_FALSE(iconFolderLeft());
}

TEST_F(homeLoopTest, AFailedFlowIsShownThenTheHomeScreenAgain) {
  screen_.answer("restore");
  screen_.answer("website");
  // Both answers fail with the same error, one through a flow and one through the website action.
  // That makes two boxes and, with the closing one, three screens.
  ASSERT_TRUE(runHomeLoop(ui_, recording(errorf("Čítanie disku: %w", Error("vstupno-výstupná chyba")))));
  EXPECT_EQ(screen_.shown().size(), 3u);
  ASSERT_EQ(dialogs_.errors.size(), 2u);
  const messageBox& box = dialogs_.errors[0];
  EXPECT_EQ(box.Title, programTitle());
  EXPECT_EQ(box.Text, "Operácia sa nepodarila.\n\nČítanie disku: vstupno-výstupná chyba");
  EXPECT_EQ(box.OkLabel, "Späť na úvod");
  EXPECT_EQ(box.ExtraLabel, "");
  EXPECT_FALSE(iconFolderLeft());
}

TEST_F(homeLoopTest, BackingOutOrCancellingShowsNothing) {
  // Both endings come bare and wrapped by %w, so the loop has to recognise them by identity
  // through the wrapping, not by their text.
  for (const Error& ended : {errDialogCanceled, errorf("Výber: %w", errDialogCanceled), errContextCanceled,
                             errorf("Príprava sa prerušila: %w", errContextCanceled)}) {
    SCOPED_TRACE(ended.message());
    testing::scriptedScreen screen;
    screen.answer("check");
    ui_.Screen = screen.func();
    ASSERT_TRUE(runHomeLoop(ui_, recording(ended)));
    EXPECT_EQ(screen.shown().size(), 2u);
    EXPECT_TRUE(dialogs_.errors.empty());
    EXPECT_FALSE(iconFolderLeft());
  }
}

TEST_F(homeLoopTest, FailuresOfTheLoopItself) {
  {
    SCOPED_TRACE("home screen cannot be shown");
    screen_.fail(Error("Grafické okno sa nepodarilo otvoriť: exit status 1"));
    const Result<> ran = runHomeLoop(ui_, recording({}));
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), "Grafické okno sa nepodarilo otvoriť: exit status 1");
    EXPECT_FALSE(iconFolderLeft());
  }
  {
    SCOPED_TRACE("error box cannot be shown: both errors kept");
    testing::scriptedScreen screen;
    screen.answer("create");
    ui_.Screen = screen.func();
    dialogs_.boxResult = Error("zenity: exit status 255");
    // The flow fails first and then the box that should report it. The loop cannot go on unseen,
    // so it returns both messages, the flow's first, joined by a line break.
    const Result<> ran = runHomeLoop(ui_, recording(Error("Disk je plný")));
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), "Disk je plný\nzenity: exit status 255");
    EXPECT_FALSE(iconFolderLeft());
  }
  {
    SCOPED_TRACE("dialogs not ready: nothing shown, nothing made");
    testing::scriptedScreen screen;
    ui_.Screen = screen.func();
    // Readiness has to be asked before the icon is written: the test folder must be empty
    // afterwards, which also shows that the runs above left nothing in it.
    dialogs_.readiness = Error("Chýba rozhranie Zenity. V Linux Minte nainštalujte balík zenity");
    const Result<> ran = runHomeLoop(ui_, recording({}));
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), "Chýba rozhranie Zenity. V Linux Minte nainštalujte balík zenity");
    EXPECT_TRUE(screen.shown().empty());
    EXPECT_TRUE(fs::is_empty(tmp_.path()));
  }
  {
    SCOPED_TRACE("no temporary location");
    // Without this the loop would stop at the readiness error of the block above and never reach
    // the temporary folder.
    dialogs_.readiness = {};
    // Overrides the fixture's value for this block only. The folder it names does not exist, so
    // making the icon folder fails, and that must happen before any screen is shown.
    const testing::scopedEnv gone(testing::kTempFolderVariable, pathText(tmp_.path() / "missing").c_str());
    testing::scriptedScreen screen;
    ui_.Screen = screen.func();
    const Result<> ran = runHomeLoop(ui_, recording({}));
    ASSERT_FALSE(ran);
    EXPECT_TRUE(isNotExist(ran.error())) << ran.error().message();
    EXPECT_TRUE(screen.shown().empty());
  }
}

TEST_F(homeLoopTest, TheProgramReportsAFailedLoopOnStandardErrorAndInABox) {
  std::ostringstream err;
  EXPECT_EQ(runHome(ui_, recording({}), err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(dialogs_.errors.empty());

  screen_.fail(Error("Grafické okno sa nepodarilo otvoriť: exit status 1"));
  // Reuses err, which the successful run left empty, so the text compared next comes from this run
  // alone. A failure of the loop gives status 1 and the bare message, without the introduction
  // that a failed flow's box carries.
  EXPECT_EQ(runHome(ui_, recording({}), err), 1);
  EXPECT_EQ(err.str(), "Grafické okno sa nepodarilo otvoriť: exit status 1\n");
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0].Title, programTitle());
  EXPECT_EQ(dialogs_.errors[0].Text, "Grafické okno sa nepodarilo otvoriť: exit status 1");
  EXPECT_EQ(dialogs_.errors[0].OkLabel, "");  // the platform's own button
  EXPECT_FALSE(iconFolderLeft());
}

}  // namespace
}  // namespace custodex
