// withProgress under the real zenity progress dialog on an X display: dismissing the dialog stops the
// work at its next read, the work's own end closes the dialog, and the dialog shows what it is told.
#include "ui/with_progress.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/operation_reader.hpp"
#include "base/version.hpp"
#include "platform/paths.hpp"
#include "screen/platform_dialogs.hpp"
#include "testing/display.hpp"
#include "testing/locations.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"

namespace custodex {
namespace {

using namespace std::chrono_literals;
using testing::displayTool;
using testing::outcomeText;

constexpr const char* kCancel = "Zrušiť";
// A work that lasts longer than this was not cancelled.
constexpr auto kHangGuard = 60s;

std::string icon() { return (testing::sourceDir() / "src/app/mark.png").string(); }

class withProgressDisplayTest : public ::testing::Test {
 protected:
  testing::virtualDisplay display_;
  std::unique_ptr<dialogs> dialogs_ = makePlatformDialogs();
};

// withProgress on a task of its own, so that the test can answer the dialog meanwhile.
class progressRun {
 public:
  progressRun(dialogs& platformDialogs, progressWork work)
      : call_([&platformDialogs, work = std::move(work)] { return withProgress(platformDialogs, icon(), work); }) {}
  Result<> result() { return call_.get(); }

 private:
  testing::backgroundCall<Result<>> call_;
};

// The file under the work's reads; a read that starts once the work's context is cancelled is
// counted, and there must be none.
class watchedReader final : public Reader {
 public:
  watchedReader(Reader& file, Context ctx) : file_(file), ctx_(std::move(ctx)) {}

  Result<std::size_t> read(MutableByteView buffer) override {
    if (ctx_.cancelled()) ++afterCancel;
    ++reads;
    return file_.read(buffer);
  }

  int reads = 0;
  int afterCancel = 0;

 private:
  Reader& file_;
  Context ctx_;
};

// How the user dismisses the dialog: its Cancel button, or Escape.
struct dismissCase {
  const char* Name;
  std::vector<std::string> Command;  // display.py arguments
};
void PrintTo(const dismissCase& c, std::ostream* os) { *os << c.Name; }

const dismissCase kDismissCases[] = {
    {"CancelButton", {"press", kCancel}},
    {"Escape", {"key", "Escape"}},
};

class withProgressDismissTest : public withProgressDisplayTest, public ::testing::WithParamInterface<dismissCase> {};

TEST_P(withProgressDismissTest, StopsTheWorkAtItsNextRead) {
  const tempDir folder = testing::scratch();
  const std::filesystem::path data = folder.path() / u8"balík.bin";
  std::ofstream(data, std::ios::binary) << std::string(256 * 1024, 'x');

  std::promise<void> reading;
  std::future<void> readingStarted = reading.get_future();
  std::atomic<int> reads{0}, afterCancel{0};
  std::atomic<std::int64_t> reported{0};
  progressRun run(*dialogs_, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    fileHandle file = TRY(openRead(data));
    watchedReader watched(file, ctx);
    std::int64_t done = 0;
    operationReader reader(ctx, watched, [&](std::int64_t n) {
      done += n;
      reported += n;
      reportProgress(report, {.Activity = "Čítam balík", .Path = data.string(), .Done = done, .Total = 0});
    });
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    std::uint8_t buffer[1024];
    Result<> ended;
    for (bool first = true;; first = false) {
      const Result<std::size_t> n = reader.read(MutableByteView(buffer, sizeof buffer));
      if (first) reading.set_value();
      if (!n) {
        ended = n.error();
        break;
      }
      // Round and round the file: the work lasts until the user cancels it.
      if (*n == 0 && !file.seek(0)) {
        ended = Error("cannot rewind");
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ended = Error("the work was not cancelled");
        break;
      }
      // Mostly here, between two reads, when the press arrives: the next read must not happen.
      std::this_thread::sleep_for(5ms);
    }
    reads = watched.reads;
    afterCancel = watched.afterCancel;
    return ended;
  });

