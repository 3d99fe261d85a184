// The native dialogs of the Windows build: the system's common item dialogs for choosing, task
// dialogs for message boxes, and a progress window of our own. Each modal dialog runs on a thread
// of its own while the asking thread watches the operation's context (dialogs_modal.cpp).
#include "screen/platform_dialogs.hpp"

#include "screen/windows/dialogs_parts.hpp"

namespace custodex {
namespace {

namespace wd = windows_dialogs;

// Runs `show` as a modal dialog under `ctx` and gives its value.
template <class T, class Show>
Result<T> modal(const Context& ctx, Show show) {
  Result<T> value = Error("Dialóg sa nezobrazil");
  TRY(wd::runModal(ctx, [&]() -> Result<> {
    value = show();
    return {};
  }));
  return value;
}

class windowsDialogs final : public dialogs {
 public:
  // The system's dialogs are part of every Windows.
  Result<> ready() override { return {}; }

  Result<std::vector<std::string>> chooseFiles(const Context& ctx, const fileChoice& choice) override {
    return modal<std::vector<std::string>>(ctx, [&] { return wd::showFileChooser(choice, true); });
  }
  Result<std::string> chooseFile(const Context& ctx, const fileChoice& choice) override {
    return modal<std::string>(ctx, [&]() -> Result<std::string> {
      std::vector<std::string> paths = TRY(wd::showFileChooser(choice, false));
      return std::move(paths.front());
    });
  }
  Result<std::string> chooseFolder(const Context& ctx, const folderChoice& choice) override {
    return modal<std::string>(ctx, [&] { return wd::showFolderChooser(choice); });
  }
  Result<std::string> chooseSaveFile(const Context& ctx, const saveChoice& choice) override {
    return modal<std::string>(ctx, [&] { return wd::showSaveChooser(choice); });
  }

  Result<boxAnswer> showError(const Context& ctx, const messageBox& box) override {
    return modal<boxAnswer>(ctx, [&] { return wd::showBox(wd::boxKind::error, box); });
  }
  Result<boxAnswer> showInfo(const Context& ctx, const messageBox& box) override {
    return modal<boxAnswer>(ctx, [&] { return wd::showBox(wd::boxKind::info, box); });
  }
  Result<boxAnswer> askQuestion(const Context& ctx, const messageBox& box) override {
    return modal<boxAnswer>(ctx, [&] { return wd::showBox(wd::boxKind::question, box); });
  }

  Result<std::unique_ptr<progressDialog>> openProgress(const Context& ctx, const progressSettings& settings) override {
    TRY(ctx.err());
    return wd::openProgressWindow(settings);
  }
};

}  // namespace

std::unique_ptr<dialogs> makePlatformDialogs() { return std::make_unique<windowsDialogs>(); }

}  // namespace custodex
