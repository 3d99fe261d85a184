// withProgress over a recording progress dialog: what the dialog is told, when the work's context is
// cancelled, and that the dialog never outlives the call.
#include "ui/with_progress.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/operation_reader.hpp"
#include "base/version.hpp"

namespace custodex {
namespace {

using namespace std::chrono_literals;

// What one dialog was told; shared with the test, which may also dismiss it.
struct dialogLog {
  // Every recordingProgress method and dismiss() take this mutex, because a dismissal can arrive
  // while another thread is inside waitDismissed.
  std::mutex mutex;
  std::condition_variable changed;
  progressSettings settings;
  std::vector<std::string> texts;
  std::vector<int> values;
  bool completed = false;
  bool closed = false;
  bool dismissed = false;

  // Sets the flag under the mutex before notifying, so a waitDismissed caught between testing the
  // flag and going to sleep cannot miss the change.
  void dismiss() {
    std::lock_guard lock(mutex);
    dismissed = true;
    changed.notify_all();
  }
};

// Writes each call into the log and shows nothing. It keeps only a reference, so the log must
// outlive it; here the log is a member of the platform, which each test declares before calling
// withProgress.
class recordingProgress final : public progressDialog {
 public:
  explicit recordingProgress(dialogLog& log) : log_(log) {}
  // Destruction counts as closing, so closed becomes true whether close() was called or the dialog
  // was merely released. A second close() just sets the flag again.
  ~recordingProgress() override { close(); }
  void setText(const std::string& text) override {
    std::lock_guard lock(log_.mutex);
    log_.texts.push_back(text);
  }
  void setValue(int value) override {
    std::lock_guard lock(log_.mutex);
    log_.values.push_back(value);
  }
  void complete() override {
    std::lock_guard lock(log_.mutex);
    log_.completed = true;
  }
  void close() override {
    std::lock_guard lock(log_.mutex);
    log_.closed = true;
  }
  bool dismissed() override {
    std::lock_guard lock(log_.mutex);
    return log_.dismissed;
  }
  bool waitDismissed(std::chrono::milliseconds limit) override {
    std::unique_lock lock(log_.mutex);
    // With the predicate an earlier dismissal returns true at once and a spurious wake-up is
    // ignored; false means the limit passed with the flag still unset.
    return log_.changed.wait_for(lock, limit, [&] { return log_.dismissed; });
  }

 private:
  dialogLog& log_;
};

// Only the progress dialog matters here; every other dialog would be a fault of withProgress.
class progressOnlyDialogs final : public dialogs {
 public:
  dialogLog log;
  // Holds success by default, which lets openProgress hand out a dialog; a test assigns an Error
  // to make the opening fail.
  Result<> openFailure;

  Result<> ready() override { return {}; }
  Result<std::vector<std::string>> chooseFiles(const Context&, const fileChoice&) override { return unexpected(); }
  Result<std::string> chooseFile(const Context&, const fileChoice&) override { return unexpected(); }
  Result<std::string> chooseFolder(const Context&, const folderChoice&) override { return unexpected(); }
  Result<std::string> chooseSaveFile(const Context&, const saveChoice&) override { return unexpected(); }
  Result<boxAnswer> showError(const Context&, const messageBox&) override { return unexpected(); }
  Result<boxAnswer> showInfo(const Context&, const messageBox&) override { return unexpected(); }
  Result<boxAnswer> askQuestion(const Context&, const messageBox&) override { return unexpected(); }
  Result<std::unique_ptr<progressDialog>> openProgress(const Context&, const progressSettings& settings) override {
    if (!openFailure) return openFailure.error();
    log.settings = settings;
    return std::unique_ptr<progressDialog>(std::make_unique<recordingProgress>(log));
  }

