// The zenity dialogs on a real X display, answered with the pointer and the keyboard: what each way
// of answering a box or a chooser gives back, and that a cancelled context takes the box away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "screen/platform_dialogs.hpp"
#include "testing/display.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"

namespace custodex {
namespace {

using testing::displayTool;
using testing::outcomeText;

// A dialog call on a task of its own while the test answers its window. Leaving the scope cancels
// the call's context first, so a dialog the test failed to answer goes away.
template <class T>
class dialogCall {
 public:
  explicit dialogCall(std::function<Result<T>(const Context&)> call)
      : call_([call = std::move(call), ctx = ctx_] { return call(ctx); }) {}
  ~dialogCall() { ctx_.cancel(); }
  dialogCall(const dialogCall&) = delete;
  dialogCall& operator=(const dialogCall&) = delete;

  void cancel() const { ctx_.cancel(); }
  Result<T> result() { return call_.get(); }

 private:
  Context ctx_;
  testing::backgroundCall<Result<T>> call_;  // last: waited for once the context is cancelled
};

// One way of answering: a press on the button of that name, or keys and text into the focused window.
struct answer {
  enum { press, key, type } How;
  std::string What;
};

Result<std::string> perform(const answer& step) {
  switch (step.How) {
    case answer::press:
      return displayTool({"press", step.What});
    case answer::key:
      return displayTool({"key", step.What});
    case answer::type:
      return testing::typeIntoFocus(step.What);
  }
  return Error("unknown answer");
}

class zenityDisplayTest : public ::testing::Test {
 protected:
  testing::virtualDisplay display_;
  std::unique_ptr<dialogs> dialogs_ = makePlatformDialogs();
};

// ---------------------------------------------------------------------------------------- boxes

using boxCall = Result<boxAnswer> (dialogs::*)(const Context&, const messageBox&);

struct boxCase {
  const char* Name;
  boxCall Show;
  answer Answer;
  std::optional<boxAnswer> Expected;  // none: errDialogCanceled
};
void PrintTo(const boxCase& c, std::ostream* os) { *os << c.Name; }

const messageBox kBox{.Title = "CUSTODEX skúška",
                      .Text = "Disk <D:\\zálohy> sa nepodarilo zapísať & overiť.\nSkúsiť znova?",
                      .OkLabel = "Skúsiť znova",
                      .CancelLabel = "Nie, späť",
                      .ExtraLabel = "Zobraziť záznam"};

const boxCase kBoxCases[] = {
    {"ErrorOk", &dialogs::showError, {answer::press, "Skúsiť znova"}, boxAnswer::ok},
    {"ErrorExtra", &dialogs::showError, {answer::press, "Zobraziť záznam"}, boxAnswer::extra},
    // Closing an error box is taking note of it, even when it has an extra button.
    {"ErrorEscape", &dialogs::showError, {answer::key, "Escape"}, boxAnswer::ok},
    {"QuestionExtra", &dialogs::askQuestion, {answer::press, "Zobraziť záznam"}, boxAnswer::extra},
    {"QuestionRefused", &dialogs::askQuestion, {answer::press, "Nie, späť"}, std::nullopt},
    {"QuestionEscape", &dialogs::askQuestion, {answer::key, "Escape"}, std::nullopt},
};

class zenityBoxTest : public zenityDisplayTest, public ::testing::WithParamInterface<boxCase> {};

TEST_P(zenityBoxTest, AnswersAsTheUserDid) {
  const boxCase& c = GetParam();
  dialogCall<boxAnswer> call([&](const Context& ctx) { return ((*dialogs_).*c.Show)(ctx, kBox); });
  // The text shows as given: the line break starts a new line, "<", "&" and the backslash stay.
  ASSERT_EQ(outcomeText(displayTool({"wait", kBox.Text})), "<success>");
  ASSERT_EQ(outcomeText(perform(c.Answer)), "<success>");
  const Result<boxAnswer> got = call.result();
  if (c.Expected) {
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *c.Expected);
  } else {
    ASSERT_FALSE(got);
    EXPECT_TRUE(is(got.error(), errDialogCanceled)) << got.error().message();
  }
  EXPECT_EQ(testing::childrenCalled("zenity"), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, zenityBoxTest, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(zenityDisplayTest, CancelledContextTakesTheBoxAway) {
  dialogCall<boxAnswer> call([&](const Context& ctx) { return dialogs_->showInfo(ctx, kBox); });
  ASSERT_EQ(outcomeText(displayTool({"wait", "Skúsiť znova"})), "<success>");
  call.cancel();
  const Result<boxAnswer> got = call.result();
  ASSERT_FALSE(got);
  EXPECT_TRUE(is(got.error(), errContextCanceled)) << got.error().message();
  // Ended and waited for before the call returned: no zenity left, neither here nor on the screen.
  EXPECT_EQ(testing::childrenCalled("zenity"), 0);
  EXPECT_EQ(outcomeText(displayTool({"wait-gone", "Skúsiť znova", "--timeout", "10"})), "<success>");
}

// ------------------------------------------------------------------------------------- choosers

enum class chooserKind { file, folder, save };

struct chooserCase {
  const char* Name;
  chooserKind Kind;
  std::vector<answer> Answers;
  const char* Expected;  // the chosen name in the start folder, empty: the folder; null: errDialogCanceled
};
void PrintTo(const chooserCase& c, std::ostream* os) { *os << c.Name; }

// Typed with the keyboard, so plain letters: xdotool types others by rebinding a key for a moment,
// which a busy display can miss. The start folder's own name is not plain.
constexpr const char* kChosen = "vybrany subor.txt";
constexpr const char* kProposed = "archív 2024.iso";
constexpr const char* kChooserTitle = "Vyberte súbor na skúšku";

const chooserCase kChooserCases[] = {
    // The location entry (Ctrl+L) takes a name typed into the folder it shows.
    {"FileTypedName",
     chooserKind::file,
     {{answer::key, "ctrl+l"}, {answer::type, kChosen}, {answer::key, "Return"}},
     kChosen},
    {"FileEscape", chooserKind::file, {{answer::key, "Escape"}}, nullptr},
    // Accepting a folder chooser with nothing selected takes the folder it shows.
    {"FolderStart", chooserKind::folder, {{answer::press, "OK"}}, ""},
    // Enter takes the proposed name in the start folder.
    {"SaveProposedName", chooserKind::save, {{answer::key, "Return"}}, kProposed},
    {"SaveEscape", chooserKind::save, {{answer::key, "Escape"}}, nullptr},
};

class zenityChooserTest : public zenityDisplayTest, public ::testing::WithParamInterface<chooserCase> {};

TEST_P(zenityChooserTest, GivesWhatTheUserChose) {
  const chooserCase& c = GetParam();
  const tempDir folder = testing::scratch();
  const std::filesystem::path start = folder.path() / u8"štart";
  std::filesystem::create_directory(start);
  std::ofstream(start / kChosen) << "obsah\n";
  std::ofstream(start / u8"iný.txt") << "obsah\n";
  const std::string startText = start.string() + "/";

  dialogCall<std::string> call([&](const Context& ctx) -> Result<std::string> {
    if (c.Kind == chooserKind::file)
      return dialogs_->chooseFile(ctx, {.Title = kChooserTitle, .Start = startText, .Filters = {}});
    if (c.Kind == chooserKind::folder) return dialogs_->chooseFolder(ctx, {.Title = kChooserTitle, .Start = startText});
    return dialogs_->chooseSaveFile(
        ctx, {.Title = kChooserTitle, .Start = startText, .ProposedName = kProposed, .Filters = {}});
  });
  ASSERT_EQ(outcomeText(displayTool({"wait", kChooserTitle})), "<success>");
  for (const answer& step : c.Answers) ASSERT_EQ(outcomeText(perform(step)), "<success>") << step.What;
  const Result<std::string> got = call.result();
  if (c.Expected != nullptr) {
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *c.Expected != '\0' ? (start / c.Expected).string() : start.string());
  } else {
    ASSERT_FALSE(got);
    EXPECT_TRUE(is(got.error(), errDialogCanceled)) << got.error().message();
  }
  EXPECT_EQ(testing::childrenCalled("zenity"), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, zenityChooserTest, ::testing::ValuesIn(kChooserCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace custodex
