// The home loop on a real X display with the real screens and dialogs: the program without arguments
// ends quietly when the user closes its home screen, and a failed flow's error box leads back home.
#include "app/home_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "screen/platform_dialogs.hpp"
#include "screen/platform_screen.hpp"
#include "testing/display.hpp"
#include "testing/environment.hpp"
#include "testing/locations.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::displayTool;
using testing::outcomeText;

constexpr const char* kCreate = "Vytvoriť archív";
// The close button of the home screen's header bar, as the toolkit names it.
constexpr const char* kClose = "Close";
// The program answers in seconds; this only keeps a hang from stalling the run.
constexpr auto kHangGuard = 60s;

std::vector<std::string> iconFoldersIn(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("custodex-ikona-")) found.push_back(entry.path().string());
  return found;
}

// One way of closing the home screen.
struct closeCase {
  const char* Name;
  std::vector<std::string> Command;  // display.py arguments
};
void PrintTo(const closeCase& c, std::ostream* os) { *os << c.Name; }

const closeCase kCloseCases[] = {
    {"HeaderBarClose", {"press", kClose}},
    {"Escape", {"key", "Escape"}},
};

class programCloseTest : public ::testing::TestWithParam<closeCase> {};

TEST_P(programCloseTest, ProgramEndsQuietlyAndLeavesNoIconFolder) {
  const tempDir tmp = testing::scratch();
  const testing::scopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const testing::virtualDisplay display;

  Result<runningProcess> started = runningProcess::start(testing::builtProgram("custodex"), {});
  ASSERT_TRUE(started) << started.error().message();
  runningProcess& program = *started;
  ASSERT_EQ(outcomeText(displayTool({"wait", kCreate})), "<success>");
  EXPECT_EQ(iconFoldersIn(tmp.path()).size(), 1u);
  ASSERT_EQ(outcomeText(displayTool(GetParam().Command)), "<success>");

  ASSERT_TRUE(program.waitFor(kHangGuard)) << "the program still runs after its home screen was closed";
  const processRun run = program.wait();
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(iconFoldersIn(tmp.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Closing, programCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(homeLoopDisplay, ProgramWhoseScreenCannotOpenSaysWhyAndEndsWithOne) {
  const tempDir tmp = testing::scratch();
  const testing::scopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  // An interpreter that fails at once: the home screen cannot be drawn, the dialogs still work.
  const testing::scopedEnv python("CUSTODEX_PYTHON", "/bin/false");
  const testing::virtualDisplay display;

  Result<runningProcess> started = runningProcess::start(testing::builtProgram("custodex"), {});
  ASSERT_TRUE(started) << started.error().message();
  runningProcess& program = *started;
  const std::string reason = "Grafické okno sa nepodarilo otvoriť: exit status 1";
  // The program's failure box, closed by the user; press waits for it to show.
  ASSERT_EQ(outcomeText(displayTool({"press", "OK"})), "<success>");

  ASSERT_TRUE(program.waitFor(kHangGuard)) << "the program still runs after its error box was closed";
  const processRun run = program.wait();
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_TRUE(run.Err.starts_with(reason + "\n")) << run.Err;
  EXPECT_EQ(iconFoldersIn(tmp.path()), std::vector<std::string>{});
}

TEST(homeLoopDisplay, FailedFlowShowsItsErrorThenTheHomeScreenAgain) {
  const tempDir tmp = testing::scratch();
  const testing::scopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const std::unique_ptr<dialogs> platformDialogs = makePlatformDialogs();
  const flowUI ui{.Screen = platformScreen, .Dialogs = platformDialogs.get()};
  int created = 0;
  bool iconThere = false;
  const auto unexpected = [](const flowUI&) -> Result<> { return Error("unexpected flow"); };
  const homeActions actions{.Create = [&](const flowUI& shown) -> Result<> {
                              ++created;
                              iconThere = fs::is_regular_file(shown.Icon);
                              return Error("Disk je plný");
                            },
                            .Restore = unexpected,
                            .Check = unexpected,
                            .OpenWebsite = []() -> Result<> { return Error("unexpected website"); }};
  // Declared before the display, so ended after it: a loop that a failed check leaves waiting on a
  // screen ends when the display goes away, and the loop ends before what it uses.
  std::optional<testing::backgroundCall<Result<>>> loop;
  const testing::virtualDisplay display;
  loop.emplace([&] { return runHomeLoop(ui, actions); });

  ASSERT_EQ(outcomeText(displayTool({"press", kCreate})), "<success>");
  ASSERT_EQ(outcomeText(displayTool({"wait", "Operácia sa nepodarila.\n\nDisk je plný"})), "<success>");
  ASSERT_EQ(outcomeText(displayTool({"press", "Späť na úvod"})), "<success>");
  // The close button shows again only with the home screen.
  ASSERT_EQ(outcomeText(displayTool({"press", kClose})), "<success>");

  EXPECT_EQ(outcomeText(loop->get()), "<success>");
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(iconThere);
  EXPECT_EQ(testing::childrenCalled("zenity"), 0);
  EXPECT_EQ(iconFoldersIn(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace custodex
