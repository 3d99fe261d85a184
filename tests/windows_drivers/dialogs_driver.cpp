// Shows the program's native dialogs one after another for dialogs_window_test.py, which answers
// them on an X display under wine, and writes what each call returned as one line to OUT.
//
//   dialogs_driver OUT COMMAND ARGS... [+ COMMAND ARGS...]...
//
// Commands (an empty argument "" leaves a label or the start folder out):
//   question TITLE TEXT OK CANCEL EXTRA       error|info TITLE TEXT OK EXTRA
//   files TITLE START [FILTER PATTERN...]     file TITLE START [FILTER PATTERN...]
//   folder TITLE START                        save TITLE START PROPOSED
//   progress TITLE ICON TEXT VALUE GATE       opens the progress dialog with the text and value,
//       writes "progress: shown", waits until the user dismisses it or the file GATE appears,
//       writes "progress: dismissed" or "progress: not dismissed", closes it and writes
//       "progress: closed"
//   cancel-on GATE COMMAND ARGS...            runs COMMAND under a context that is cancelled once
//       the file GATE appears
// Results: "ok", "extra", "canceled" (the user backed out), "context canceled", the chosen paths
// separated by "|", or "error " and the error's text. Every wait for a gate file ends after two
// minutes, so that a test that fails to give it cannot leave the program behind.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/dialog_canceled.hpp"
#include "platform/arguments.hpp"
#include "platform/paths.hpp"
#include "screen/platform_dialogs.hpp"

namespace custodex {
namespace {

using namespace std::chrono_literals;
using args = std::span<const std::string>;

constexpr auto kGateLimit = 120s;

// One line per result, flushed at once: the test reads the file while the program runs.
class resultFile {
 public:
  explicit resultFile(const std::string& path) : out_(pathFromText(path), std::ios::app) {}
  bool good() const { return out_.good(); }
  void write(const std::string& command, const std::string& result) {
    out_ << command << ": " << result << '\n';
    out_.flush();
  }

 private:
  std::ofstream out_;
};

// Waits until the file exists, or until the limit; true when it appeared.
bool waitForGate(const std::string& gate, const Context* stop = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kGateLimit;
  std::error_code ignored;
  while (!std::filesystem::exists(pathFromText(gate), ignored)) {
    if (std::chrono::steady_clock::now() >= deadline || (stop != nullptr && stop->cancelled())) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string failureText(const Error& err) {
  if (is(err, errDialogCanceled)) return "canceled";
  if (is(err, errContextCanceled)) return "context canceled";
  return "error " + err.message();
}

std::string textOf(const Result<boxAnswer>& answer) {
  if (!answer) return failureText(answer.error());
  return *answer == boxAnswer::extra ? "extra" : "ok";
}

std::string textOf(const Result<std::string>& path) { return path ? *path : failureText(path.error()); }

std::string textOf(const Result<std::vector<std::string>>& paths) {
  if (!paths) return failureText(paths.error());
  std::string text;
  for (const std::string& path : *paths) text += (text.empty() ? "" : "|") + path;
  return text;
}

// The argument at `i`, or empty.
std::string at(args a, std::size_t i) { return i < a.size() ? a[i] : std::string(); }

std::vector<fileFilter> filtersFrom(args a) {
  if (a.empty()) return {};
  return {fileFilter{.Name = a[0], .Patterns = std::vector<std::string>(a.begin() + 1, a.end())}};
}

// Runs one command; its results go to `out`.
void run(dialogs& platform, const Context& ctx, args a, resultFile& out) {
  const std::string command = at(a, 0);
  if (command == "cancel-on") {
    const Context cancellable;
    const std::string gate = at(a, 1);
    const Context finished;
    std::thread canceller([&] {
      if (waitForGate(gate, &finished) || !finished.cancelled()) cancellable.cancel();
    });
    run(platform, cancellable, a.subspan(std::min<std::size_t>(2, a.size())), out);
    finished.cancel();
    canceller.join();
    return;
  }
  if (command == "question" || command == "error" || command == "info") {
    const bool question = command == "question";
    const messageBox box{.Title = at(a, 1),
                         .Text = at(a, 2),
                         .OkLabel = at(a, 3),
                         .CancelLabel = question ? at(a, 4) : std::string(),
                         .ExtraLabel = at(a, question ? 5 : 4)};
    Result<boxAnswer> answer = question             ? platform.askQuestion(ctx, box)
                               : command == "error" ? platform.showError(ctx, box)
                                                    : platform.showInfo(ctx, box);
    out.write(command, textOf(answer));
  } else if (command == "files" || command == "file") {
    const fileChoice choice{
        .Title = at(a, 1), .Start = at(a, 2), .Filters = filtersFrom(a.subspan(std::min<std::size_t>(3, a.size())))};
    if (command == "files")
      out.write(command, textOf(platform.chooseFiles(ctx, choice)));
    else
      out.write(command, textOf(platform.chooseFile(ctx, choice)));
  } else if (command == "folder") {
    out.write(command, textOf(platform.chooseFolder(ctx, {.Title = at(a, 1), .Start = at(a, 2)})));
  } else if (command == "save") {
    const saveChoice choice{.Title = at(a, 1), .Start = at(a, 2), .ProposedName = at(a, 3), .Filters = {}};
    out.write(command, textOf(platform.chooseSaveFile(ctx, choice)));
  } else if (command == "progress") {
    Result<std::unique_ptr<progressDialog>> opened =
        platform.openProgress(ctx, {.Title = at(a, 1), .IconPath = at(a, 2)});
    if (!opened) {
      out.write(command, failureText(opened.error()));
      return;
    }
    progressDialog& progress = **opened;
    progress.setText(at(a, 3));
    progress.setValue(std::stoi(at(a, 4)));
    out.write(command, "shown");
    const std::string gate = at(a, 5);
    const auto deadline = std::chrono::steady_clock::now() + kGateLimit;
    bool dismissed = false;
    std::error_code ignored;
    while (!dismissed && std::chrono::steady_clock::now() < deadline &&
           !std::filesystem::exists(pathFromText(gate), ignored))
      dismissed = progress.waitDismissed(50ms);
    // Updates after a dismissal are dropped without harm.
    progress.setText("po zavretí");
    progress.complete();
    out.write(command, dismissed ? "dismissed" : "not dismissed");
    progress.close();
    out.write(command, progress.dismissed() ? "closed, dismissed" : "closed");
  } else {
    out.write(command, "error unknown command");
  }
}

int driver(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    std::cerr << "usage: dialogs_driver OUT COMMAND ARGS... [+ COMMAND ARGS...]...\n";
    return 2;
  }
  resultFile out(arguments[0]);
  if (!out.good()) return 1;
  const std::unique_ptr<dialogs> platform = makePlatformDialogs();
  const Context ctx;
  const args all = args(arguments).subspan(1);
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i] != "+") continue;
    run(*platform, ctx, all.subspan(begin, i - begin), out);
    begin = i + 1;
  }
  return 0;
}

}  // namespace
}  // namespace custodex

int main(int argc, char** argv) { return custodex::driver(custodex::commandLineArguments(argc, argv)); }
