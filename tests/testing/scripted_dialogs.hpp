// Native dialogs that answer from a script instead of windows: flow tests hand them to the code
// under test, script each dialog the flow is expected to open, in order, and look afterwards at
// every call that was made. A call the script does not expect fails the test and the flow (an error
// "unexpected dialog"), so a flow cannot open a dialog unnoticed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ui/dialogs.hpp"

namespace custodex {
// Filters compare by name and patterns (found by argument lookup, hence here).
inline bool operator==(const fileFilter& a, const fileFilter& b) {
  return a.Name == b.Name && a.Patterns == b.Patterns;
}
}  // namespace custodex

namespace custodex::testing {

enum class dialogKind {
  chooseFiles,
  chooseFile,
  chooseFolder,
  chooseSaveFile,
  showError,
  showInfo,
  askQuestion,
  openProgress
};

inline const char* dialogName(dialogKind kind) {
  switch (kind) {
    case dialogKind::chooseFiles:
      return "chooseFiles";
    case dialogKind::chooseFile:
      return "chooseFile";
    case dialogKind::chooseFolder:
      return "chooseFolder";
    case dialogKind::chooseSaveFile:
      return "chooseSaveFile";
    case dialogKind::showError:
      return "showError";
    case dialogKind::showInfo:
      return "showInfo";
    case dialogKind::askQuestion:
      return "askQuestion";
    case dialogKind::openProgress:
      return "openProgress";
  }
  return "?";
}

// One dialog as the code under test asked for it; the fields a dialog does not have stay empty.
struct dialogCall {
  dialogKind Kind{};
  std::string Title;
  std::string Start;
  std::vector<fileFilter> Filters;
  std::string ProposedName;
  std::string Text;  // of a box
  std::string OkLabel;
  std::string CancelLabel;
  std::string ExtraLabel;
  std::string IconPath;  // of a progress dialog
  bool operator==(const dialogCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const dialogCall& call) {
  out << dialogName(call.Kind) << "{title=\"" << call.Title << "\"";
  if (!call.Start.empty()) out << " start=\"" << call.Start << "\"";
  for (const fileFilter& f : call.Filters) {
    out << " filter=\"" << f.Name << "\"";
    for (const std::string& p : f.Patterns) out << ":" << p;
  }
  if (!call.ProposedName.empty()) out << " name=\"" << call.ProposedName << "\"";
  if (!call.Text.empty()) out << " text=\"" << call.Text << "\"";
  if (!call.OkLabel.empty()) out << " ok=\"" << call.OkLabel << "\"";
  if (!call.CancelLabel.empty()) out << " cancel=\"" << call.CancelLabel << "\"";
  if (!call.ExtraLabel.empty()) out << " extra=\"" << call.ExtraLabel << "\"";
  if (!call.IconPath.empty()) out << " icon=\"" << call.IconPath << "\"";
  return out << "}";
}

// What one progress dialog was told. The work's task writes it while the watcher reads it.
struct progressLog {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<std::string> Texts;
  std::vector<int> Values;
  bool Completed = false;
  bool Closed = false;
  bool Dismissed = false;
  bool DismissalSeen = false;  // the watcher has learnt of the dismissal
};

// How a scripted progress dialog behaves: it runs to the end, or the user presses Cancel as soon
// as the work has reported something.
enum class progressScript { runs, dismissedAtFirstReport };

class scriptedProgress final : public progressDialog {
 public:
  scriptedProgress(std::shared_ptr<progressLog> log, progressScript script) : log_(std::move(log)), script_(script) {}
  ~scriptedProgress() override { close(); }

  void setText(const std::string& text) override {
    std::unique_lock lock(log_->Mutex);
    log_->Texts.push_back(text);
    if (script_ != progressScript::dismissedAtFirstReport || log_->Dismissed) return;
    log_->Dismissed = true;
    log_->Changed.notify_all();
    // Hold the work until the watcher has seen the dismissal and had time to cancel the context,
    // so that the work's next read meets the cancellation (as it would with a slow disc).
    log_->Changed.wait_for(lock, std::chrono::seconds(5), [&] { return log_->DismissalSeen; });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void setValue(int value) override {
    std::lock_guard lock(log_->Mutex);
    log_->Values.push_back(value);
  }
  void complete() override {
    std::lock_guard lock(log_->Mutex);
    log_->Completed = true;
  }
  void close() override {
    std::lock_guard lock(log_->Mutex);
    log_->Closed = true;
  }
  bool dismissed() override {
    std::lock_guard lock(log_->Mutex);
    return seen();
  }
  bool waitDismissed(std::chrono::milliseconds limit) override {
    std::unique_lock lock(log_->Mutex);
    log_->Changed.wait_for(lock, limit, [&] { return log_->Dismissed; });
    return seen();
  }

 private:
  // Called under the lock.
  bool seen() {
    if (log_->Dismissed && !log_->DismissalSeen) {
      log_->DismissalSeen = true;
      log_->Changed.notify_all();
    }
    return log_->Dismissed;
  }

  std::shared_ptr<progressLog> log_;
  progressScript script_;
};

class scriptedDialogs final : public dialogs {
 public:
  using answer = std::variant<std::string, std::vector<std::string>, boxAnswer, Error, progressScript>;

