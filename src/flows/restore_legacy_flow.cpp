/*
 * Restores one encrypted archive file on its own, without a job manifest or prompts for discs. The
 * password is checked against the archive first, then the target is chosen and approved, and
 * restoreWithVerification runs under the progress dialog. An error or a cancel at any step ends
 * the flow and is returned to the caller; only a finished restore reaches the closing message.
 */
#include "flows/restore_legacy_flow.hpp"

#include <optional>

#include "base/format.hpp"
#include "base/version.hpp"
#include "flows/checked_password.hpp"
#include "platform/paths.hpp"
#include "restore/single_restore.hpp"
#include "ui/desktop_folders.hpp"
#include "ui/screen_answers.hpp"
#include "ui/with_progress.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// What could be proven about the restored archive, and where it went.
std::string legacyResultText(const restoreResult& result) {
  // The line on age authentication needs no condition, because this text is built only after the
  // restore has succeeded.
  std::string text = sprintf("Obnovené súbory: %d\nAutentifikácia šifrovania age: úspešná.\n", result.Files);
  text += result.ExternalChecksum ? "Vonkajší SHA-256: overený.\n" : "Vonkajší SHA-256: nebol dostupný.\n";
  // With a manifest the line compares two counts, so 12 files of which 12 were verified read
  // "12/12". Without one the text says that single files could not be checked.
  if (result.Manifest)
    text += sprintf("Manifest: overené súbory %d/%d.\n", result.Verified, result.Files);
  else
    text += "Starší archív nemá manifest. SHA-256 jednotlivých súborov nebolo možné overiť.\n";
  return text + "\n" + result.Output;
}

}  // namespace

Result<> restoreLegacyFlow(const flowUI& ui, const fs::path& archive) {
  const secretText password = TRY(askCheckedPassword(ui, archive));

  Result<restoreResult> restored = [&]() -> Result<restoreResult> {
    const std::string target =
        TRY(ui.Dialogs->chooseFolder(Context(), {.Title = "Kam chcete údaje obnoviť?", .Start = directoryStart()}));
    const formContent confirm{
        .Title = "Obnoviť starší archív",
        .Text = pathText(archive.filename()) + "\n\nCieľ: " + target,
        .Actions = {{.Label = "Obnoviť všetky údaje", .Value = std::string(formAction::kRestore), .Primary = true}},
    };
    TRY(showForm(ui.Screen, ui.Icon, confirm));

    // Filled inside the progress callback, which itself returns only success or an error, and read
    // after withProgress has succeeded.
    std::optional<restoreResult> result;
    TRY(withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
      result = TRY(restoreWithVerification(ctx, archive, pathFromText(target), password.view(), report));
      return {};
    }));
    return std::move(*result);
  }();
  if (!restored) return restored.error();

  TRY(ui.Dialogs->showInfo(Context(), {.Title = programTitle(), .Text = legacyResultText(*restored)}));
  return {};
}

}  // namespace custodex
