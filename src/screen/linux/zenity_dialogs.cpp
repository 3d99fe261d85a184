// The native dialogs of the Linux build: every dialog is one zenity process. Choosers and boxes run
// to their end under the asking operation's context (a cancelled context ends the process); the
// progress dialog is a process that stays, fed with lines on its standard input.
#include <algorithm>
#include <mutex>
#include <thread>

#include "base/format.hpp"
#include "platform/process.hpp"
#include "screen/linux/zenity.hpp"
#include "screen/platform_dialogs.hpp"

namespace custodex {
namespace {

using namespace std::chrono_literals;

// A dialog process that ends this soon after its start never showed a window: zenity could not
// reach the display. A person cannot press Cancel this fast.
constexpr auto kOpenCheck = 250ms;
constexpr auto kDismissPoll = 20ms;

const std::string kZenity(zenity::kProgram);

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(text);
}

Error cannotShow(const Error& err) { return errorf("Dialóg sa nepodarilo zobraziť: %w", err); }

Error failedRun(const processRun& run) {
  return errorf("Dialóg sa nepodarilo zobraziť: zenity skončil so stavom %d: %s", run.Status, trimmed(run.Err));
}

// Runs a chooser; its paths on acceptance, errDialogCanceled when the user backed out.
Result<std::vector<std::string>> runChooser(const Context& ctx, const std::vector<std::string>& args) {
  TRY(ctx.err());
  Result<processRun> ran = runCaptured(ctx, kZenity, args);
  if (!ran) return is(ran.error(), errContextCanceled) ? ran.error() : cannotShow(ran.error());
  if (ran->Status == 1 && ran->Err.find("cannot open display") == std::string::npos) return errDialogCanceled;
  if (ran->Status != 0) return failedRun(*ran);
  std::vector<std::string> paths = zenity::chosenPaths(ran->Out);
  if (paths.empty()) return errDialogCanceled;
  return paths;
}

Result<std::string> runSingleChooser(const Context& ctx, const std::vector<std::string>& args) {
  std::vector<std::string> paths = TRY(runChooser(ctx, args));
  return std::move(paths.front());
}

Result<boxAnswer> runBox(const Context& ctx, zenity::boxKind kind, const messageBox& box) {
  TRY(ctx.err());
  Result<processRun> ran = runCaptured(ctx, kZenity, zenity::boxArguments(kind, box));
  if (!ran) return is(ran.error(), errContextCanceled) ? ran.error() : cannotShow(ran.error());
  return zenity::boxAnswerOf(kind, box, ran->Status, ran->Out, ran->Err);
}

// The operation's task writes text and values while the watcher asks whether the user dismissed
// the dialog: the process is shared between them under one lock, held only for short steps.
class zenityProgress final : public progressDialog {
 public:
  explicit zenityProgress(runningProcess process) : process_(std::move(process)) {}
  ~zenityProgress() override { close(); }

  void setText(const std::string& text) override { send(zenity::progressTextLine(text)); }
  void setValue(int value) override { send(sprintf("%d\n", std::clamp(value, 0, 100))); }
  void complete() override { setValue(100); }

  void close() override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    process_.terminate();
  }

  bool dismissed() override {
    std::lock_guard lock(mutex_);
    return !closed_ && process_.finished();
  }

  bool waitDismissed(std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (dismissed()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kDismissPoll, deadline - now));
    }
  }

 private:
  // A dialog the user dismissed has closed its input: what is left to show is dropped.
  void send(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (closed_ || process_.finished()) return;
    (void)process_.write(line);
  }

  std::mutex mutex_;
  runningProcess process_;
  bool closed_ = false;
};

class zenityDialogs final : public dialogs {
 public:
  Result<> ready() override {
    if (!findOnSearchPath(zenity::kProgram))
      return Error("Chýba rozhranie Zenity. V Linux Minte nainštalujte balík zenity");
    return {};
  }

  Result<std::vector<std::string>> chooseFiles(const Context& ctx, const fileChoice& choice) override {
    return runChooser(ctx, zenity::fileArguments(choice, true));
  }
  Result<std::string> chooseFile(const Context& ctx, const fileChoice& choice) override {
    return runSingleChooser(ctx, zenity::fileArguments(choice, false));
  }
  Result<std::string> chooseFolder(const Context& ctx, const folderChoice& choice) override {
    return runSingleChooser(ctx, zenity::folderArguments(choice));
  }
  Result<std::string> chooseSaveFile(const Context& ctx, const saveChoice& choice) override {
    return runSingleChooser(ctx, zenity::saveArguments(choice));
  }

  Result<boxAnswer> showError(const Context& ctx, const messageBox& box) override {
    return runBox(ctx, zenity::boxKind::error, box);
  }
  Result<boxAnswer> showInfo(const Context& ctx, const messageBox& box) override {
    return runBox(ctx, zenity::boxKind::info, box);
  }
  Result<boxAnswer> askQuestion(const Context& ctx, const messageBox& box) override {
    return runBox(ctx, zenity::boxKind::question, box);
  }

  Result<std::unique_ptr<progressDialog>> openProgress(const Context& ctx, const progressSettings& settings) override {
    TRY(ctx.err());
    Result<runningProcess> started = runningProcess::start(kZenity, zenity::progressArguments(settings));
    if (!started) return cannotShow(started.error());
    if (started->waitFor(kOpenCheck)) return failedRun(started->wait());
    return std::unique_ptr<progressDialog>(std::make_unique<zenityProgress>(std::move(*started)));
  }
};

}  // namespace

std::unique_ptr<dialogs> makePlatformDialogs() { return std::make_unique<zenityDialogs>(); }

}  // namespace custodex
