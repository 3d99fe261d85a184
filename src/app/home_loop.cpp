#include "app/home_loop.hpp"

#include <ostream>
#include <string_view>

#include "base/context.hpp"
#include "base/dialog_canceled.hpp"
#include "base/format.hpp"
#include "base/version.hpp"
#include "flows/check_flow.hpp"
#include "flows/create_flow.hpp"
#include "flows/restore_flow.hpp"
#include "platform/desktop.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"
#include "platform/run_folder.hpp"
#include "ui/screen_answers.hpp"

namespace custodex {
namespace {
#include "embedded_mark.inc"

constexpr std::string_view kIconFolderPrefix = "custodex-ikona-";

// The icon as each system's screens and dialogs read it: an icon file on Windows, a PNG on Linux.
#ifdef _WIN32
constexpr std::string_view kIconName = "Custodex.ico";
#else
constexpr std::string_view kIconName = "mark.png";
#endif

// The screens and dialogs read the icon from a file; only its owner may touch it.
Result<std::string> writeIcon(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / pathFromText(kIconName);
  fileHandle file = TRY(createExclusive(path, 0600));
  TRY(file.write(ByteView(kMark, kMarkSize)));
  TRY(file.close());
  return pathText(path);
}

// Backing out and cancelling a running operation are the user's choices, not failures.
bool userEnded(const Error& err) { return is(err, errDialogCanceled) || is(err, errContextCanceled); }

Result<> runAction(const flowUI& ui, const homeActions& actions, std::string_view answer, bool& known) {
  known = true;
  if (answer == homeAnswer::kCreate) return actions.Create(ui);
  if (answer == homeAnswer::kRestore) return actions.Restore(ui);
  if (answer == homeAnswer::kCheck) return actions.Check(ui);
  if (answer == homeAnswer::kWebsite) return actions.OpenWebsite();
  known = false;
  return {};
}

Result<> showHome(const flowUI& ui, const homeActions& actions) {
  for (;;) {
    const Result<std::string> answer = ui.Screen(homeRequest(ui.Icon));
    if (!answer) {
      if (is(answer.error(), errDialogCanceled)) return {};
      return answer.error();
    }
    bool known = false;
    const Result<> ran = runAction(ui, actions, *answer, known);
    // A newer screen may offer more than this loop knows; that ends the program like closing it.
    if (!known) return {};
    if (ran || userEnded(ran.error())) continue;
    const messageBox box{.Title = programTitle(),
                         .Text = "Operácia sa nepodarila.\n\n" + ran.error().message(),
                         .OkLabel = "Späť na úvod"};
    // A box that cannot be shown ends the loop; the flow's failure is kept in its text.
    if (const Result<boxAnswer> shown = ui.Dialogs->showError(Context(), box); !shown)
      return *joinErrors({ran.error(), shown.error()});
  }
}

}  // namespace

homeActions defaultHomeActions() {
  // One creation platform for the whole run: it remembers where creations were started, so that an
  // interrupted one is found there when the user wants to continue it.
  return {.Create = [platform = createPlatform{}](const flowUI& ui) { return createFlow(ui, platform); },
          .Restore = [](const flowUI& ui) { return restoreFlow(ui); },
          .Check = [](const flowUI& ui) { return checkFlow(ui); },
          .OpenWebsite = openWebsite};
}

Result<> openWebsite() { return openWebAddress(CUSTODEX_VENDOR_URL); }

Result<> runHomeLoop(const flowUI& ui, const homeActions& actions) {
  TRY(ui.Dialogs->ready());
  // What runs ended by SIGKILL or a crash left, and only that: a live run holds its folder.
  removeLeftRunFolders(kIconFolderPrefix);
  runFolder icons = TRY(runFolder::make(kIconFolderPrefix));
  Result<> looped = [&]() -> Result<> {
    flowUI withIcon = ui;
    withIcon.Icon = TRY(writeIcon(icons.path()));
    return showHome(withIcon, actions);
  }();
  const Result<> removed = icons.remove();
  if (!looped) return looped;
  return removed;
}

int runHome(const flowUI& ui, const homeActions& actions, std::ostream& err) {
  const Result<> ran = runHomeLoop(ui, actions);
  if (ran) return 0;
  err << ran.error().message() << '\n';
  err.flush();
  // The box may be impossible too (no dialog program); the text is on standard error already.
  const Result<boxAnswer> shown =
      ui.Dialogs->showError(Context(), {.Title = programTitle(), .Text = ran.error().message()});
  static_cast<void>(shown);
  return 1;
}

}  // namespace custodex
