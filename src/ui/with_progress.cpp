#include "ui/with_progress.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/progress_rate_limit.hpp"
#include "base/version.hpp"
#include "ui/progress_view.hpp"

namespace custodex {
namespace {

using namespace std::chrono_literals;

// How long the watcher waits for a dismissal before it looks whether the work has finished: the
// delay between the work's end and withProgress returning.
constexpr auto kWatchStep = 50ms;

// Waits for the first of two events: the work finished, or the user dismissed the dialog (then the
// work's context is cancelled). Joined when it goes out of scope, so it never outlives the dialog.
class dismissalWatcher {
 public:
  dismissalWatcher(progressDialog& dialog, Context ctx)
      : thread_([this, &dialog, ctx] {
          while (!finished_.load(std::memory_order_acquire)) {
            if (dialog.waitDismissed(kWatchStep)) {
              ctx.cancel();
              return;
            }
          }
        }) {}
  dismissalWatcher(const dismissalWatcher&) = delete;
  dismissalWatcher& operator=(const dismissalWatcher&) = delete;
  ~dismissalWatcher() { finish(); }

  // Raises the finished signal and waits for the watcher to end.
  void finish() {
    finished_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last: started once the flag exists
};

// Closes the dialog however withProgress returns.
struct closeOnExit {
  progressDialog& Dialog;
  ~closeOnExit() { Dialog.close(); }
};

}  // namespace

Result<> withProgress(dialogs& platformDialogs, const std::string& iconPath, const progressWork& work) {
  const progressSettings settings{.Title = programTitle(), .IconPath = iconPath, .Width = 560, .CancelLabel = "Zrušiť"};
  // The dialog's own context is never cancelled: the dialog lives exactly as long as this call.
  std::unique_ptr<progressDialog> dialog = TRY(platformDialogs.openProgress(Context(), settings));
  const closeOnExit closer{*dialog};

  // A context of its own, derived from none: cancelling it reaches this work alone.
  const Context ctx;
  Result<> result;
  {
    dismissalWatcher watcher(*dialog, ctx);
    progressRateLimit limit;
    const progressFunc report = [&](const progressEvent& event) {
      if (!limit.pass(event)) return;
      const progressView view = renderProgress(event);
      dialog->setText(view.Text);
      dialog->setValue(view.Value);
    };
    result = work(ctx, report);
    watcher.finish();
  }
  if (result) dialog->complete();
  ctx.cancel();
  return result;
}

}  // namespace custodex