 private:
  static Error unexpected() { return Error("withProgress opened a dialog other than the progress dialog"); }
};

// A reader of endless zero bytes that counts its reads.
class countingReader final : public Reader {
 public:
  // Reports the whole buffer as filled without writing to it, so the zeros are those the caller's
  // buffer already held. It has no end and no failure, which leaves stopping entirely to the
  // caller.
  Result<std::size_t> read(MutableByteView buffer) override {
    ++reads;
    return buffer.size();
  }
  std::atomic<int> reads{0};
};

// Three reports follow each other without a pause: the first is shown, the second falls to the
// rate limit, and the third passes because Done equals Total.
TEST(WithProgress, SuccessfulWorkIsShownThroughTheRateLimitAndCompleted) {
  progressOnlyDialogs platform;
  const Result<> ran =
      withProgress(platform, "/tmp/ikona/mark.png", [](const Context& ctx, const progressFunc& report) -> Result<> {
        EXPECT_FALSE(ctx.cancelled());
        report({.Activity = "Overujem balík", .Path = "archive-000000001.tar", .Done = 1572864, .Total = 3145728});
        // The same activity at once: dropped, unless it is the final report.
        report({.Activity = "Overujem balík", .Path = "archive-000000001.tar", .Done = 2000000, .Total = 3145728});
        report({.Activity = "Overujem balík", .Path = "archive-000000001.tar", .Done = 3145728, .Total = 3145728});
        return {};
      });
  ASSERT_TRUE(ran) << ran.error().message();

  // Read without the mutex, which relies on withProgress having finished with the dialog by the
  // time it returns.
  const dialogLog& log = platform.log;
  EXPECT_EQ(log.settings.Title, programTitle());
  EXPECT_EQ(log.settings.IconPath, "/tmp/ikona/mark.png");
  EXPECT_EQ(log.settings.Width, 560);
  EXPECT_EQ(log.settings.CancelLabel, "Zrušiť");
  // 1572864 of 3145728 bytes is 1.5 of 3.0 MiB. The dropped report would have added a text of its
  // own between these two.
  EXPECT_EQ(log.texts, (std::vector<std::string>{"Overujem balík — 1.5 / 3.0 MiB\narchive-000000001.tar",
                                                 "Overujem balík — 3.0 / 3.0 MiB\narchive-000000001.tar"}));
  // The bar stops at 99 even when Done equals Total; half of that is 49.5, expected as 49. The end
  // is told by complete(), not by a value of 100.
  EXPECT_EQ(log.values, (std::vector<int>{49, 99}));
  EXPECT_TRUE(log.completed);
  EXPECT_TRUE(log.closed);
}

TEST(WithProgress, FailingWorkKeepsItsErrorAndIsNotCompleted) {
  progressOnlyDialogs platform;
  const Error failure("Disk je plný");
  const Result<> ran =
      withProgress(platform, "", [&](const Context&, const progressFunc&) -> Result<> { return failure; });
  ASSERT_FALSE(ran);
  // Compares the error itself rather than its text, so withProgress must hand the work's error
  // back recognisably.
  EXPECT_TRUE(is(ran.error(), failure));
  EXPECT_FALSE(platform.log.completed);
  EXPECT_TRUE(platform.log.closed);
}

// The opening error must come back with its message unchanged, and the work must not have been
// called even once.
TEST(WithProgress, ADialogThatCannotOpenRunsNoWork) {
  progressOnlyDialogs platform;
  platform.openFailure = Error("Dialóg sa nepodarilo zobraziť");
  bool worked = false;
  const Result<> ran = withProgress(platform, "", [&](const Context&, const progressFunc&) -> Result<> {
    worked = true;
    return {};
  });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message(), "Dialóg sa nepodarilo zobraziť");
  EXPECT_FALSE(worked);
}

// The work dismisses its own dialog after three reads and then goes on reading. Only the cancelled
// context can end the loop with errContextCanceled, since the source never fails.
TEST(WithProgress, DismissingTheDialogStopsTheWorkAtItsNextRead) {
  progressOnlyDialogs platform;
  countingReader source;
  int readsWhenDismissed = 0;
  const Result<> ran = withProgress(platform, "", [&](const Context& ctx, const progressFunc&) -> Result<> {
    operationReader reader(ctx, source);
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
      // True once only: the loop gets here with three reads counted, and the next successful read
      // makes it four.
      if (source.reads == 3) {
        readsWhenDismissed = source.reads;
        platform.log.dismiss();
      }
      const Result<std::size_t> got = reader.read(buffer);
      if (!got) return got.error();
      // Bounded: a watcher that never cancels fails the test instead of hanging it.
      if (source.reads > 100000) return Error("the work was never cancelled");
      // Gives the cancellation time to reach the context. With at least 1 ms per read, the bound
      // of 100000 reads is met after some 100 seconds at the earliest.
      if (source.reads > 3) std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_FALSE(ran);
  EXPECT_TRUE(is(ran.error(), errContextCanceled)) << ran.error().message();
  EXPECT_EQ(readsWhenDismissed, 3);
  EXPECT_FALSE(platform.log.completed);
  EXPECT_TRUE(platform.log.closed);
}

}  // namespace
}  // namespace custodex