  // The next dialog expected and its answer: a path for a chooser, paths for chooseFiles, a box
  // answer, an error (errDialogCanceled: the user backed out), or how a progress dialog behaves.
  void expect(dialogKind kind, answer reply) { script_.push_back({kind, std::move(reply)}); }

  Result<> readiness;  // what ready() answers

  const std::vector<dialogCall>& calls() const { return calls_; }
  // The logs of the progress dialogs opened, in order.
  const std::vector<std::shared_ptr<progressLog>>& progress() const { return progress_; }
  // Whether every scripted dialog was asked for.
  bool finished() const { return script_.empty(); }

  Result<> ready() override { return readiness; }
  Result<std::vector<std::string>> chooseFiles(const Context&, const fileChoice& c) override {
    return reply<std::vector<std::string>>(
        {.Kind = dialogKind::chooseFiles, .Title = c.Title, .Start = c.Start, .Filters = c.Filters});
  }
  Result<std::string> chooseFile(const Context&, const fileChoice& c) override {
    return reply<std::string>(
        {.Kind = dialogKind::chooseFile, .Title = c.Title, .Start = c.Start, .Filters = c.Filters});
  }
  Result<std::string> chooseFolder(const Context&, const folderChoice& c) override {
    return reply<std::string>({.Kind = dialogKind::chooseFolder, .Title = c.Title, .Start = c.Start});
  }
  Result<std::string> chooseSaveFile(const Context&, const saveChoice& c) override {
    return reply<std::string>({.Kind = dialogKind::chooseSaveFile,
                               .Title = c.Title,
                               .Start = c.Start,
                               .Filters = c.Filters,
                               .ProposedName = c.ProposedName});
  }
  Result<boxAnswer> showError(const Context&, const messageBox& b) override { return box(dialogKind::showError, b); }
  Result<boxAnswer> showInfo(const Context&, const messageBox& b) override { return box(dialogKind::showInfo, b); }
  Result<boxAnswer> askQuestion(const Context&, const messageBox& b) override {
    return box(dialogKind::askQuestion, b);
  }
  Result<std::unique_ptr<progressDialog>> openProgress(const Context&, const progressSettings& s) override {
    const Result<progressScript> script = reply<progressScript>(
        {.Kind = dialogKind::openProgress, .Title = s.Title, .CancelLabel = s.CancelLabel, .IconPath = s.IconPath});
    if (!script) return script.error();
    progress_.push_back(std::make_shared<progressLog>());
    return std::unique_ptr<progressDialog>(std::make_unique<scriptedProgress>(progress_.back(), *script));
  }

 private:
  struct step {
    dialogKind Kind;
    answer Reply;
  };

  Result<boxAnswer> box(dialogKind kind, const messageBox& b) {
    return reply<boxAnswer>({.Kind = kind,
                             .Title = b.Title,
                             .Text = b.Text,
                             .OkLabel = b.OkLabel,
                             .CancelLabel = b.CancelLabel,
                             .ExtraLabel = b.ExtraLabel});
  }

  template <class T>
  Result<T> reply(dialogCall call) {
    calls_.push_back(call);
    if (script_.empty() || script_.front().Kind != call.Kind) {
      ADD_FAILURE() << "unexpected dialog " << call << "; the script expects "
                    << (script_.empty() ? "nothing" : dialogName(script_.front().Kind));
      return Error("unexpected dialog");
    }
    const step next = std::move(script_.front());
    script_.pop_front();
    if (const Error* err = std::get_if<Error>(&next.Reply)) return *err;
    if (const T* value = std::get_if<T>(&next.Reply)) return *value;
    ADD_FAILURE() << "the script answers " << call << " with the wrong kind of answer";
    return Error("unexpected dialog");
  }

  std::deque<step> script_;
  std::vector<dialogCall> calls_;
  std::vector<std::shared_ptr<progressLog>> progress_;
};

}  // namespace custodex::testing