  // While the work reads, as a person would.
  ASSERT_EQ(readingStarted.wait_for(kHangGuard), std::future_status::ready);
  ASSERT_EQ(outcomeText(displayTool({"wait", kCancel})), "<success>");
  ASSERT_EQ(outcomeText(displayTool(GetParam().Command)), "<success>");
  const Result<> result = run.result();
  ASSERT_FALSE(result);
  EXPECT_TRUE(is(result.error(), errContextCanceled)) << result.error().message();
  EXPECT_GT(reads.load(), 0);
  EXPECT_GT(reported.load(), 0);
  EXPECT_EQ(afterCancel.load(), 0);
  EXPECT_EQ(testing::childrenCalled("zenity"), 0);
  EXPECT_EQ(outcomeText(displayTool({"wait-gone", kCancel, "--timeout", "10"})), "<success>");
}

INSTANTIATE_TEST_SUITE_P(Dismissals, withProgressDismissTest, ::testing::ValuesIn(kDismissCases),
                         [](const auto& info) { return std::string(info.param.Name); });

const Error kDiskFull("Disk je plný");

struct endCase {
  const char* Name;
  Result<> Outcome;  // what the work returns, and withProgress after it
};
void PrintTo(const endCase& c, std::ostream* os) { *os << c.Name; }

const endCase kEndCases[] = {
    {"Success", {}},
    {"Failure", kDiskFull},
};

class withProgressEndTest : public withProgressDisplayTest, public ::testing::WithParamInterface<endCase> {};

TEST_P(withProgressEndTest, WorkEndsTheDialog) {
  const endCase& c = GetParam();
  progressRun run(*dialogs_, [&](const Context&, const progressFunc&) -> Result<> {
    // The work ends only once the dialog shows, so its end is what takes the dialog away.
    TRY(displayTool({"wait", kCancel}));
    return c.Outcome;
  });
  const Result<> result = run.result();
  if (c.Outcome) {
    EXPECT_EQ(outcomeText(result), "<success>");
  } else {
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().sameAs(c.Outcome.error())) << result.error().message();
  }
  EXPECT_EQ(testing::childrenCalled("zenity"), 0);
  EXPECT_EQ(outcomeText(displayTool({"wait-gone", kCancel, "--timeout", "10"})), "<success>");
}

INSTANTIATE_TEST_SUITE_P(Ends, withProgressEndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.Name); });

const progressSettings kSettings{.Title = programTitle(), .IconPath = icon(), .Width = 560, .CancelLabel = kCancel};

TEST_F(withProgressDisplayTest, DialogShowsTextAndCompletionUntilClosed) {
  Result<std::unique_ptr<progressDialog>> opened = dialogs_->openProgress(Context(), kSettings);
  ASSERT_TRUE(opened) << opened.error().message();
  progressDialog& dialog = **opened;
  ASSERT_EQ(outcomeText(displayTool({"wait", kCancel})), "<success>");

  // Shown exactly as given: the line break starts a new line, the backslash stays one.
  const std::string text = "Zapisujem balík — 1.5 / 3.0 MiB\nC:\\archív\\archive-000000001.tar";
  dialog.setText(text);
  dialog.setValue(49);
  ASSERT_EQ(outcomeText(displayTool({"wait", text})), "<success>");
  EXPECT_EQ(testing::printed(displayTool({"enabled", "OK"})), "disabled");

  // Lines are read in order: once the text after the completion shows, the completion has arrived.
  dialog.complete();
  dialog.setText("Hotovo.");
  ASSERT_EQ(outcomeText(displayTool({"wait", "Hotovo."})), "<success>");
  EXPECT_EQ(testing::printed(displayTool({"enabled", "OK"})), "enabled");
  EXPECT_FALSE(dialog.dismissed());

  dialog.close();
  EXPECT_FALSE(dialog.dismissed());
  EXPECT_EQ(testing::childrenCalled("zenity"), 0);
  EXPECT_EQ(outcomeText(displayTool({"wait-gone", kCancel, "--timeout", "10"})), "<success>");
}

// Not a test: scripts/screenshots sets CUSTODEX_SCREENSHOT_DIR to collect a picture of the dialog.
TEST_F(withProgressDisplayTest, ScreenshotOfTheDialog) {
  const char* dir = std::getenv("CUSTODEX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "CUSTODEX_SCREENSHOT_DIR is not set";
  Result<std::unique_ptr<progressDialog>> opened = dialogs_->openProgress(Context(), kSettings);
  ASSERT_TRUE(opened) << opened.error().message();
  const std::string text = "Zapisujem balík — 1.5 / 3.0 MiB\narchive-000000001.tar";
  // The text last: once it shows, the bar has its value too.
  (*opened)->setValue(49);
  (*opened)->setText(text);
  ASSERT_EQ(outcomeText(displayTool({"wait", text})), "<success>");
  const std::filesystem::path picture = std::filesystem::path(dir) / "progress.png";
  ASSERT_EQ(outcomeText(displayTool({"screenshot", picture.string(), "--window-name", programTitle()})), "<success>");
  EXPECT_GT(std::filesystem::file_size(picture), 0u);
  (*opened)->close();
}

}  // namespace
}  // namespace custodex
